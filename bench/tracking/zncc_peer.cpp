// With homography the similarity's result refines the homography on each level: started from the
// prediction alone, the homography strayed on the tuning photos' shaken sequences. No template
// update: it does not drift, and it has no answer to occlusion.
#include "zncc_peer.h"

#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace benchtrack {

namespace {

constexpr int kLevels = 2, kIterations = 30;
constexpr double kStepPx = 0.005;
constexpr double kMinZncc = 0.4;  // converged when no template corner moves more than this

// The warps, template position about the window's centre -> image, as 3x3 matrices: a step dp
// of the parameters is the matrix step(dp) near the identity, whose Jacobian at the identity
// gives the steepest-descent images (jacobian: d(x', y') / dp at x, y).
struct Similarity {
  static constexpr int n = 4;  // (a, b, tx, ty): [1+a -b tx; b 1+a ty]
  static void jacobian(double x, double y, double jx[n], double jy[n]) {
    const double ax[n] = {x, -y, 1, 0}, ay[n] = {y, x, 0, 1};
    std::copy(ax, ax + n, jx);
    std::copy(ay, ay + n, jy);
  }
  static cv::Matx33d step(const cv::Vec<double, n>& dp) {
    return cv::Matx33d(1 + dp[0], -dp[1], dp[2], dp[1], 1 + dp[0], dp[3], 0, 0, 1);
  }
  // The largest motion of a template pixel under the step, px.
  static double stepPx(const cv::Vec<double, n>& dp, double extent, const cv::Point2d*) {
    return std::hypot(dp[2], dp[3]) + std::hypot(dp[0], dp[1]) * extent;
  }
  static double scale(const cv::Matx33d& B) { return std::hypot(B(0, 0), B(1, 0)); }
};

struct Homography {
  static constexpr int n = 8;  // [1+h0 h1 h2; h3 1+h4 h5; h6 h7 1]
  static void jacobian(double x, double y, double jx[n], double jy[n]) {
    const double ax[n] = {x, y, 1, 0, 0, 0, -x * x, -x * y};
    const double ay[n] = {0, 0, 0, x, y, 1, -x * y, -y * y};
    std::copy(ax, ax + n, jx);
    std::copy(ay, ay + n, jy);
  }
  static cv::Matx33d step(const cv::Vec<double, n>& dp) {
    return cv::Matx33d(1 + dp[0], dp[1], dp[2], dp[3], 1 + dp[4], dp[5], dp[6], dp[7], 1);
  }
  // The largest motion of the template's corners under the step, px.
  static double stepPx(const cv::Vec<double, n>& dp, double, const cv::Point2d* corner) {
    const cv::Matx33d D = step(dp);
    double most = 0;
    for (int i = 0; i < 4; ++i) {
      const cv::Vec3d p = D * cv::Vec3d(corner[i].x, corner[i].y, 1);
      most = std::max(most, std::hypot(p[0] / p[2] - corner[i].x, p[1] / p[2] - corner[i].y));
    }
    return most;
  }
  // The scale at the window's centre: the root of the Jacobian's determinant there.
  static double scale(const cv::Matx33d& B) {
    const double x = B(0, 2) / B(2, 2), y = B(1, 2) / B(2, 2);
    const double a = B(0, 0) - x * B(2, 0), b = B(0, 1) - x * B(2, 1);
    const double c = B(1, 0) - y * B(2, 0), d = B(1, 1) - y * B(2, 1);
    return std::sqrt(std::abs(a * d - b * c)) / std::abs(B(2, 2));
  }
};

// Template pixels of one level: positions about the window's centre, normalised grey levels
// and the steepest-descent images of the warp's parameters.
template <class Warp>
struct Level {
  std::vector<cv::Point2d> x;
  std::vector<double> t;
  std::vector<std::array<double, Warp::n>> sd;
  double extent = 1;      // largest |x|, to turn parameter steps into pixels
  cv::Point2d corner[4];  // the window's corners about its centre
};

double bilinear(const cv::Mat& img, double x, double y, bool& ok) {
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  if (x0 < 0 || y0 < 0 || x0 + 1 >= img.cols || y0 + 1 >= img.rows) {
    ok = false;
    return 0;
  }
  ok = true;
  const double ax = x - x0, ay = y - y0;
  const float* r0 = img.ptr<float>(y0);
  const float* r1 = img.ptr<float>(y0 + 1);
  return (1 - ay) * ((1 - ax) * r0[x0] + ax * r0[x0 + 1]) +
         ay * ((1 - ax) * r1[x0] + ax * r1[x0 + 1]);
}

template <class Warp>
Level<Warp> makeLevel(const cv::Mat& img, const std::vector<cv::Point2d>& win, cv::Point2d centre) {
  cv::Mat gx, gy;
  cv::Sobel(img, gx, CV_32F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(img, gy, CV_32F, 0, 1, 3, 1.0 / 8);
  std::vector<cv::Point2f> quad(win.begin(), win.end());
  Level<Warp> L;
  for (int i = 0; i < 4; ++i) L.corner[i] = win[i] - centre;
  std::vector<double> tx, ty;
  for (int y = 1; y < img.rows - 1; ++y)
    for (int x = 1; x < img.cols - 1; ++x)
      if (cv::pointPolygonTest(quad, cv::Point2f(float(x), float(y)), false) >= 0) {
        L.x.emplace_back(x - centre.x, y - centre.y);
        L.t.push_back(img.at<float>(y, x));
        tx.push_back(gx.at<float>(y, x));
        ty.push_back(gy.at<float>(y, x));
      }
  const size_t n = L.t.size();
  double mean = 0, var = 0;
  for (double v : L.t) mean += v;
  mean /= double(n);
  for (double v : L.t) var += (v - mean) * (v - mean);
  const double sd = std::sqrt(var / double(n)) + 1e-9;
  for (auto& v : L.t) v = (v - mean) / sd;
  constexpr int np = Warp::n;
  std::array<double, np> colMean{};
  for (size_t i = 0; i < n; ++i) {
    const double px = L.x[i].x, py = L.x[i].y, gxi = tx[i] / sd, gyi = ty[i] / sd;
    double jx[np], jy[np];
    Warp::jacobian(px, py, jx, jy);
    std::array<double, np> row;
    for (int j = 0; j < np; ++j) row[j] = gxi * jx[j] + gyi * jy[j];
    L.sd.push_back(row);
    for (int j = 0; j < np; ++j) colMean[j] += row[j] / double(n);
    L.extent = std::max(L.extent, std::hypot(px, py));
  }
  // The normalisation takes out gain and bias: so must the steepest-descent images.
  for (auto& s : L.sd)
    for (int j = 0; j < np; ++j) s[j] -= colMean[j];
  return L;
}

// The template position (x, y) under the warp M.
cv::Point2d warp(const cv::Matx33d& M, double x, double y) {
  const double w = M(2, 0) * x + M(2, 1) * y + M(2, 2);
  return {(M(0, 0) * x + M(0, 1) * y + M(0, 2)) / w, (M(1, 0) * x + M(1, 1) * y + M(1, 2)) / w};
}

// Refines the warp M (template position -> image) on one level; gives the final ZNCC.
template <class Warp>
double align(const Level<Warp>& L, const cv::Mat& img, cv::Matx33d& M, int& valid) {
  constexpr int np = Warp::n;
  const size_t n = L.t.size();
  std::vector<double> v(n);
  std::vector<char> ok(n);
  double zncc = 0;
  for (int it = 0; it < kIterations; ++it) {
    double mean = 0;
    valid = 0;
    for (size_t i = 0; i < n; ++i) {
      const cv::Point2d q = warp(M, L.x[i].x, L.x[i].y);
      bool in;
      v[i] = bilinear(img, q.x, q.y, in);
      ok[i] = in;
      if (in) mean += v[i], ++valid;
    }
    if (valid < 16) return -1;
    mean /= valid;
    double var = 0;
    for (size_t i = 0; i < n; ++i)
      if (ok[i]) var += (v[i] - mean) * (v[i] - mean);
    const double sd = std::sqrt(var / valid) + 1e-9;
    cv::Matx<double, np, np> H = cv::Matx<double, np, np>::zeros();
    cv::Vec<double, np> b = cv::Vec<double, np>::all(0);
    zncc = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!ok[i]) continue;
      const double iv = (v[i] - mean) / sd;
      zncc += iv * L.t[i];
      const double e = iv - L.t[i];
      const auto& s = L.sd[i];
      for (int r = 0; r < np; ++r) {
        b[r] += s[r] * e;
        for (int c = 0; c < np; ++c) H(r, c) += s[r] * s[c];
      }
    }
    zncc /= valid;
    cv::Vec<double, np> dp;
    if (!cv::solve(H, b, dp, cv::DECOMP_CHOLESKY)) break;
    M = M * Warp::step(dp).inv();
    if (Warp::stepPx(dp, L.extent, L.corner) < kStepPx) break;
  }
  return zncc;
}

}  // namespace

