// A dense template tracker as a tracker command (the benchmark's second peer): the first
// frame's window as the template, matched by zero-mean normalised cross-correlation under a
// similarity warp, inverse compositional Gauss-Newton, two pyramid levels, the last motion as
// the prediction. No template update: it does not drift, and it has no answer to occlusion.
#include <array>
#include <chrono>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "peer_cli.h"

using namespace benchtrack;

namespace {

constexpr int kLevels = 2, kIterations = 30;
constexpr double kStepPx = 0.005;
constexpr double kMinZncc = 0.4;  // converged when no template corner moves more than this

// Template pixels of one level: positions about the window's centre, normalised grey levels
// and the steepest-descent images of the similarity's four parameters.
struct Level {
  std::vector<cv::Point2d> x;
  std::vector<double> t;
  std::vector<std::array<double, 4>> sd;
  double extent = 1;  // largest |x|, to turn parameter steps into pixels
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

Level makeLevel(const cv::Mat& img, const std::vector<cv::Point2d>& win, cv::Point2d centre) {
  cv::Mat gx, gy;
  cv::Sobel(img, gx, CV_32F, 1, 0, 3, 1.0 / 8);
  cv::Sobel(img, gy, CV_32F, 0, 1, 3, 1.0 / 8);
  std::vector<cv::Point2f> quad(win.begin(), win.end());
  Level L;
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
  std::array<double, 4> colMean{};
  for (size_t i = 0; i < n; ++i) {
    const double px = L.x[i].x, py = L.x[i].y, gxi = tx[i] / sd, gyi = ty[i] / sd;
    L.sd.push_back({gxi * px + gyi * py, -gxi * py + gyi * px, gxi, gyi});
    for (int j = 0; j < 4; ++j) colMean[j] += L.sd.back()[j] / double(n);
    L.extent = std::max(L.extent, std::hypot(px, py));
  }
  // The normalisation takes out gain and bias: so must the steepest-descent images.
  for (auto& s : L.sd)
    for (int j = 0; j < 4; ++j) s[j] -= colMean[j];
  return L;
}

// Refines the warp M (template position -> image) on one level; gives the final ZNCC.
double align(const Level& L, const cv::Mat& img, cv::Matx33d& M, int& valid) {
  const size_t n = L.t.size();
  std::vector<double> v(n);
  std::vector<char> ok(n);
  double zncc = 0;
  for (int it = 0; it < kIterations; ++it) {
    double mean = 0;
    valid = 0;
    for (size_t i = 0; i < n; ++i) {
      const double x = M(0, 0) * L.x[i].x + M(0, 1) * L.x[i].y + M(0, 2);
      const double y = M(1, 0) * L.x[i].x + M(1, 1) * L.x[i].y + M(1, 2);
      bool in;
      v[i] = bilinear(img, x, y, in);
      ok[i] = in;
      if (in) mean += v[i], ++valid;
    }
    if (valid < 16) return -1;
    mean /= valid;
    double var = 0;
    for (size_t i = 0; i < n; ++i)
      if (ok[i]) var += (v[i] - mean) * (v[i] - mean);
    const double sd = std::sqrt(var / valid) + 1e-9;
    cv::Matx44d H = cv::Matx44d::zeros();
    cv::Vec4d b = cv::Vec4d::all(0);
    zncc = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!ok[i]) continue;
      const double iv = (v[i] - mean) / sd;
      zncc += iv * L.t[i];
      const double e = iv - L.t[i];
      const auto& s = L.sd[i];
      for (int r = 0; r < 4; ++r) {
        b[r] += s[r] * e;
        for (int c = 0; c < 4; ++c) H(r, c) += s[r] * s[c];
      }
    }
    zncc /= valid;
    cv::Vec4d dp;
    if (!cv::solve(H, b, dp, cv::DECOMP_CHOLESKY)) break;
    const cv::Matx33d D(1 + dp[0], -dp[1], dp[2], dp[1], 1 + dp[0], dp[3], 0, 0, 1);
    M = M * D.inv();
    if (std::hypot(dp[2], dp[3]) + std::hypot(dp[0], dp[1]) * L.extent < kStepPx) break;
  }
  return zncc;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  const PeerArgs args = parsePeerArgs(argc, argv, "zncc_track");
  const auto files = listFrames(args.dir);
  TrackWriter out(args.out);
  const auto pyramid = [](const cv::Mat& u8) {
    std::vector<cv::Mat> p(kLevels);
    u8.convertTo(p[0], CV_32F);
    for (int l = 1; l < kLevels; ++l) cv::pyrDown(p[l - 1], p[l]);
    return p;
  };

  const cv::Mat first = readFrame(files[0]);
  auto t0 = Clock::now();
  cv::Point2d centre(0, 0);
  for (const auto& c : args.window) centre += c / 4;
  const auto p0 = pyramid(first);
  std::vector<Level> levels;
  for (int l = 0; l < kLevels; ++l) {
    const double f = std::ldexp(1.0, -l);
    std::vector<cv::Point2d> w;
    for (const auto& c : args.window) w.emplace_back(c.x * f, c.y * f);
    levels.push_back(makeLevel(p0[l], w, centre * f));
  }
  cv::Matx33d M(1, 0, centre.x, 0, 1, centre.y, 0, 0, 1), last = M;
  const auto corners = [&](const cv::Matx33d& A) {
    std::vector<cv::Point2d> w;
    for (const auto& c : args.window) {
      const double x = c.x - centre.x, y = c.y - centre.y;
      w.emplace_back(A(0, 0) * x + A(0, 1) * y + A(0, 2), A(1, 0) * x + A(1, 1) * y + A(1, 2));
    }
    return w;
  };
  out.row(1, args.window, int(levels[0].t.size()), 1, msSince(t0));

  bool held = true;
  for (size_t k = 1; k < files.size(); ++k) {
    const cv::Mat img = readFrame(files[k]);
    t0 = Clock::now();
    const auto p = pyramid(img);
    cv::Matx33d A = held ? M * last.inv() * M : M;  // the last motion once more
    double zncc = 0;
    int valid = 0;
    for (int l = kLevels - 1; l >= 0; --l) {
      const double f = std::ldexp(1.0, -l);
      cv::Matx33d Al = A;
      Al(0, 2) *= f;
      Al(1, 2) *= f;
      zncc = align(levels[l], p[l], Al, valid);
      A = Al;
      A(0, 2) /= f;
      A(1, 2) /= f;
    }
    // A poor match or a jump in scale is no answer: the window stays where it was.
    const auto scale = [](const cv::Matx33d& B) { return std::hypot(B(0, 0), B(1, 0)); };
    held = zncc > kMinZncc && std::abs(scale(A) / scale(M) - 1) < 0.2;
    last = M;
    if (held) M = A;
    out.row(int(k + 1), corners(M), valid, zncc, msSince(t0));
  }
  return 0;
}
