// The command-line side shared by the OpenCV peers: the tracker-command interface
//   NAME SEQ_DIR --window x1,y1,...,x4,y4 --out FILE.csv [--seed N] [--homography]
// (0-based corners of the first frame; --homography: the peer fits a homography in place of
// its similarity), the frames of the folder, and the output rows.
#pragma once

#include <chrono>
#include <cstdio>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace benchtrack {

struct PeerArgs {
  std::string dir, out;
  std::vector<cv::Point2d> window;  // 4 corners
  unsigned seed = 0;
  bool homography = false;
};

// Exits 0 on --help, 2 on bad usage (a line on standard error).
PeerArgs parsePeerArgs(int argc, char** argv, const char* name);

using Clock = std::chrono::steady_clock;

// Milliseconds from t to now.
inline double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The image files of the folder in name order.
std::vector<std::string> listFrames(const std::string& dir);

// Grey 8-bit frame; exits 1 with a message when it cannot be read.
cv::Mat readFrame(const std::string& file);

// Writes the header on construction and a row per frame, flushed, so that what was tracked
// before a failure stays in the file.
class TrackWriter {
 public:
  explicit TrackWriter(const std::string& file);
  ~TrackWriter();
  TrackWriter(const TrackWriter&) = delete;
  TrackWriter& operator=(const TrackWriter&) = delete;
  void row(int frame, const std::vector<cv::Point2d>& window, int inliers, double score, double ms);

 private:
  std::FILE* f_;
};

}  // namespace benchtrack
