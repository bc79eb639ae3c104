// The OpenCV KLT loop of the tracking benchmark, frame by frame (klt_track's loop, and the
// loop benchmark's peer): corners found by goodFeaturesToTrack inside the window, followed by
// pyramidal Lucas-Kanade with a forward-backward check, the window moved by
// estimateAffinePartial2D (RANSAC) over them (homography: findHomography, RANSAC, the same
// threshold), and new corners found when fewer than half remain.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace benchtrack {

class KltPeer {
 public:
  // The first frame (grey 8-bit) and its window's 4 corners.
  KltPeer(const cv::Mat& first, const std::vector<cv::Point2d>& window, bool homography);
  // Follows the window into the next frame; inliers and score of the map's RANSAC (0 where it
  // did not run). The frame is kept (not copied) as the one the corners are followed from.
  void track(const cv::Mat& next, int& inliers, double& score);
  const std::vector<cv::Point2d>& window() const { return win_; }
  int points() const { return static_cast<int>(pts_.size()); }

 private:
  bool homography_;
  cv::Mat prev_;
  std::vector<cv::Point2d> win_;
  std::vector<cv::Point2f> pts_;
  size_t detected_ = 0;
};

}  // namespace benchtrack
