// The whole tracking loop: tracker::Tracker beside the tracking benchmark's KLT loop and ZNCC
// template tracker (bench/tracking, the same code) on the same frames, and beside trackSequence in
// Octave where the frames are its own.
// - TrackerLoop/half: rendered real-photo sequences (makeSequence with an opencv-doc photo as the
//   scene, through Octave), the window half the frame; before timing, each case checks that its
//   windows are trackSequence's to within 0.01 px (similarity).
// - TrackerLoop/window: the same 120 x 90 window on the same photo at every frame size, the
//   photo panning and turning slowly under it, padded with grey where the frame is larger: what
//   the frame's size adds to a frame's cost.
// Each case runs with the similarity model and with the homography model (the default) (the peers
// fit theirs).
//
// Run: make bench, or build/tracker_bench --benchmark_filter=TrackerLoop
// Counters: rows, cols, window_area, max_points, points/frame, ms/frame (the track calls), fps,
// klt_ms/frame, zncc_ms/frame, klt/ours, zncc/ours; for the half-frame cases octave_ms/frame and
// octave/ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "octave_peer.h"
#include "tracker/tracker.h"

#ifdef TRACKER_HAVE_LOOP_PEERS
#include "bench/tracking/klt_peer.h"
#include "bench/tracking/zncc_peer.h"
#endif

