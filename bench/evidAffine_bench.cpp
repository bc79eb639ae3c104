// The estimator behind evidAffine on 200 and 1000 records with 30% gross outliers, each search run
// until its sample limit ends it (full:1 with a confidence of 1, so that every search draws all
// 1000 samples). The inliers' second lines are exact images of their first lines, or (noise:1)
// turned and shifted a little, as lines found in real frames are; beside OpenCV's
// estimateAffinePartial2D (RANSAC) on point pairs of the same count with as many iterations as our
// searches drew samples (at most what its own confidence test lets it run at 70% inliers, about
// 54).
//
// Run: make bench, or build/tracker_bench --benchmark_filter=EvidAffine
// Counters: ms/call and samples/call and LO/call (from the searches' results), evidence_share and
// fit_share (the parts of the time spent inside evidenceScore and inside the line fit of the local
// optimisation), call/evidence (the time of a call over that of its evidence scores), svd_steps
// (the line fit's singular value decompositions over two per fit, its most steps: a fit whose
// first step moves nothing takes no second),
// allocs/sample (made between the first and the last sample of a search in which no sample triggers
// a local optimisation, per sample in between) and bare_allocs/call (the whole of that search),
// opencv_ms/call and opencv/ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <opencv2/calib3d.hpp>
#include <vector>

#include "ransac.h"
#include "tests/line_scene.h"

using namespace tracker::detail;

// Link-time wraps (bench/peers.cmake): every malloc of the binary's own code is counted, the
// time spent inside evidenceScore and l2aVeskOrig is summed while a case asks for it (with the
// fits and the decompositions they call counted), and each triangle drawn
// notes the count, so that what a search allocates per sample stands apart from what it
// allocates once. The wrapped names are the mangled names of the library's functions in
// tracker::detail; a change of their signatures changes them here and in bench/peers.cmake.
namespace {
long gMallocs = 0;
bool gTimeEvidence = false;
double gEvidenceNs = 0, gFitNs = 0;
long gFits = 0, gSolves = 0;
long gDraws = 0, gMallocsAtFirstDraw = 0, gMallocsAtLastDraw = 0;
}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __wrap_malloc(size_t size) {
  ++gMallocs;
  return __real_malloc(size);
}

void realGetRandTriangle(uint32_t* triangles, unsigned N, unsigned count, RandomSource& rng) asm(
    "__real__ZN7tracker6detail15getRandTriangleEPjjjRNS0_12RandomSourceE");
void countedGetRandTriangle(uint32_t* triangles, unsigned N, unsigned count, RandomSource& rng) asm(
    "__wrap__ZN7tracker6detail15getRandTriangleEPjjjRNS0_12RandomSourceE");
void countedGetRandTriangle(uint32_t* triangles, unsigned N, unsigned count, RandomSource& rng) {
  if (gDraws++ == 0) gMallocsAtFirstDraw = gMallocs;
  gMallocsAtLastDraw = gMallocs;
  realGetRandTriangle(triangles, N, count, rng);
}

double realEvidenceScore(
    const double* A, const LineProblem& problem, bool repair,
    const double*
        columns) asm("__real__ZN7tracker6detail13evidenceScoreEPKdRKNS0_11LineProblemEbS2_");
double timedEvidenceScore(
    const double* A, const LineProblem& problem, bool repair,
    const double*
        columns) asm("__wrap__ZN7tracker6detail13evidenceScoreEPKdRKNS0_11LineProblemEbS2_");
double timedEvidenceScore(const double* A, const LineProblem& problem, bool repair,
                          const double* columns) {
  if (!gTimeEvidence) return realEvidenceScore(A, problem, repair, columns);
  const auto start = std::chrono::steady_clock::now();
  const double score = realEvidenceScore(A, problem, repair, columns);
  gEvidenceNs +=
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return score;
}

bool realL2aVeskOrig(double* A, const double* u, unsigned n, const unsigned* idx, const double* win,
                     double* scratch) asm("__real__ZN7tracker6detail11l2aVeskOrigEPdPKdjPKjS3_S1_");
bool timedL2aVeskOrig(
    double* A, const double* u, unsigned n, const unsigned* idx, const double* win,
    double* scratch) asm("__wrap__ZN7tracker6detail11l2aVeskOrigEPdPKdjPKjS3_S1_");
bool timedL2aVeskOrig(double* A, const double* u, unsigned n, const unsigned* idx,
                      const double* win, double* scratch) {
  if (!gTimeEvidence) return realL2aVeskOrig(A, u, n, idx, win, scratch);
  ++gFits;
  const auto start = std::chrono::steady_clock::now();
  const bool settled = realL2aVeskOrig(A, u, n, idx, win, scratch);
  gFitNs +=
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return settled;
}

bool realSolve(cv::InputArray a, cv::InputArray b, cv::OutputArray x,
               int flags) asm("__real__ZN2cv5solveERKNS_11_InputArrayES2_RKNS_12_OutputArrayEi");
bool countedSolve(cv::InputArray a, cv::InputArray b, cv::OutputArray x,
                  int flags) asm("__wrap__ZN2cv5solveERKNS_11_InputArrayES2_RKNS_12_OutputArrayEi");
bool countedSolve(cv::InputArray a, cv::InputArray b, cv::OutputArray x, int flags) {
  if (gTimeEvidence) ++gSolves;
  return realSolve(a, b, x, flags);
}