struct ZnccPeer::Loop {
  bool homography = false;
  std::vector<cv::Point2d> window;  // in the first frame
  cv::Point2d centre{0, 0};
  std::vector<Level<Similarity>> levels;
  std::vector<Level<Homography>> levelsH;
  cv::Matx33d M, last;
  bool held = true;
};

namespace {

std::vector<cv::Mat> pyramid(const cv::Mat& u8) {
  std::vector<cv::Mat> p(kLevels);
  u8.convertTo(p[0], CV_32F);
  for (int l = 1; l < kLevels; ++l) cv::pyrDown(p[l - 1], p[l]);
  return p;
}

}  // namespace

ZnccPeer::ZnccPeer(const cv::Mat& first, const std::vector<cv::Point2d>& window, bool homography)
    : loop_(std::make_unique<Loop>()) {
  Loop& s = *loop_;
  s.homography = homography;
  s.window = window;
  for (const auto& c : window) s.centre += c / 4;
  const auto p0 = pyramid(first);
  for (int l = 0; l < kLevels; ++l) {
    const double f = std::ldexp(1.0, -l);
    std::vector<cv::Point2d> w;
    for (const auto& c : window) w.emplace_back(c.x * f, c.y * f);
    s.levels.push_back(makeLevel<Similarity>(p0[l], w, s.centre * f));
    if (homography) s.levelsH.push_back(makeLevel<Homography>(p0[l], w, s.centre * f));
  }
  s.M = cv::Matx33d(1, 0, s.centre.x, 0, 1, s.centre.y, 0, 0, 1);
  s.last = s.M;
}

