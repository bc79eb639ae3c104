#include "loop/status.h"

#include <algorithm>
#include <cmath>

#include "loop/builtins.h"
#include "loop/window.h"

namespace tracker::detail {

namespace {

constexpr size_t kSide = 3;     // cells along each side of the window's box
constexpr size_t kLeast = 8;    // samples a cell needs inside the frame
constexpr double kFlat = 1e-3;  // grey-level spread below which a cell has no contrast to judge
// Spread of the fine detail below which a cell is judged by its grey levels instead (the noise's
// share of the detail is then too large: a defocused photo's detail spreads about 0.007). Smooth
// grey levels still correlate well a few pixels off: their correlation counts to the fourth power.
constexpr double kFine = 0.012;
// Confidence from which a frame is tracked, and below which it is lost (calibrated on the
// tracking benchmark).
constexpr double kTracked = 0.9;
constexpr double kLost = 0.3;
// Frames lost in a row after which the target counts as gone (the benchmark's sequences that the
// loop tracks within a pixel have at most 3 in a row reported lost).
constexpr int kGone = 5;

// The grey level of I at (x, y), 1-based, bilinear; false outside the frame.
bool sample(const std::vector<double>& I, const FrameSize& size, double x, double y, double& v) {
  const double x0 = std::floor(x), y0 = std::floor(y);
  if (!(x0 >= 1 && x0 < size.cols && y0 >= 1 && y0 < size.rows)) return false;
  v = interpolated(I, size.rows, x, y);
  return true;
}

// The grey level at (x, y) less the mean of those 2 px away along the axes: the fine detail that
// a window a few pixels off no longer matches (the grey levels themselves, smoothed, still would).
bool fineDetail(const std::vector<double>& I, const FrameSize& size, double x, double y, double& c,
                double& v) {
  double l, r, u, d;
  if (!sample(I, size, x, y, c) || !sample(I, size, x - 2, y, l) || !sample(I, size, x + 2, y, r) ||
      !sample(I, size, x, y - 2, u) || !sample(I, size, x, y + 2, d))
    return false;
  v = c - (((l + r) + u) + d) / 4;
  return true;
}

// Whether the window w has run off from `from`: a corner moved by more than a quarter of the
// longest side of `from`.
bool ranOff(const Win& w, const Win& from) {
  double side = 0, moved = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    side = std::max(side, std::hypot(from[2 * j] - from[2 * i], from[2 * j + 1] - from[2 * i + 1]));
    moved = std::max(moved, std::hypot(w[2 * i] - from[2 * i], w[2 * i + 1] - from[2 * i + 1]));
  }
  return !(moved <= side / 4);
}

// Sums of a cell's pairs (first frame's value, frame's).
struct Sums {
  double n = 0, a = 0, b = 0, aa = 0, bb = 0, ab = 0;
  void add(double u, double v) {
    n += 1;
    a += u;
    b += v;
    aa += u * u;
    bb += v * v;
    ab += u * v;
  }
  double spreadA() const { return std::sqrt(std::max(aa / n - (a / n) * (a / n), 0.0)); }
  // The normalised correlation, a negative one as 0; 0 where the frame's values are flat.
  double correlation() const {
    const double va = aa / n - (a / n) * (a / n), vb = bb / n - (b / n) * (b / n);
    const double cov = ab / n - (a / n) * (b / n);
    return va > 0 && vb > 0 ? std::clamp(cov / std::sqrt(va * vb), 0.0, 1.0) : 0.0;
  }
};

}  // namespace

