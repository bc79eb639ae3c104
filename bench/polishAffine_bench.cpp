// polishAffine with 500 points on a 640 x 480 field, against what a user would otherwise do:
// Octave's fminsearch minimising the same cost written in Octave (bench/polishAffine_peer.m).
// The peer runs once, through octave-cli in a subprocess, and reports its own per-call time;
// both figures and their ratio come out of one run:
//   build/tracker_bench --benchmark_filter=PolishAffine
// The subprocess gets one BLAS thread, as our side has one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "asa047.h"
#include "octave_peer.h"
#include "polish.h"
#include "testing.h"

using namespace tracker::detail;

namespace {

constexpr unsigned kRows = 480, kCols = 640, kPoints = 500;

// Column-major similarity (a, b, 0, -b, a, 0, tx, ty, 1).
void similarity(double a, double b, double tx, double ty, double* M) {
  const double m[9] = {a, b, 0, -b, a, 0, tx, ty, 1};
  for (int i = 0; i < 9; ++i) M[i] = m[i];
}

// The problem of polishAffine_peer.m, built from the same formulas: a ridge of weight along an
// ellipse of the first frame, its points carried by a known similarity into the second frame,
// and a start some pixels off.
struct Problem {
  std::vector<double> W, u, p;
  double A0[9];
};

const Problem& problem() {
  static const Problem pb = [] {
    Problem q;
    q.W.resize(kRows * kCols);
    for (unsigned c = 1; c <= kCols; ++c)
      for (unsigned r = 1; r <= kRows; ++r) {
        const double dx = (c - 320.0) / 200, dy = (r - 240.0) / 150;
        const double off = (std::sqrt(dx * dx + dy * dy) - 1) / 0.02;
        q.W[(r - 1) + (c - 1) * kRows] = std::exp(-off * off / 2);
      }
    double T[9];
    similarity(1.02 * std::cos(0.05), 1.02 * std::sin(0.05), 6, -4, T);
    for (unsigned k = 0; k < kPoints; ++k) {
      const double t = 2 * M_PI * k / kPoints;
      const double x = 320 + 200 * std::cos(t), y = 240 + 150 * std::sin(t);
      q.p.insert(q.p.end(), {x, y});
      q.u.insert(q.u.end(), {T[0] * x + T[3] * y + T[6], T[1] * x + T[4] * y + T[7]});
    }
    similarity(1.01 * std::cos(0.06), 1.01 * std::sin(0.06), 8, -5.5, q.A0);
    return q;
  }();
  return pb;
}

// Mean distance in pixels between A·p and u over the points.
double pixelError(const double* A, const Problem& pb) {
  double sum = 0;
  for (unsigned k = 0; k < kPoints; ++k) {
    const double x = pb.p[2 * k], y = pb.p[2 * k + 1];
    sum += std::hypot(A[0] * x + A[3] * y + A[6] - pb.u[2 * k],
                      A[1] * x + A[4] * y + A[7] - pb.u[2 * k + 1]);
  }
  return sum / kPoints;
}

// Cost evaluations of refineA on the problem: the same search with a counting objective, checked
// against refineA's own answer so that the count belongs to that very run.
int refineEvaluations(const Problem& pb, bool* same) {
  RefineContext context{pb.W.data(), pb.u.data(), kRows, kCols, kPoints};
  double start[4] = {pb.A0[0], pb.A0[1], pb.A0[6], pb.A0[7]};
  const double step[4] = {0.1, 0.1, 1.0, 1.0};
  double best[4], value;
  int evals = 0, restarts, fault;
  nelmin(refineFitError, 4, start, best, &value, 1e-5, step, 10, 1000, &evals, &restarts, &fault,
         &context);
  double A[9], score;
  for (int i = 0; i < 9; ++i) A[i] = pb.A0[i];
  refineA(A, &score, pb.u.data(), pb.W.data(), kRows, kCols, kPoints);
  *same = A[0] == best[0] && A[1] == best[1] && A[6] == best[2] && A[7] == best[3];
  return evals;
}

// "name value" lines printed by one run of the peer script.
struct Peer {
  std::map<std::string, double> figures;
  std::string failure;
};

const Peer& peer() {
  static const Peer result = [] {
    Peer r;
    const OctaveRun run = runOctavePeer("polishAffine_peer");
    r.figures = run.figures;
    if (!run.ok || !r.figures.count("fminsearch_seconds")) r.failure = "peer failed: " + run.output;
    return r;
  }();
  return result;
}

void BM_PolishAffine(benchmark::State& state) {
  const Problem& pb = problem();
  const host::Module module("polishAffine");
  const host::Array A = host::matrix(3, 3, std::vector<double>(pb.A0, pb.A0 + 9));
  const host::Array u = host::matrix(2, kPoints, pb.u);
  const host::Array W = host::matrix(kRows, kCols, pb.W);

  host::Result check = module.call({&A, &u, &W}, 2);
  if (check.failed) return state.SkipWithError(check.error.c_str());
  const std::vector<double> refined = host::values(check.outputs[0].get());
  const double score = host::values(check.outputs[1].get())[0];
  const double error = pixelError(refined.data(), pb);
  bool same = false;
  const int evals = refineEvaluations(pb, &same);
  if (!(score > 0.95) || !(error < 2.0) || !same)
    return state.SkipWithError("polishAffine gave a wrong result");

  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    host::Result r = module.call({&A, &u, &W}, 2);
    benchmark::DoNotOptimize(r.outputs[0].get());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() /
      state.iterations();

  state.counters["evals"] = evals;
  state.counters["ns/point/eval"] = seconds * 1e9 / (evals * double{kPoints});
  state.counters["score"] = score;
  state.counters["pixel_error"] = error;
  const Peer& octave = peer();
  if (octave.failure.empty()) {
    state.counters["fminsearch_ratio"] = octave.figures.at("fminsearch_seconds") / seconds;
    state.counters["fminsearch_evals"] = octave.figures.at("fminsearch_evals");
  }
}
BENCHMARK(BM_PolishAffine)->Unit(benchmark::kMicrosecond);

// The peer's own per-call timings, as reported by Octave.
void reportPeer(benchmark::State& state, const char* prefix) {
  const Peer& octave = peer();
  if (!octave.failure.empty()) return state.SkipWithError(octave.failure.c_str());
  const std::string key = prefix;
  if (!octave.figures.count(key + "_seconds"))
    return state.SkipWithError("the peer did not report these figures");
  const double error = octave.figures.at(key + "_pixel_error");
  if (!(error < 2.0)) return state.SkipWithError("the peer gave a wrong result");
  for (auto _ : state) state.SetIterationTime(octave.figures.at(key + "_seconds"));
  if (octave.figures.count(key + "_evals"))
    state.counters["evals"] = octave.figures.at(key + "_evals");
  state.counters["score"] = octave.figures.at(key + "_score");
  state.counters["pixel_error"] = error;
}

void BM_PolishAffine_OctaveFminsearch(benchmark::State& state) { reportPeer(state, "fminsearch"); }
BENCHMARK(BM_PolishAffine_OctaveFminsearch)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

// polishAffine.mex called from Octave, for the cost of the host's own call.
void BM_PolishAffine_OctaveModule(benchmark::State& state) { reportPeer(state, "module"); }
BENCHMARK(BM_PolishAffine_OctaveModule)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
