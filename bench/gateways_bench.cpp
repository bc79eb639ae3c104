// What a call from Octave costs beyond the work of its kernel, for slopeField, borderSegments,
// trustDecay, freeTrace and steeredTrace on the 640 x 480 image of bench/edges_bench.cpp, and
// windowTracker's 'track' on that image moving to and fro.
// bench/gateways_peer.m times, in rounds through octave-cli, each module, gatewayFloor (a module
// that takes the gateway's inputs, finds where their data lie, and only creates and returns
// outputs of the same sizes: uninitialised where the gateway writes every element, zero-filled
// where it writes zeros, as borderSegments' line image) and
// gatewayKernel (the library kernel the gateway calls, timed inside Octave on the same inputs), in
// turns, so that load and the host's memory fall on all three alike. Counters: the medians
// module_ms, floor_ms, kernel_ms; module/(kernel+floor), the median of the rounds' ratios, the
// figure that should stay at or below 1.2, with its quartiles and extremes (ratio_q25 ...
// ratio_max); kernel_cpp_ms, the same kernel timed here into warm buffers of its own, for
// comparison.
//   taskset -c N build/tracker_bench --benchmark_filter=Gateway
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corrs.h"
#include "geometry.h"
#include "matrix3.h"
#include "octave_peer.h"
#include "tracker/tracker.h"

using namespace tracker::detail;

