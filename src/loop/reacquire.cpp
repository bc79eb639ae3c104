#include "loop/reacquire.h"

#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace tracker::detail {

struct Features {
  std::vector<cv::Point2f> at;  // 0-based, in the first frame
  cv::Mat descriptors;
};

namespace {

constexpr int kFirstFeatures = 500;     // features kept in the window
constexpr int kFrameFeatures = 3000;    // features searched over the whole frame
constexpr double kRatio = 0.8;          // a match is kept where the second best is this much worse
constexpr int kLeastMatches = 12;       // matches the homography must agree with
constexpr double kReprojection = 2;     // px, RANSAC's inlier distance
constexpr int kHomographyMatches = 40;  // matches from which a homography is fitted

cv::Mat eightBit(const FrameSize& size, const std::vector<double>& raw) {
  cv::Mat out(size.rows, size.cols, CV_8UC1);
  for (int c = 0; c < size.cols; ++c)
    for (int r = 0; r < size.rows; ++r)
      out.at<unsigned char>(r, c) =
          cv::saturate_cast<unsigned char>(255 * raw[r + static_cast<size_t>(c) * size.rows]);
  return out;
}

bool match(const Features& features, const FrameSize& size, const std::vector<double>& raw,
           Model model, Mat& P) {
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  cv::ORB::create(kFrameFeatures)
      ->detectAndCompute(eightBit(size, raw), cv::noArray(), points, descriptors);
  if (points.size() < static_cast<size_t>(kLeastMatches)) return false;
  std::vector<std::vector<cv::DMatch>> knn;
  cv::BFMatcher(cv::NORM_HAMMING).knnMatch(features.descriptors, descriptors, knn, 2);
  std::vector<cv::Point2f> from, to;
  for (const auto& m : knn)
    if (m.size() == 2 && m[0].distance < kRatio * m[1].distance) {
      from.push_back(features.at[m[0].queryIdx]);
      to.push_back(points[m[0].trainIdx].pt);
    }
  if (from.size() < static_cast<size_t>(kLeastMatches)) return false;
  cv::Mat agree;
  cv::Mat H = cv::findHomography(from, to, cv::RANSAC, kReprojection, agree);
  if (H.empty() || cv::countNonZero(agree) < kLeastMatches) return false;
  // Refitted to all the matches that agree, in the tracker's model: a homography only where they
  // are many, else a similarity (the matches' pixels are whole at the finest level and coarser
  // above it: a homography fitted to a few of them in one part of the window can put its corners
  // pixels off); an affine map for the affine model.
  std::vector<cv::Point2f> inFrom, inTo;
  for (size_t k = 0; k < from.size(); ++k)
    if (agree.at<unsigned char>(static_cast<int>(k))) {
      inFrom.push_back(from[k]);
      inTo.push_back(to[k]);
    }
  if (model == Model::homography && static_cast<int>(inFrom.size()) >= kHomographyMatches) {
    H = cv::findHomography(inFrom, inTo, 0);
  } else {
    const cv::Mat S = model == Model::affine
                          ? cv::estimateAffine2D(inFrom, inTo, cv::noArray(), cv::LMEDS)
                          : cv::estimateAffinePartial2D(inFrom, inTo, cv::noArray(), cv::LMEDS);
    if (S.empty()) return false;
    H = cv::Mat::eye(3, 3, CV_64F);
    S.copyTo(H.rowRange(0, 2));
  }
  if (H.empty()) return false;
  // 0-based to 1-based on both sides: T H T^-1, T the shift by 1; column-major.
  const cv::Mat T = (cv::Mat_<double>(3, 3) << 1, 0, 1, 0, 1, 1, 0, 0, 1);
  const cv::Mat M = T * H * T.inv();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) P[r + 3 * c] = M.at<double>(r, c) / M.at<double>(2, 2);
  return true;
}

}  // namespace

std::shared_ptr<const Features> featuresOf(const FrameSize& size, const std::vector<double>& raw,
                                           const Win& win) {
  auto out = std::make_shared<Features>();
  cv::Mat mask = cv::Mat::zeros(size.rows, size.cols, CV_8UC1);
  std::vector<cv::Point> corners;
  for (int i = 0; i < 4; ++i)
    corners.emplace_back(static_cast<int>(std::lround(win[2 * i] - 1)),
                         static_cast<int>(std::lround(win[2 * i + 1] - 1)));
  cv::fillConvexPoly(mask, corners, cv::Scalar(255));
  std::vector<cv::KeyPoint> points;
  cv::ORB::create(kFirstFeatures)
      ->detectAndCompute(eightBit(size, raw), mask, points, out->descriptors);
  for (const cv::KeyPoint& p : points) out->at.push_back(p.pt);
  return out;
}

bool findTarget(const Features& features, const FrameSize& size, const std::vector<double>& raw,
                Model model, Mat& P) {
  if (features.at.size() < static_cast<size_t>(kLeastMatches)) return false;
  try {
    return match(features, size, raw, model, P);
  } catch (const cv::Exception&) {
    return false;  // OpenCV refusing what it was given: the target is not found in this frame
  }
}

}  // namespace tracker::detail
