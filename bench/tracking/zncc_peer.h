// The dense template tracker of the tracking benchmark, frame by frame (zncc_track's loop, and
// the loop benchmark's peer): the first frame's window as the template, matched by zero-mean
// normalised cross-correlation under a similarity warp, inverse compositional Gauss-Newton, two
// pyramid levels, the last motion as the prediction; with homography, the similarity's result on
// each level refined by the 8-parameter homography. No template update.
#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace benchtrack {

class ZnccPeer {
 public:
  // The first frame (grey 8-bit) and its window's 4 corners.
  ZnccPeer(const cv::Mat& first, const std::vector<cv::Point2d>& window, bool homography);
  ~ZnccPeer();
  ZnccPeer(const ZnccPeer&) = delete;
  ZnccPeer& operator=(const ZnccPeer&) = delete;
  // Follows the window into the next frame: its samples inside the frame, and the match's ZNCC.
  void track(const cv::Mat& next, int& valid, double& zncc);
  std::vector<cv::Point2d> window() const;
  int samples() const;  // the template's samples

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace benchtrack
