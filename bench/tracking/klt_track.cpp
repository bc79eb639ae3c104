// The OpenCV KLT loop as a tracker command (the benchmark's peer): corners found by
// goodFeaturesToTrack inside the window, followed by pyramidal Lucas-Kanade with a
// forward-backward check, the window moved by estimateAffinePartial2D (RANSAC) over them (with
// --homography: findHomography, RANSAC, the same threshold), and new corners found when fewer
// than half remain. Settings as a user of OpenCV would pick them, tuned on leuvenA-plain only.
// Time per frame: the tracking, not the reading of the file.
#include <chrono>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "peer_cli.h"

using namespace benchtrack;

namespace {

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
  if (want <= 0) return;
  cv::goodFeaturesToTrack(img, fresh, want, kQuality, kMinDistance, mask);
  pts.insert(pts.end(), fresh.begin(), fresh.end());
}

bool insideQuad(const std::vector<cv::Point2d>& win, const cv::Point2f& p) {
  std::vector<cv::Point2f> q(win.begin(), win.end());
  return cv::pointPolygonTest(q, p, false) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  const PeerArgs args = parsePeerArgs(argc, argv, "klt_track");
  const auto files = listFrames(args.dir);
  TrackWriter out(args.out);

  cv::Mat prev = readFrame(files[0]);
  auto t0 = Clock::now();
  std::vector<cv::Point2d> win = args.window;
  std::vector<cv::Point2f> pts;
  detect(prev, win, pts);
  size_t detected = pts.size();
  out.row(1, win, int(pts.size()), 1, msSince(t0));

  for (size_t k = 1; k < files.size(); ++k) {
    const cv::Mat cur = readFrame(files[k]);
    t0 = Clock::now();
    std::vector<cv::Point2f> next, back, p0, p1;
    std::vector<uchar> st, stBack;
    std::vector<float> err;
    int inliers = 0;
    double score = 0;
    if (!pts.empty()) {
      const cv::TermCriteria crit(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
      cv::calcOpticalFlowPyrLK(prev, cur, pts, next, st, err, kLkWin, kLevels, crit);
      cv::calcOpticalFlowPyrLK(cur, prev, next, back, stBack, err, kLkWin, kLevels, crit);
      for (size_t i = 0; i < pts.size(); ++i)
        if (st[i] && stBack[i] &&
            std::hypot(back[i].x - pts[i].x, back[i].y - pts[i].y) < kFbLimit) {
          p0.push_back(pts[i]);
          p1.push_back(next[i]);
        }
    }
    std::vector<cv::Point2f> kept;
    if (p0.size() >= kMinPoints) {
      std::vector<uchar> inl;
      const cv::Mat A =
          args.homography
              ? cv::findHomography(p0, p1, cv::RANSAC, kRansacPx, inl, 2000, 0.99)
              : cv::estimateAffinePartial2D(p0, p1, inl, cv::RANSAC, kRansacPx, 2000, 0.99, 10);
      if (!A.empty()) {
        if (args.homography) {
          cv::perspectiveTransform(std::vector<cv::Point2d>(win), win, A);
        } else {
          for (auto& c : win) {
            const double x =
                A.at<double>(0, 0) * c.x + A.at<double>(0, 1) * c.y + A.at<double>(0, 2);
            const double y =
                A.at<double>(1, 0) * c.x + A.at<double>(1, 1) * c.y + A.at<double>(1, 2);
            c = {x, y};
          }
        }
        for (size_t i = 0; i < p1.size(); ++i)
          if (inl[i] && insideQuad(win, p1[i])) kept.push_back(p1[i]);
        inliers = cv::countNonZero(inl);
        score = double(inliers) / double(p0.size());
      }
    }
    pts = kept;
    if (pts.size() < detected / 2 || pts.size() < kMinPoints) {
      detect(cur, win, pts);
      detected = pts.size();
    }
    out.row(int(k + 1), win, inliers, score, msSince(t0));
    prev = cur;
  }
  return 0;
}
