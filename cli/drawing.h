// tracker-track's pictures: the frames with every window drawn in its status's colour, written
// as a video or as images.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "tracker/tracker.h"

namespace cli {

// An 8-bit colour copy of frame with each window drawn (tracked green, uncertain yellow, lost
// red), numbered 1, 2, ... when there are several.
cv::Mat drawnFrame(const cv::Mat& frame, const std::vector<tracker::Frame>& results);

// Whether --draw names a video file (.avi, .mp4) rather than a folder.
bool isVideoFile(const std::string& path);

// The drawn frames of a run: into a video file (Motion JPEG for .avi, MPEG-4 for .mp4) or as
// frame_NNNN.png into a folder, every n-th tracked frame.
class Drawing {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  Drawing(const std::string& target, long every, double fps);
  // Whether the count-th tracked frame (from 1) is drawn.
  bool due(long count) const { return (count - 1) % every_ == 0; }
  // Writes the picture of frame `number` (numbered as in the input).
  void write(const cv::Mat& picture, long number);

 private:
  std::string target_;
  long every_;
  double fps_;
  cv::VideoWriter video_;
};

}  // namespace cli
