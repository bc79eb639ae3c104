// The guided edge search per point and the point-quality update per pixel, on a 640 x 480 frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "corrs.h"
#include "geometry.h"
#include "matrix3.h"

#ifdef TRACKER_HAVE_OPENCV_IMGPROC
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace tracker::detail;
#endif

namespace {

const unsigned kRows = 480, kCols = 640;
const unsigned kShiftX = 2, kShiftY = 1;  // the motion from the old frame to the new one

// Smooth step, about three pixels wide, as a lens blurs an edge.
double step(double t) { return 0.5 + 0.5 * std::tanh(t / 1.5); }

// Texture and a few blurred rectangles, sampled at (x - dx, y - dy): the new frame is the old one
// moved.
std::vector<double> scene(double dx, double dy) {
  std::vector<double> im(kRows * kCols);
  for (unsigned c = 0; c < kCols; ++c)
    for (unsigned r = 0; r < kRows; ++r) {
      const double x = c - dx, y = r - dy;
      double v = 0.3 + 0.1 * std::sin(x / 7.0) * std::cos(y / 11.0);
      for (int k = 0; k < 6; ++k) {
        const double x0 = 40 + 95 * k, y0 = 30 + 60 * k;
        v +=
            (0.2 + 0.08 * k) * step(x - x0) * step(x0 + 70 - x) * step(y - y0) * step(y0 + 120 - y);
      }
      im[r + c * kRows] = v;
    }
  return im;
}

struct Frame {
  std::vector<double> image, x, y, a, m, look;
  Gradient gr;
  explicit Frame(double dx, double dy)
      : image(scene(dx, dy)), x(image.size()), y(image.size()), a(image.size()), m(image.size()) {
    gr = {x.data(), y.data(), a.data(), m.data()};
    const unsigned limits[4] = {1, 1, kCols, kRows};
    getGradient(gr, image.data(), kRows, kCols, limits);
    look.resize(3 * image.size());  // three channels, as a colour image gives
    for (size_t p = 0; p < image.size(); ++p)
      for (int j = 0; j < 3; ++j) look[3 * p + j] = image[p] * (1 + 0.5 * j);
  }
};

// Strong edge pixels of the old frame away from the border, moved onto the crest of their edge by
// the unguided search as the tracker does; sources and predictions alike.
std::vector<unsigned> edgePoints(const Frame& f) {
  std::vector<unsigned> cf;
  for (unsigned x = 10; x <= kCols - 10; ++x)
    for (unsigned y = 10; y <= kRows - 10; ++y)
      if (f.m[(y - 1) + (x - 1) * kRows] > 0.05) cf.insert(cf.end(), {x, y, x, y});
  const unsigned count = static_cast<unsigned>(cf.size() / 4);
  unguidedEdgeSearchIteration(cf.data(), f.gr, 2, kRows, kCols, count);
  for (unsigned k = 0; k < count; ++k) {
    cf[4 * k] = cf[4 * k + 2];
    cf[4 * k + 1] = cf[4 * k + 3];
  }
  return cf;
}

void BM_SteeredTracePerPoint(benchmark::State& state) {
  const Frame before(0, 0), after(kShiftX, kShiftY);
  const std::vector<unsigned> start = edgePoints(before);
  const unsigned count = static_cast<unsigned>(start.size() / 4);
  std::vector<unsigned> cf = start;
  guidedEdgeSearchIteration(cf.data(), before.gr, after.gr, before.look.data(), after.look.data(),
                            0, 2, false, kRows, kCols, 3, count);
  // Along a straight edge the motion cannot be seen (the aperture problem): a point has followed
  // when it moved with the frame across its edge, along the source's gradient direction.
  unsigned followed = 0;
  for (unsigned k = 0; k < count; ++k) {
    const unsigned* p = cf.data() + 4 * k;
    const double phi = before.a[(p[1] - 1) + (p[0] - 1) * static_cast<size_t>(kRows)];
    const double ex = static_cast<double>(p[2]) - p[0] - kShiftX;
    const double ey = static_cast<double>(p[3]) - p[1] - kShiftY;
    followed += std::fabs(ex * std::cos(phi) + ey * std::sin(phi)) < 1;
  }
  if (followed < 0.9 * count) {
    state.SkipWithError("most edge points should follow the motion");
    return;
  }
  for (auto _ : state) {
    cf = start;
    guidedEdgeSearchIteration(cf.data(), before.gr, after.gr, before.look.data(), after.look.data(),
                              0, 2, false, kRows, kCols, 3, count);
    benchmark::DoNotOptimize(cf.data());
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["points"] = count;
  state.counters["followed"] = static_cast<double>(followed) / count;
  state.counters["ns/point"] = benchmark::Counter(
      1e-9 * count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SteeredTracePerPoint)->Unit(benchmark::kMillisecond);

template <class F>
double seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

#ifdef TRACKER_HAVE_OPENCV_IMGPROC
// The carry as OpenCV's bilinear warpAffine (pulling back, zero outside) and a scaling. Our
// column-major plane is OpenCV's transposed image, so x and y swap and the origin moves to 0.
void openCvCarry(cv::Mat& out, const cv::Mat& old, const double* A, double dec) {
  double inv[9];
  for (int i = 0; i < 9; ++i) inv[i] = A[i];
  inv3(inv);
  const double m[6] = {inv[4], inv[1], inv[1] + inv[4] + inv[7] - 1,
                       inv[3], inv[0], inv[0] + inv[3] + inv[6] - 1};
  cv::warpAffine(old, out, cv::Mat(2, 3, CV_64F, const_cast<double*>(m)), old.size(),
                 cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
  out *= dec;
}
#endif

void BM_UpdatePtQualityPerPixel(benchmark::State& state) {
  const size_t pixels = static_cast<size_t>(kRows) * kCols;
  std::vector<double> old(pixels), strength(pixels), direction(pixels), out(pixels);
  std::srand(7);
  for (size_t p = 0; p < pixels; ++p) {
    old[p] = std::rand() / static_cast<double>(RAND_MAX);
    strength[p] = std::rand() / static_cast<double>(RAND_MAX);
    direction[p] = 6.283185307179586 * std::rand() / static_cast<double>(RAND_MAX);
  }
  // About one pixel in sixteen, in storage order as border images list them.
  std::vector<unsigned> cf;
  std::vector<double> lines;
  for (unsigned x = 1; x <= kCols; ++x)
    for (unsigned y = 1; y <= kRows; ++y) {
      if (std::rand() % 16) continue;
      const double t = 6.283185307179586 * std::rand() / RAND_MAX;
      cf.insert(cf.end(), {x, y, x, y});
      lines.insert(lines.end(), {std::cos(t), std::sin(t), 0});
    }
  const unsigned count = static_cast<unsigned>(cf.size() / 4);

  // With the identity and no points the plane is the old one, decayed, bar the last row and column.
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  updatePtQuality(out.data(), old.data(), cf.data(), lines.data(), identity, 0.5, strength.data(),
                  direction.data(), kRows, kCols, 0);
  for (unsigned c = 0; c + 1 < kCols; ++c)
    for (unsigned r = 0; r + 1 < kRows; ++r)
      if (out[r + c * kRows] != 0.5 * old[r + c * kRows]) {
        state.SkipWithError("the identity carry must halve the old plane");
        return;
      }

  const double t = 0.02, s = 1.01;  // a small similarity, as between two video frames
  const double A[9] = {
      s * std::cos(t), s * std::sin(t), 0, -s * std::sin(t), s * std::cos(t), 0, 3.5, -2.25, 1};
  for (auto _ : state) {
    updatePtQuality(out.data(), old.data(), cf.data(), lines.data(), A, 0.9, strength.data(),
                    direction.data(), kRows, kCols, state.range(0) ? count : 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["points"] = state.range(0) ? count : 0;
#ifdef TRACKER_HAVE_OPENCV_IMGPROC
  if (!state.range(0)) {
    // The peer, interleaved with ours, best of a few rounds each. OpenCV interpolates with weights
    // in steps of 1/32, so the planes agree only to about that, and it blends the zero border in
    // where ours gives 0: compared 20 pixels in, beyond what the map moves the border.
    cv::setNumThreads(1);
    const cv::Mat oldMat(kCols, kRows, CV_64F, old.data());
    cv::Mat peer;
    double ours = INFINITY, opencv = INFINITY;
    for (int round = 0; round < 15; ++round) {
      ours = std::fmin(ours, seconds([&] {
                         updatePtQuality(out.data(), old.data(), cf.data(), lines.data(), A, 0.9,
                                         strength.data(), direction.data(), kRows, kCols, 0);
                       }));
      opencv = std::fmin(opencv, seconds([&] { openCvCarry(peer, oldMat, A, 0.9); }));
    }
    double departure = 0;
    for (unsigned c = 20; c + 20 < kCols; ++c)
      for (unsigned r = 20; r + 20 < kRows; ++r)
        departure = std::fmax(departure, std::fabs(peer.at<double>(c, r) - out[r + c * kRows]));
    if (!(departure < 0.05)) return state.SkipWithError("warpAffine should carry the same plane");
    state.counters["warpAffine_ratio"] = opencv / ours;
    state.counters["warpAffine_departure"] = departure;
  }
#endif
  state.counters["ns/pixel"] = benchmark::Counter(
      1e-9 * pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The carry alone, and with one point in sixteen pixels adding its evidence.
BENCHMARK(BM_UpdatePtQualityPerPixel)
    ->ArgName("withPoints")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
