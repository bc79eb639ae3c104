/*
 * Follows a four-cornered window from frame to frame by points found inside it. Each call carries
 * the points forward and back by optical flow, fits one map to those that return to their start,
 * moves the window by it and keeps the inliers still inside. When too few are left, detect tops
 * them up from the new frame. Window, points and last frame carry over between calls, so the
 * frames have to come in order.
 */
#include "klt_peer.h"

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace benchtrack {

namespace {

// Settings as a user of OpenCV would pick them, tuned on leuvenA-plain only.
constexpr int kMaxCorners = 200;
constexpr double kQuality = 0.01, kMinDistance = 5;
const cv::Size kLkWin(11, 11);  // of 9-31 px, the best on leuvenA-plain
constexpr int kLevels = 3;
constexpr double kFbLimit = 1.0;   // px, forward-backward disagreement allowed
constexpr double kRansacPx = 1.0;  // reprojection threshold
constexpr size_t kMinPoints = 10;  // below this the map is not trusted: the window stays

void detect(const cv::Mat& img, const std::vector<cv::Point2d>& win,
            std::vector<cv::Point2f>& pts) {
  cv::Mat mask = cv::Mat::zeros(img.size(), CV_8U);
  std::vector<cv::Point> poly;
  for (const auto& p : win) poly.emplace_back(cvRound(p.x), cvRound(p.y));
  cv::fillConvexPoly(mask, poly, 255);
  for (const auto& p : pts) cv::circle(mask, p, int(kMinDistance), 0, -1);  // keep the old ones
  std::vector<cv::Point2f> fresh;
  const int want = kMaxCorners - int(pts.size());
  // goodFeaturesToTrack takes a limit of 0 or less as no limit, so a full set has to leave here.
  if (want <= 0) return;
  cv::goodFeaturesToTrack(img, fresh, want, kQuality, kMinDistance, mask);
  pts.insert(pts.end(), fresh.begin(), fresh.end());
}

bool insideQuad(const std::vector<cv::Point2d>& win, const cv::Point2f& p) {
  std::vector<cv::Point2f> q(win.begin(), win.end());
  return cv::pointPolygonTest(q, p, false) >= 0;
}

}  // namespace

KltPeer::KltPeer(const cv::Mat& first, const std::vector<cv::Point2d>& window, bool homography)
    : homography_(homography), prev_(first), win_(window) {
  detect(prev_, win_, pts_);
  detected_ = pts_.size();
}

void KltPeer::track(const cv::Mat& cur, int& inliers, double& score) {
  std::vector<cv::Point2f> next, back, p0, p1;
  std::vector<uchar> st, stBack;
  std::vector<float> err;
  inliers = 0;
  score = 0;
  if (!pts_.empty()) {
    const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    cv::calcOpticalFlowPyrLK(prev_, cur, pts_, next, st, err, kLkWin, kLevels, crit);
    cv::calcOpticalFlowPyrLK(cur, prev_, next, back, stBack, err, kLkWin, kLevels, crit);
    for (size_t i = 0; i < pts_.size(); ++i)
      if (st[i] && stBack[i] &&
          std::hypot(back[i].x - pts_[i].x, back[i].y - pts_[i].y) < kFbLimit) {
        p0.push_back(pts_[i]);
        p1.push_back(next[i]);
      }
  }
  std::vector<cv::Point2f> kept;
  // With too few pairs or no map, kept stays empty: the window stays put, inliers and score stay
  // 0, and the points are detected afresh in cur.
  if (p0.size() >= kMinPoints) {
    std::vector<uchar> inl;
    const cv::Mat A =
        homography_
            ? cv::findHomography(p0, p1, cv::RANSAC, kRansacPx, inl, 2000, 0.99)
            : cv::estimateAffinePartial2D(p0, p1, inl, cv::RANSAC, kRansacPx, 2000, 0.99, 10);
    if (!A.empty()) {
      if (homography_) {
        cv::perspectiveTransform(std::vector<cv::Point2d>(win_), win_, A);
      } else {
        for (auto& c : win_) {
          const double x = A.at<double>(0, 0) * c.x + A.at<double>(0, 1) * c.y + A.at<double>(0, 2);
          const double y = A.at<double>(1, 0) * c.x + A.at<double>(1, 1) * c.y + A.at<double>(1, 2);
          c = {x, y};
        }
      }
      // win_ has moved by now, so the points are held against its place in cur. Inliers outside it
      // are dropped but still count in the figures below.
      for (size_t i = 0; i < p1.size(); ++i)
        if (inl[i] && insideQuad(win_, p1[i])) kept.push_back(p1[i]);
      inliers = cv::countNonZero(inl);
      // The share of the pairs that passed the forward-backward check, not of all points: 45 of 60
      // gives 0.75.
      score = double(inliers) / double(p0.size());
    }
  }
  pts_ = kept;
  // The half is an integer: after 151 detected, 75 left are enough and 74 are not.
  if (pts_.size() < detected_ / 2 || pts_.size() < kMinPoints) {
    detect(cur, win_, pts_);
    detected_ = pts_.size();
  }
  // Shares the pixels of cur, so the caller must not overwrite them before the next call is done.
  prev_ = cur;
}

}  // namespace benchtrack
