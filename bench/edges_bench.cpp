// The image side on a 640 x 480 image (a bright disc on a textured ground): getGradient over the
// whole image against OpenCV computing the same planes (two cv::Sobel of kernel size 1 and scale
// 0.5, then cv::cartToPolar, single-threaded), against a plain loop with the standard atan2 and
// against the same gradient as vectorised Octave code (bench/edges_peer.m, run once through
// octave-cli); then the unguided search per point with biPrefLen 2 and getLines per border pixel.
// Each comparison is timed interleaved in one run, best of several, and given as a ratio:
//   build/tracker_bench --benchmark_filter='GetGradient|FreeTrace|GetLines'
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "corrs.h"
#include "geometry.h"
#include "octave_peer.h"

#ifdef TRACKER_HAVE_OPENCV_IMGPROC
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

using namespace tracker::detail;
#endif

namespace {

constexpr unsigned kRows = 480, kCols = 640;
constexpr size_t kPixels = size_t{kRows} * kCols;

using Vec = std::vector<double>;

// The image of edges_peer.m, in whole numbers so that both sides build it exactly.
const Vec& image() {
  static const Vec img = [] {
    Vec v(kPixels);
    for (unsigned c = 1; c <= kCols; ++c)
      for (unsigned r = 1; r <= kRows; ++r) {
        const long dr = long(r) - 240, dc = long(c) - 320;
        v[(r - 1) + (c - 1) * kRows] =
            50 + (dr * dr + dc * dc < 150 * 150 ? 150 : 0) + (long(r) * c * 37) % 17;
      }
    return v;
  }();
  return img;
}

struct Planes {
  Vec x = Vec(kPixels), y = Vec(kPixels), a = Vec(kPixels), m = Vec(kPixels);
  Gradient gradient() { return Gradient{x.data(), y.data(), a.data(), m.data()}; }
};

void runGetGradient(Planes& p) {
  const unsigned limits[4] = {1, 1, kCols, kRows};
  getGradient(p.gradient(), image().data(), kRows, kCols, limits);
}

const Planes& gradientOfImage() {
  static const Planes p = [] {
    Planes q;
    runGetGradient(q);
    return q;
  }();
  return p;
}

int64_t ulpsApart(double a, double b) {
  int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

// The plain loop a user would write in C++: the same differences, then atan2 and sqrt per pixel.
void scalarGradient(Planes& p) {
  const Vec& I = image();
  const size_t M = kRows, N = kCols;
  for (size_t c = 0; c < N; ++c)
    for (size_t r = 0; r < M; ++r) {
      const size_t k = r + c * M;
      const double x = c == 0       ? I[k + M] - I[k]
                       : c == N - 1 ? I[k] - I[k - M]
                                    : (I[k + M] - I[k - M]) * 0.5;
      const double y = r == 0       ? I[k + 1] - I[k]
                       : r == M - 1 ? I[k] - I[k - 1]
                                    : (I[k + 1] - I[k - 1]) * 0.5;
      p.x[k] = x;
      p.y[k] = y;
      p.a[k] = std::atan2(y, x);
      p.m[k] = std::sqrt(x * x + y * y);
    }
}

template <class F>
double seconds(F&& f) {
  const auto begin = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// "name value" lines printed by one run of the Octave peer.
const std::map<std::string, double>& octavePeer() {
  static const std::map<std::string, double> figures = runOctavePeer("edges_peer").figures;
  return figures;
}

#ifdef TRACKER_HAVE_OPENCV_IMGPROC
// The image wrapped without copying: OpenCV's rows are our columns, so its derivative along its
// rows is our x.
struct OpenCvPlanes {
  cv::Mat image, x, y, m, a;
};

void openCvGradient(OpenCvPlanes& p) {
  cv::Sobel(p.image, p.x, CV_64F, 0, 1, 1, 0.5);
  cv::Sobel(p.image, p.y, CV_64F, 1, 0, 1, 0.5);
  cv::cartToPolar(p.x, p.y, p.m, p.a);
}

// Largest differences from our planes over the inner pixels (OpenCV reflects at the border):
// magnitude relative, angle in radians modulo 2 pi.
void openCvDeparture(const OpenCvPlanes& p, double* magnitude, double* angle) {
  const Planes& ours = gradientOfImage();
  *magnitude = *angle = 0;
  for (unsigned c = 1; c + 1 < kCols; ++c)
    for (unsigned r = 1; r + 1 < kRows; ++r) {
      const size_t k = r + size_t{c} * kRows;
      const double m = p.m.at<double>(c, r), a = p.a.at<double>(c, r);
      *magnitude = std::fmax(*magnitude, std::fabs(m - ours.m[k]) / std::fmax(ours.m[k], 1.0));
      const double d = std::remainder(a - ours.a[k], 2 * M_PI);
      if (ours.m[k] > 0) *angle = std::fmax(*angle, std::fabs(d));
    }
}
#endif

void BM_GetGradient(benchmark::State& state) {
  Planes p;
  runGetGradient(p);
  Planes scalar;
  scalarGradient(scalar);
  int64_t worst = 0;
  for (size_t k = 0; k < kPixels; ++k) {
    worst = std::max(worst, ulpsApart(p.a[k], scalar.a[k]));
    if (p.x[k] != scalar.x[k] || p.y[k] != scalar.y[k] || p.m[k] != scalar.m[k])
      return state.SkipWithError("getGradient differs from the plain loop");
  }
  if (worst > 1) return state.SkipWithError("a is more than one ulp from atan2");

  for (auto _ : state) {
    runGetGradient(p);
    benchmark::DoNotOptimize(p.a.data());
  }

  // The peers, interleaved with ours, best of a few rounds each.
  double ours = INFINITY, loop = INFINITY;
#ifdef TRACKER_HAVE_OPENCV_IMGPROC
  cv::setNumThreads(1);
  OpenCvPlanes cvp;
  cvp.image = cv::Mat(kCols, kRows, CV_64F, const_cast<double*>(image().data()));
  double opencv = INFINITY;
#endif
  for (int round = 0; round < 15; ++round) {
    ours = std::fmin(ours, seconds([&] { runGetGradient(p); }));
    loop = std::fmin(loop, seconds([&] { scalarGradient(scalar); }));
#ifdef TRACKER_HAVE_OPENCV_IMGPROC
    opencv = std::fmin(opencv, seconds([&] { openCvGradient(cvp); }));
#endif
  }
  state.counters["best_ms"] = ours * 1e3;
  state.counters["atan2_loop_ratio"] = loop / ours;
  state.counters["max_ulps"] = static_cast<double>(worst);
#ifdef TRACKER_HAVE_OPENCV_IMGPROC
  double magnitude, angle;
  openCvDeparture(cvp, &magnitude, &angle);
  if (!(magnitude < 1e-12) || !(angle < 1e-2))
    return state.SkipWithError("the OpenCV planes differ from ours");
  state.counters["opencv_ratio"] = opencv / ours;
  state.counters["opencv_angle_error"] = angle;
#endif
  const auto& octave = octavePeer();
  if (octave.count("octave_seconds"))
    state.counters["octave_ratio"] = octave.at("octave_seconds") / ours;
  if (octave.count("module_max_difference") && octave.at("module_max_difference") < 1e-12)
    state.counters["octave_module_ms"] = octave.at("module_seconds") * 1e3;
}
BENCHMARK(BM_GetGradient)->Unit(benchmark::kMillisecond);

void BM_GetGradient_AtanLoop(benchmark::State& state) {
  Planes p;
  for (auto _ : state) {
    scalarGradient(p);
    benchmark::DoNotOptimize(p.a.data());
  }
}
BENCHMARK(BM_GetGradient_AtanLoop)->Unit(benchmark::kMillisecond);

#ifdef TRACKER_HAVE_OPENCV_IMGPROC
void BM_GetGradient_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  OpenCvPlanes p;
  p.image = cv::Mat(kCols, kRows, CV_64F, const_cast<double*>(image().data()));
  for (auto _ : state) {
    openCvGradient(p);
    benchmark::DoNotOptimize(p.a.data);
  }
}
BENCHMARK(BM_GetGradient_OpenCV)->Unit(benchmark::kMillisecond);
#endif

void BM_GetGradient_Octave(benchmark::State& state) {
  const auto& octave = octavePeer();
  if (!octave.count("octave_seconds")) return state.SkipWithError("octave-cli did not report");
  for (auto _ : state) state.SetIterationTime(octave.at("octave_seconds"));
}
BENCHMARK(BM_GetGradient_Octave)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Edge points scattered over the image, the same on every run.
std::vector<unsigned> scatteredPoints(unsigned count) {
  std::vector<unsigned> p(4 * count);
  for (unsigned k = 0; k < count; ++k) {
    const unsigned x = 1 + (k * 7919u) % kCols, y = 1 + (k * 104729u) % kRows;
    p[4 * k] = p[4 * k + 2] = x;
    p[4 * k + 1] = p[4 * k + 3] = y;
  }
  return p;
}

void BM_FreeTrace(benchmark::State& state) {
  const unsigned count = 4000;
  Planes g = gradientOfImage();
  const std::vector<unsigned> start = scatteredPoints(count);
  std::vector<unsigned> p = start;
  unguidedEdgeSearchIteration(p.data(), g.gradient(), 2, kRows, kCols, count);
  std::vector<unsigned> again = p;
  unguidedEdgeSearchIteration(again.data(), g.gradient(), 2, kRows, kCols, count);
  size_t moved = 0;
  for (unsigned k = 0; k < count; ++k) {
    const bool inside =
        p[4 * k + 2] >= 1 && p[4 * k + 2] <= kCols && p[4 * k + 3] >= 1 && p[4 * k + 3] <= kRows;
    if (!inside) return state.SkipWithError("a point left the image");
    moved += p[4 * k + 2] != start[4 * k + 2] || p[4 * k + 3] != start[4 * k + 3];
  }
  if (again != p) return state.SkipWithError("a second search moved settled points");

  for (auto _ : state) {
    p = start;
    unguidedEdgeSearchIteration(p.data(), g.gradient(), 2, kRows, kCols, count);
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["moved"] = static_cast<double>(moved);
  state.counters["per_point"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FreeTrace)->Unit(benchmark::kMillisecond);

void BM_GetLines(benchmark::State& state) {
  Planes g = gradientOfImage();
  std::vector<unsigned> points;  // the disc's rim, in column-major order
  for (unsigned c = 1; c <= kCols; ++c)
    for (unsigned r = 1; r <= kRows; ++r)
      if (g.m[(r - 1) + (c - 1) * kRows] > 30) points.insert(points.end(), {c, r});
  const unsigned n = static_cast<unsigned>(points.size() / 2);
  Vec lines(3 * n);
  getLines(lines.data(), points.data(), g.gradient(), kRows, kCols, n);
  for (unsigned j = 0; j < n; ++j) {
    const double* l = &lines[3 * j];
    const double through = l[0] * points[2 * j] + l[1] * points[2 * j + 1] + l[2];
    if (!(std::fabs(through) < 1e-9) || !(std::fabs(std::hypot(l[0], l[1]) - 1) < 1e-12))
      return state.SkipWithError("a line misses its pixel or is not normalised");
  }

  unsigned reversions = 0;
  for (auto _ : state) {
    reversions = getLines(lines.data(), points.data(), g.gradient(), kRows, kCols, n);
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["pixels"] = n;
  state.counters["reversions"] = reversions;
  state.counters["per_pixel"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetLines)->Unit(benchmark::kMicrosecond);

}  // namespace