namespace {

namespace fs = std::filesystem;

const char kPhoto[] = "/usr/share/doc/opencv-doc/examples/data/building.jpg";
// Goes both into the tracker's options and into the Octave call, since the two runs are compared
// window by window.
const std::uint32_t kSeed = 4;

struct Sequence {
  int rows = 0, cols = 0;
  std::vector<std::vector<double>> frames;  // Octave's frames (double), or none
  std::vector<cv::Mat> grey;                // 8-bit frames: the peers', and ours where no doubles
  tracker::Window window;
  std::vector<double> octaveWins;  // 8 per frame, 1-based
  double octaveMs = NAN, octavePoints = NAN;
  std::string error;
};

tracker::Options options(int maxPoints, double spacing, bool homography) {
  tracker::Options o;
  o.maxPoints = maxPoints;
  o.spacing = spacing;
  o.seed = kSeed;
  o.model = homography ? tracker::Model::homography : tracker::Model::similarity;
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

// The photo panning and turning under a window of 120 x 90 pixels in the middle of a rows x cols
// frame, the photo at its own scale, grey where it does not reach.
const Sequence& windowSequence(int rows, int cols, int frames) {
  static std::map<std::string, Sequence> cache;
  const std::string key = std::to_string(rows) + "x" + std::to_string(cols);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  Sequence& s = cache[key];
  const cv::Mat photo = cv::imread(kPhoto, cv::IMREAD_GRAYSCALE);
  if (photo.empty()) {
    s.error = std::string("the photo ") + kPhoto + " is missing (Debian package opencv-doc)";
    return s;
  }
  s.rows = rows;
  s.cols = cols;
  const cv::Point2f centre((cols - 1) / 2.0f, (rows - 1) / 2.0f);
  for (int k = 0; k < frames; ++k) {
    // photo centre to frame centre, turned by 0.15 degrees and moved by (0.9, 0.5) px a frame
    cv::Mat A = cv::getRotationMatrix2D(centre, 0.15 * k, 1.0);
    A.at<double>(0, 2) += (cols - photo.cols) / 2.0 + 0.9 * k;
    A.at<double>(1, 2) += (rows - photo.rows) / 2.0 + 0.5 * k;
    cv::Mat f;
    cv::warpAffine(photo, f, A, cv::Size(cols, rows), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar(128));
    s.grey.push_back(f);
  }
  const double x0 = centre.x - 60, y0 = centre.y - 45;
  s.window = {tracker::Point{x0, y0}, {x0 + 119, y0}, {x0 + 119, y0 + 89}, {x0, y0 + 89}};
  return s;
}

tracker::Image image(const Sequence& s, size_t k) {
  if (s.frames.empty())
    return tracker::greyU8(s.grey[k].ptr<std::uint8_t>(), s.rows, s.cols, s.grey[k].step);
  return tracker::greyF64(s.frames[k].data(), s.rows, s.cols);
}

// Octave's frames on the 8-bit scale, for the peers.
void greyOf(Sequence& s) {
  if (!s.grey.empty()) return;
  for (const auto& f : s.frames) {
    cv::Mat d(s.cols, s.rows, CV_64F, const_cast<double*>(f.data()));  // column-major: transposed
    cv::Mat g;
    cv::Mat(d.t()).convertTo(g, CV_8U, 255);
    s.grey.push_back(g);
  }
}

double area(const tracker::Window& w) {
  double a = 0;
  for (int i = 0; i < 4; ++i) a += w[i].x * w[(i + 1) % 4].y - w[(i + 1) % 4].x * w[i].y;
  return std::fabs(a) / 2;
}

std::vector<cv::Point2d> corners(const tracker::Window& w) {
  std::vector<cv::Point2d> out;
  for (const auto& p : w) out.emplace_back(p.x, p.y);
  return out;
}

// Seconds of the peers' frames after the first, over all frames: KLT, ZNCC (NaN without them).
void timePeers(const Sequence& s, bool homography, double& klt, double& zncc) {
  klt = zncc = NAN;
#ifdef TRACKER_HAVE_LOOP_PEERS
  using Clock = std::chrono::steady_clock;
  klt = zncc = 0;
  benchtrack::KltPeer k(s.grey[0], corners(s.window), homography);
  benchtrack::ZnccPeer z(s.grey[0], corners(s.window), homography);
  for (size_t f = 1; f < s.grey.size(); ++f) {
    int n = 0;
    double score = 0;
    auto t0 = Clock::now();
    k.track(s.grey[f], n, score);
    klt += std::chrono::duration<double>(Clock::now() - t0).count();
    t0 = Clock::now();
    z.track(s.grey[f], n, score);
    zncc += std::chrono::duration<double>(Clock::now() - t0).count();
  }
#else
  (void)s;
  (void)homography;
#endif
}

// Times our loop and the peers on s; the counters of the case.
void timeLoop(benchmark::State& state, const Sequence& s, const tracker::Options& o) {
  const bool homography = o.model == tracker::Model::homography;
  double trackSeconds = 0, points = 0, klt = 0, zncc = 0;
  long tracked = 0;
  for (auto _ : state) {
    tracker::Tracker t(o);
    t.start(image(s, 0), s.window);
    const size_t n = s.frames.empty() ? s.grey.size() : s.frames.size();
    for (size_t k = 1; k < n; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      const tracker::Frame f = t.track(image(s, k));
      trackSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      points += f.points;
      ++tracked;
    }
    double k = 0, z = 0;
    timePeers(s, homography, k, z);
    klt += k;
    zncc += z;
  }
  const double ms = 1000 * trackSeconds / tracked;
  state.counters["rows"] = s.rows;
  state.counters["cols"] = s.cols;
  state.counters["window_area"] = area(s.window);
  state.counters["max_points"] = o.maxPoints;
  state.counters["points/frame"] = points / tracked;
  state.counters["ms/frame"] = ms;
  state.counters["fps"] = 1000 / ms;
  state.counters["klt_ms/frame"] = 1000 * klt / tracked;
  state.counters["zncc_ms/frame"] = 1000 * zncc / tracked;
  state.counters["klt/ours"] = 1000 * klt / tracked / ms;
  state.counters["zncc/ours"] = 1000 * zncc / tracked / ms;
}

// Args: rows, cols, frames, maxPoints, spacing in tenths of a pixel, homography (0 or 1).
void BM_TrackerLoop_half(benchmark::State& state) {
  const int rows = state.range(0), cols = state.range(1), maxPoints = state.range(3);
  const double spacing = state.range(4) / 10.0;
  const bool homography = state.range(5) != 0;
  Sequence& s = const_cast<Sequence&>(sequence(rows, cols, state.range(2), maxPoints, spacing));
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  greyOf(s);
  if (!homography) {  // trackSequence's windows, similarity
    tracker::Tracker t(options(maxPoints, spacing, false));
    for (size_t k = 0; k < s.frames.size(); ++k) {
      const tracker::Frame f = k == 0 ? t.start(image(s, 0), s.window) : t.track(image(s, k));
      for (int c = 0; c < 4; ++c)
        if (!(std::hypot(f.window[c].x + 1 - s.octaveWins[8 * k + 2 * c],
                         f.window[c].y + 1 - s.octaveWins[8 * k + 2 * c + 1]) <= 0.01)) {
          state.SkipWithError(
              ("frame " + std::to_string(k + 1) + " differs from trackSequence's").c_str());
          return;
        }
    }
  }
  timeLoop(state, s, options(maxPoints, spacing, homography));
  state.counters["octave_ms/frame"] = homography ? NAN : s.octaveMs;
  state.counters["octave/ours"] = homography ? NAN : s.octaveMs / state.counters["ms/frame"];
}

// Args: rows, cols, frames, homography (0 or 1, else similarity); the default options otherwise.
void BM_TrackerLoop_window(benchmark::State& state) {
  const Sequence& s = windowSequence(state.range(0), state.range(1), state.range(2));
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  tracker::Options o;
  o.seed = kSeed;
  o.model = state.range(3) ? tracker::Model::homography : tracker::Model::similarity;
  timeLoop(state, s, o);
}

BENCHMARK(BM_TrackerLoop_half)
    ->ArgNames({"rows", "cols", "frames", "maxPoints", "spacing10", "homography"})
    ->Args({240, 320, 40, 600, 50, 0})
    ->Args({240, 320, 40, 600, 50, 1})
    ->Args({480, 640, 30, 2000, 50, 0})
    ->Args({480, 640, 30, 2000, 50, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK(BM_TrackerLoop_window)
    ->ArgNames({"rows", "cols", "frames", "homography"})
    ->Args({240, 320, 40, 0})
    ->Args({480, 640, 40, 0})
    ->Args({720, 1280, 40, 0})
    ->Args({1080, 1920, 40, 0})
    ->Args({240, 320, 40, 1})
    ->Args({480, 640, 40, 1})
    ->Args({720, 1280, 40, 1})
    ->Args({1080, 1920, 40, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