namespace {

const scene::Similarity kTruth = {1.03, 0.08, 4, -6};
const double kThr = 1.5;

// Turns each inlier's second line by up to 0.01 rad about its point's image and shifts it by up to
// 0.2 px.
void addNoise(scene::Scene& s) {
  for (unsigned i = 0; i < s.n; ++i) {
    if (s.outlier[i]) continue;
    double* l = record::at(s.u.data(), i) + record::kSecondLine;
    const double* p = record::at(s.u.data(), i) + record::kPoint;
    double q[2];
    scene::mapPoint(q, s.truth, p[0], p[1]);
    const double turn = scene::uniform(-0.01, 0.01);
    const double a = l[0] * std::cos(turn) - l[1] * std::sin(turn);
    const double b = l[0] * std::sin(turn) + l[1] * std::cos(turn);
    l[0] = a;
    l[1] = b;
    l[2] = -(a * q[0] + b * q[1]) + scene::uniform(-0.2, 0.2);
  }
}

// One call as the gateway makes it: a private copy of the records, sorted by the driver.
RansacResult estimate(const scene::Scene& s, std::vector<double>& records, double conf) {
  records = s.u;
  RansacSettings settings;
  settings.thr = kThr;
  settings.conf = conf;
  return ransac({records.data(), s.n, s.evidDist.data(), s.evidAng.data(), s.nr, s.nc, s.winOld,
                 s.win, kTruth.scale},
                settings);
}

// The same scene as point pairs: each record's point and its image, an unrelated point for an
// outlier.
void pointPairs(const scene::Scene& s, std::vector<cv::Point2d>& from,
                std::vector<cv::Point2d>& to) {
  for (unsigned i = 0; i < s.n; ++i) {
    const double* r = record::at(s.u.data(), i) + record::kPoint;
    double q[2];
    scene::mapPoint(q, s.truth, r[0], r[1]);
    if (s.outlier[i]) {
      q[0] = scene::uniform(40, 160);
      q[1] = scene::uniform(40, 160);
    }
    from.emplace_back(r[0], r[1]);
    to.emplace_back(q[0], q[1]);
  }
}

double cornerErrorOf(const cv::Mat& M, const scene::Scene& s) {
  if (M.empty()) return INFINITY;
  const double A[9] = {M.at<double>(0, 0), M.at<double>(1, 0), 0,
                       M.at<double>(0, 1), M.at<double>(1, 1), 0,
                       M.at<double>(0, 2), M.at<double>(1, 2), 1};
  return scene::cornerError(A, s.truth, s.win);
}

void BM_EvidAffine(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  const double conf = state.range(1) ? 1.0 : 0.99;
  std::srand(90);
  scene::Scene s = scene::makeScene(n, 0.3, kTruth);
  if (state.range(2)) addNoise(s);
  std::vector<double> records;

  const RansacResult check = estimate(s, records, conf);
  if (!(scene::cornerError(check.A.data(), s.truth, s.win) < 0.5)) {
    state.SkipWithError("the estimate is not within 0.5 px of the truth");
    return;
  }

  // Without evidence no sample triggers a local optimisation: all 1000 samples are bare.
  scene::Scene dark = s;
  std::fill(dark.evidDist.begin(), dark.evidDist.end(), 0.0);
  const long mallocsBefore = gMallocs;
  gDraws = 0;
  estimate(dark, records, conf);
  const double bareAllocs = static_cast<double>(gMallocs - mallocsBefore);
  const double allocsPerSample =
      static_cast<double>(gMallocsAtLastDraw - gMallocsAtFirstDraw) / (gDraws - 1);

  gEvidenceNs = gFitNs = 0;
  gFits = gSolves = 0;
  gTimeEvidence = true;
  double samples = 0, optimisations = 0;
  const auto ourStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const RansacResult fit = estimate(s, records, conf);
    samples += fit.samples;
    optimisations += fit.optimisations;
  }
  const double ourNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - ourStart).count();
  gTimeEvidence = false;
  const double calls = static_cast<double>(state.iterations());

  std::vector<cv::Point2d> from, to;
  pointPairs(s, from, to);
  // The largest confidence below 1 keeps OpenCV from ending before `iterations` at 70% inliers,
  // as long as that is below about 54; beyond, it runs what its confidence asks for.
  const size_t iterations = static_cast<size_t>(std::lround(samples / calls));
  if (!state.range(1) && iterations > 50) {
    state.SkipWithError("too many samples for OpenCV's confidence to keep up");
    return;
  }
  const double confidence = std::nextafter(1.0, 0.0);
  auto peer = [&] {
    return cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::RANSAC, kThr, iterations,
                                       confidence);
  };
  if (!(cornerErrorOf(peer(), s) < 0.5)) {
    state.SkipWithError("OpenCV's estimate is not within 0.5 px of the truth");
    return;
  }
  const int peerCalls = std::max(10, static_cast<int>(calls));
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < peerCalls; ++k) benchmark::DoNotOptimize(peer());
  const double peerNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      peerCalls;

  state.counters["ms/call"] = ourNs / calls * 1e-6;
  state.counters["samples/call"] = samples / calls;
  state.counters["LO/call"] = optimisations / calls;
  state.counters["evidence_share"] = gEvidenceNs / ourNs;
  state.counters["call/evidence"] = ourNs / gEvidenceNs;
  state.counters["fit_share"] = gFitNs / ourNs;
  state.counters["svd_steps"] = gFits ? gSolves / (2.0 * gFits) : 0.0;
  state.counters["allocs/sample"] = allocsPerSample;
  state.counters["bare_allocs/call"] = bareAllocs;
  state.counters["opencv_ms/call"] = peerNs * 1e-6;
  state.counters["opencv/ours"] = peerNs / (ourNs / calls);
}
BENCHMARK(BM_EvidAffine)
    ->ArgNames({"n", "full", "noise"})
    ->Args({200, 0, 0})
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({200, 0, 1})
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