Appearance appearanceOf(const FrameSize& size, const std::vector<double>& I, const Win& w) {
  Appearance out;
  double lo[2], hi[2];
  for (int a = 0; a < 2; ++a) bounds(w, a, lo[a], hi[a]);
  const double width = std::max(hi[0] - lo[0], 1.0), height = std::max(hi[1] - lo[1], 1.0);
  size_t range[4];
  windowRange(size, w, range);
  for (size_t x = range[0]; x <= range[1]; x += 2)
    for (size_t y = range[2]; y <= range[3]; y += 2) {
      double grey, v;
      if (!inWindow(x, y, w) || !fineDetail(I, size, x, y, grey, v)) continue;
      const size_t cx = std::min(kSide - 1, static_cast<size_t>((x - lo[0]) / width * kSide));
      const size_t cy = std::min(kSide - 1, static_cast<size_t>((y - lo[1]) / height * kSide));
      out.X.push_back(x);
      out.X.push_back(y);
      out.v.push_back(grey);
      out.v.push_back(v);
      out.cell.push_back(cx + kSide * cy);
    }
  out.cells = kSide * kSide;
  return out;
}

std::vector<double> placedSamples(const Appearance& a, const Mat& P) {
  std::vector<double> x(a.X.size());
  apply(P, a.X.data(), x.data(), x.size() / 2);
  return x;
}

double confidenceOf(const Appearance& a, const std::vector<double>& x, const FrameSize& size,
                    const std::vector<double>& I) {
  std::vector<Sums> grey(a.cells), fine(a.cells);
  std::vector<size_t> all(a.cells, 0);
  for (size_t k = 0; k < a.cell.size(); ++k) {
    const size_t c = a.cell[k];
    ++all[c];
    double g, v;
    if (!fineDetail(I, size, x[2 * k], x[2 * k + 1], g, v)) continue;
    grey[c].add(a.v[2 * k], g);
    fine[c].add(a.v[2 * k + 1], v);
  }
  std::vector<double> r;
  for (size_t c = 0; c < a.cells; ++c) {
    if (grey[c].n < kLeast || grey[c].n < 0.5 * all[c]) continue;
    if (fine[c].spreadA() >= kFine)
      r.push_back(fine[c].correlation());
    else if (grey[c].spreadA() >= kFlat)
      r.push_back(std::pow(grey[c].correlation(), 4));
  }
  if (r.empty()) return 0;
  return median(r);
}

Box appearanceReach(const std::vector<double>& x, const FrameSize& size) {
  double lo[2] = {static_cast<double>(size.cols), static_cast<double>(size.rows)}, hi[2] = {1, 1};
  bool any = false;
  for (size_t k = 0; k < x.size(); k += 2)
    for (int d = 0; d < 2; ++d) {
      const double v = std::floor(x[k + d]);
      if (!std::isfinite(v)) continue;
      any = true;
      lo[d] = std::min(lo[d], v - 2);  // the samples 2 px away, and the bilinear read's next pixel
      hi[d] = std::max(hi[d], v + 3);
    }
  if (!any) return {1, 0, 1, 0};
  const auto at = [](double v, double top) { return static_cast<size_t>(std::clamp(v, 1.0, top)); };
  return {at(lo[0], size.cols), at(hi[0], size.cols), at(lo[1], size.rows), at(hi[1], size.rows)};
}

Status statusOf(double confidence) {
  if (confidence >= kTracked) return Status::tracked;
  if (confidence >= kLost) return Status::uncertain;
  return Status::lost;
}

Status judge(double confidence, const Win& win, bool supported, const FrameSize& size,
             Win& lastGood, Win& lastFollowed, int& lostRun) {
  const Status status = statusOf(confidence);
  const std::array<double, 2> c = centreOf(win);
  if (!inFrame(size, c[0], c[1])) {
    lostRun = kGone;
    return Status::lost;
  }
  if (status == Status::lost && supported) {
    lastFollowed = win;
    return status;
  }
  if (status == Status::lost && ranOff(win, lastFollowed)) {
    lostRun = kGone;
    return Status::lost;
  }
  if (status == Status::lost) {
    ++lostRun;
  } else {
    lostRun = 0;
    lastGood = win;
    lastFollowed = win;
  }
  return status;
}

bool gone(int lostRun) { return lostRun >= kGone; }

}  // namespace tracker::detail