namespace {

constexpr unsigned kRows = 480, kCols = 640;
constexpr size_t kPixels = size_t{kRows} * kCols;
using Vec = std::vector<double>;

// The inputs of gateways_peer.m, built from the same formulas.
struct Inputs {
  Vec img, x, y, a, m, quality, lines, evid;
  Vec moved, movedA, movedM;      // the image moved by a pixel down and right, its a and m planes
  std::vector<unsigned> border;   // (X, Y) of every pixel with m > 40, in column-major order
  std::vector<unsigned> corresp;  // every eighth of them, 4 x count
  double A[9];
  Gradient gradient() { return Gradient{x.data(), y.data(), a.data(), m.data()}; }
};

Inputs& inputs() {
  static Inputs in = [] {
    Inputs q;
    q.img.resize(kPixels);
    q.quality.resize(kPixels);
    for (unsigned c = 1; c <= kCols; ++c)
      for (unsigned r = 1; r <= kRows; ++r) {
        const long dr = long(r) - 240, dc = long(c) - 320;
        q.img[(r - 1) + (c - 1) * kRows] =
            50 + (dr * dr + dc * dc < 150 * 150 ? 150 : 0) + (long(r) * c * 37) % 17;
        q.quality[(r - 1) + (c - 1) * kRows] = ((r * 3 + c * 7) % 11) / 10.0;
      }
    for (Vec* p : {&q.x, &q.y, &q.a, &q.m}) p->assign(kPixels, 0.0);
    const unsigned limits[4] = {1, 1, kCols, kRows};
    getGradient(q.gradient(), q.img.data(), kRows, kCols, limits);
    for (size_t k = 0; k < kPixels; ++k)
      if (q.m[k] > 40)
        q.border.insert(q.border.end(), {unsigned(k / kRows + 1), unsigned(k % kRows + 1)});
    const size_t count = q.border.size() / 2;
    Vec pixelLines(3 * count);
    getLines(pixelLines.data(), q.border.data(), q.gradient(), kRows, kCols, unsigned(count));
    q.lines.assign(3 * kPixels, 0.0);
    for (size_t j = 0; j < count; ++j) {
      const size_t i = kRows * (q.border[2 * j] - 1) + q.border[2 * j + 1] - 1;
      for (size_t p = 0; p < 3; ++p) q.lines[p * kPixels + i] = pixelLines[3 * j + p];
    }
    for (size_t j = 0; j < count; j += 8)
      q.corresp.insert(q.corresp.end(), {q.border[2 * j], q.border[2 * j + 1], q.border[2 * j],
                                         q.border[2 * j + 1]});
    const double A[9] = {
        std::cos(0.01), std::sin(0.01), 0, -std::sin(0.01), std::cos(0.01), 0, 2, -1, 1};
    std::copy(A, A + 9, q.A);
    q.evid.resize(2 * kPixels);
    for (size_t k = 0; k < kPixels; ++k) {
      q.evid[k] = q.m[k] / 100;
      q.evid[kPixels + k] = q.a[k];
    }
    q.moved.resize(kPixels);
    for (size_t c = 0; c < kCols; ++c)
      for (size_t r = 0; r < kRows; ++r)
        q.moved[r + c * kRows] = q.img[(r + kRows - 1) % kRows + (c + kCols - 1) % kCols * kRows];
    Vec mx(kPixels), my(kPixels);
    q.movedA.resize(kPixels);
    q.movedM.resize(kPixels);
    getGradient(Gradient{mx.data(), my.data(), q.movedA.data(), q.movedM.data()}, q.moved.data(),
                kRows, kCols, limits);
    return q;
  }();
  return in;
}

const OctaveRun& peer() {
  static const OctaveRun run = [] {
    const std::filesystem::path floorDir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench-mex";
    return runOctavePeer("addpath('" + floorDir.string() + "'); gateways_peer");
  }();
  return run;
}

template <class F>
double medianSeconds(F&& f) {
  std::vector<double> t(31);
  for (double& s : t) {
    const auto start = std::chrono::steady_clock::now();
    f();
    s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
  return t[t.size() / 2];
}

// Times the kernel in the benchmark loop and sets the figures of the Octave side beside it.
template <class F>
void compare(benchmark::State& state, const std::string& name, F&& kernel) {
  const OctaveRun& run = peer();
  const char* figures[] = {"_seconds",   "_floor_seconds", "_kernel_seconds", "_ratio",
                           "_ratio_q25", "_ratio_q75",     "_ratio_min",      "_ratio_max"};
  for (const char* f : figures)
    if (!run.ok || !run.figures.count(name + f))
      return state.SkipWithError(("the Octave side failed: " + run.output).c_str());
  if (run.figures.at("border_pixels") != inputs().border.size() / 2 ||
      run.figures.at("points") != inputs().corresp.size() / 4)
    return state.SkipWithError("the Octave side built other inputs");
  for (auto _ : state) kernel();
  const auto figure = [&](const char* f) { return run.figures.at(name + f); };
  state.counters["module_ms"] = figure("_seconds") * 1e3;
  state.counters["floor_ms"] = figure("_floor_seconds") * 1e3;
  state.counters["kernel_ms"] = figure("_kernel_seconds") * 1e3;
  state.counters["module/(kernel+floor)"] = figure("_ratio");
  for (const char* f : {"_ratio_q25", "_ratio_q75", "_ratio_min", "_ratio_max"})
    state.counters[f + 1] = figure(f);
  state.counters["kernel_cpp_ms"] = medianSeconds(kernel) * 1e3;
}

void BM_Gateway_slopeField(benchmark::State& state) {
  Inputs& in = inputs();
  Vec x(kPixels), y(kPixels), a(kPixels), m(kPixels);
  const unsigned limits[4] = {1, 1, kCols, kRows};
  compare(state, "slopeField", [&] {
    getGradient(Gradient{x.data(), y.data(), a.data(), m.data()}, in.img.data(), kRows, kCols,
                limits);
    benchmark::DoNotOptimize(m.data());
  });
}
BENCHMARK(BM_Gateway_slopeField)->Unit(benchmark::kMillisecond);

void BM_Gateway_borderSegments(benchmark::State& state) {
  Inputs& in = inputs();
  const unsigned count = unsigned(in.border.size() / 2);
  Vec lines(3 * count);
  compare(state, "borderSegments", [&] {
    benchmark::DoNotOptimize(
        getLines(lines.data(), in.border.data(), in.gradient(), kRows, kCols, count));
  });
}
BENCHMARK(BM_Gateway_borderSegments)->Unit(benchmark::kMillisecond);

void BM_Gateway_trustDecay(benchmark::State& state) {
  Inputs& in = inputs();
  const unsigned count = unsigned(in.corresp.size() / 4);
  Vec pointLines(3 * count), out(kPixels);
  for (unsigned k = 0; k < count; ++k) {
    const size_t i = (in.corresp[4 * k] - 1) * size_t{kRows} + in.corresp[4 * k + 1] - 1;
    for (size_t j = 0; j < 3; ++j) pointLines[3 * k + j] = in.lines[j * kPixels + i];
  }
  compare(state, "trustDecay", [&] {
    updatePtQuality(out.data(), in.quality.data(), in.corresp.data(), pointLines.data(), in.A, 0.8,
                    in.evid.data(), in.evid.data() + kPixels, kRows, kCols, count);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_Gateway_trustDecay)->Unit(benchmark::kMillisecond);

void BM_Gateway_freeTrace(benchmark::State& state) {
  Inputs& in = inputs();
  const unsigned count = unsigned(in.corresp.size() / 4);
  std::vector<unsigned> points;
  compare(state, "freeTrace", [&] {
    points = in.corresp;
    unguidedEdgeSearchIteration(points.data(), Gradient{nullptr, nullptr, in.a.data(), in.m.data()},
                                2, kRows, kCols, count);
    benchmark::DoNotOptimize(points.data());
  });
}
BENCHMARK(BM_Gateway_freeTrace)->Unit(benchmark::kMillisecond);

void BM_Gateway_steeredTrace(benchmark::State& state) {
  Inputs& in = inputs();
  const unsigned count = unsigned(in.corresp.size() / 4);
  std::vector<unsigned> points;
  const double rotation = a2rot(in.A);
  compare(state, "steeredTrace", [&] {
    points = in.corresp;
    guidedEdgeSearchIteration(points.data(), Gradient{nullptr, nullptr, in.a.data(), nullptr},
                              Gradient{nullptr, nullptr, in.movedA.data(), in.movedM.data()},
                              in.img.data(), in.moved.data(), rotation, 2, true, kRows, kCols, 1,
                              count);
    benchmark::DoNotOptimize(points.data());
  });
}
BENCHMARK(BM_Gateway_steeredTrace)->Unit(benchmark::kMillisecond);

// The frames of gateways_peer.m: the image moved by 0, 1, 2, 3, 2, 1 pixels down and right, as
// windowTracker hands them to the tracker (column-major doubles).
void BM_Gateway_windowTracker(benchmark::State& state) {
  Inputs& in = inputs();
  std::vector<Vec> frames;
  for (size_t s : {0, 1, 2, 3, 2, 1}) {
    Vec f(kPixels);
    for (size_t c = 0; c < kCols; ++c)
      for (size_t r = 0; r < kRows; ++r)
        f[r + c * kRows] = in.img[(r + kRows - s) % kRows + (c + kCols - s) % kCols * kRows];
    frames.push_back(std::move(f));
  }
  const auto image = [&](size_t k) {
    return tracker::Image{frames[k % frames.size()].data(),
                          int(kRows),
                          int(kCols),
                          sizeof(double),
                          tracker::PixelType::F64,
                          kRows * sizeof(double)};
  };
  tracker::Tracker t;
  const tracker::Window win = {tracker::Point{269, 59}, {389, 59}, {389, 149}, {269, 149}};
  t.start(image(0), win);
  size_t k = 0;
  compare(state, "windowTracker", [&] { benchmark::DoNotOptimize(t.track(image(++k))); });
}
BENCHMARK(BM_Gateway_windowTracker)->Unit(benchmark::kMillisecond);

}  // namespace
