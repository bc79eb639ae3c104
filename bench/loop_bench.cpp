// The whole tracking loop: tracker::Tracker beside trackSequence in Octave, on the same rendered
// real-photo sequences (makeSequence with an opencv-doc photo as the scene), measured in the same
// run. Before timing, each case checks that its windows are trackSequence's to within 0.01 px.
//
// Run: make bench, or build/tracker_bench --benchmark_filter=TrackerLoop
// Counters: ms/frame and fps (the track calls), points/frame, octave_ms/frame, octave/ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "octave_peer.h"
#include "tracker/tracker.h"

namespace {

namespace fs = std::filesystem;

const char kPhoto[] = "/usr/share/doc/opencv-doc/examples/data/building.jpg";
// Goes both into the tracker's options and into the Octave call, since the two runs are compared
// window by window.
const std::uint32_t kSeed = 4;

// One rendered sequence with Octave's results on it. A non-empty error means the rest must not be
// used; the two octave figures stay NAN when the peer did not print them.
struct Sequence {
  int rows = 0, cols = 0;
  std::vector<std::vector<double>> frames;
  tracker::Window window;
  std::vector<double> octaveWins;  // 8 per frame, 1-based
  double octaveMs = NAN, octavePoints = NAN;
  std::string error;
};

tracker::Options options(int maxPoints, double spacing) {
  tracker::Options o;
  o.maxPoints = maxPoints;
  o.spacing = spacing;
  o.seed = kSeed;
  return o;
}

// Renders and tracks the sequence in Octave on the first call for a size, then answers from the
// cache. The key holds rows and cols alone, so a size must keep to one set of frames, maxPoints
// and spacing.
const Sequence& sequence(int rows, int cols, int frames, int maxPoints, double spacing) {
  static std::map<std::string, Sequence> cache;
  const std::string key = std::to_string(rows) + "x" + std::to_string(cols);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  // The entry exists before the peer runs, so a failure is cached with its error too and the
  // subprocess is not started again. References into a std::map stay valid as other sizes are
  // added.
  Sequence& s = cache[key];
  if (!fs::exists(kPhoto)) {
    s.error = std::string("the photo ") + kPhoto + " is missing (Debian package opencv-doc)";
    return s;
  }
  const fs::path file = fs::temp_directory_path() / ("tracker_loop_bench_" + key + ".bin");
  const fs::path examples =
      fs::absolute(fs::path(__FILE__)).parent_path().parent_path() / "examples";
  char call[512];
  std::snprintf(call, sizeof call, "addpath('%s'); loop_peer('%s', %d, %d, %d, '%s', %d, %g, %u)",
                examples.c_str(), file.c_str(), rows, cols, frames, kPhoto, maxPoints, spacing,
                kSeed);
  const OctaveRun run = runOctavePeer(call);
  std::ifstream in(file, std::ios::binary);
  // The file is read strictly in order: three 32-bit integers (rows, cols, frame count), the
  // frames as doubles, the 8 numbers of the start window, then 8 window numbers per frame.
  std::int32_t head[3];
  if (!run.ok || !in.read(reinterpret_cast<char*>(head), sizeof head)) {
    s.error = "the Octave peer failed: " + run.output;
    return s;
  }
  s.rows = head[0];
  s.cols = head[1];
  s.frames.assign(head[2], std::vector<double>(static_cast<size_t>(s.rows) * s.cols));
  for (auto& f : s.frames) in.read(reinterpret_cast<char*>(f.data()), f.size() * sizeof(double));
  double win[8];
  in.read(reinterpret_cast<char*>(win), sizeof win);
  // Octave counts pixels from 1 and the tracker from 0, so a corner at (1, 1) becomes (0, 0).
  for (int c = 0; c < 4; ++c) s.window[c] = {win[2 * c] - 1, win[2 * c + 1] - 1};
  s.octaveWins.resize(8 * s.frames.size());
  in.read(reinterpret_cast<char*>(s.octaveWins.data()), s.octaveWins.size() * sizeof(double));
  // A short read leaves the stream failed and later reads then do nothing, so this one test covers
  // every read above.
  if (!in) s.error = "the Octave peer's file is short";
  fs::remove(file);
  s.octaveMs =
      run.figures.count("octave_ms_per_frame") ? run.figures.at("octave_ms_per_frame") : NAN;
  s.octavePoints = run.figures.count("octave_points") ? run.figures.at("octave_points") : NAN;
  return s;
}

tracker::Image image(const Sequence& s, size_t k) {
  return tracker::greyF64(s.frames[k].data(), s.rows, s.cols);
}

// Args: rows, cols, frames, maxPoints, spacing in tenths of a pixel.
void BM_TrackerLoop(benchmark::State& state) {
  const int rows = state.range(0), cols = state.range(1), maxPoints = state.range(3);
  // Benchmark arguments are integers, hence the tenths: 50 gives a spacing of 5 pixels.
  const double spacing = state.range(4) / 10.0;
  const Sequence& s = sequence(rows, cols, state.range(2), maxPoints, spacing);
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  {
    tracker::Tracker t(options(maxPoints, spacing));
    for (size_t k = 0; k < s.frames.size(); ++k) {
      const tracker::Frame f = k == 0 ? t.start(image(s, 0), s.window) : t.track(image(s, k));
      // Adding 1 returns to Octave's 1-based pixels. The negated comparison also rejects a NaN
      // distance, which a plain > 0.01 would let through.
      for (int c = 0; c < 4; ++c)
        if (!(std::hypot(f.window[c].x + 1 - s.octaveWins[8 * k + 2 * c],
                         f.window[c].y + 1 - s.octaveWins[8 * k + 2 * c + 1]) <= 0.01)) {
          state.SkipWithError(
              ("frame " + std::to_string(k + 1) + " differs from trackSequence's").c_str());
          return;
        }
    }
  }
  double trackSeconds = 0, points = 0;
  long tracked = 0;
  for (auto _ : state) {
    // Each iteration replays the sequence from frame 0 with a new tracker; construction and start
    // stay out of trackSeconds.
    tracker::Tracker t(options(maxPoints, spacing));
    t.start(image(s, 0), s.window);
    for (size_t k = 1; k < s.frames.size(); ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      const tracker::Frame f = t.track(image(s, k));
      trackSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      points += f.points;
      ++tracked;
    }
  }
  // The first frame is not tracked, so 40 frames add 39 to the divisor per iteration.
  const double ms = 1000 * trackSeconds / tracked;
  state.counters["ms/frame"] = ms;
  state.counters["fps"] = 1000 / ms;
  state.counters["points/frame"] = points / tracked;
  state.counters["octave_ms/frame"] = s.octaveMs;
  // Above 1 when the tracker is faster than Octave: 50 ms against 2 ms gives 25.
  state.counters["octave/ours"] = s.octaveMs / ms;
}

BENCHMARK(BM_TrackerLoop)
    ->Args({240, 320, 40, 600, 50})
    ->Args({480, 640, 30, 2000, 50})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