ZnccPeer::~ZnccPeer() = default;

int ZnccPeer::samples() const { return int(loop_->levels[0].t.size()); }

std::vector<cv::Point2d> ZnccPeer::window() const {
  const Loop& s = *loop_;
  std::vector<cv::Point2d> w;
  for (const auto& c : s.window) w.push_back(warp(s.M, c.x - s.centre.x, c.y - s.centre.y));
  return w;
}

void ZnccPeer::track(const cv::Mat& img, int& valid, double& zncc) {
  Loop& s = *loop_;
  const auto scale = s.homography ? Homography::scale : Similarity::scale;
  const auto p = pyramid(img);
  cv::Matx33d A = s.held ? s.M * s.last.inv() * s.M : s.M;  // the last motion once more
  zncc = 0;
  valid = 0;
  for (int l = kLevels - 1; l >= 0; --l) {
    // The warp between level-l coordinates: S A S^-1, S = diag(f, f, 1).
    const double f = std::ldexp(1.0, -l);
    cv::Matx33d Al = A;
    Al(0, 2) *= f;
    Al(1, 2) *= f;
    Al(2, 0) /= f;
    Al(2, 1) /= f;
    zncc = align(s.levels[l], p[l], Al, valid);
    if (s.homography) zncc = align(s.levelsH[l], p[l], Al, valid);
    A = Al;
    A(0, 2) /= f;
    A(1, 2) /= f;
    A(2, 0) *= f;
    A(2, 1) *= f;
  }
  // A poor match or a jump in scale is no answer: the window stays where it was.
  s.held = zncc > kMinZncc && std::abs(scale(A) / scale(s.M) - 1) < 0.2;
  s.last = s.M;
  if (s.held) s.M = A;
}

}  // namespace benchtrack
