// The estimator's innermost measures: the evidence score and the record distances over 100 and
// 1000 records, and the lineGaps module through our host layer against the same measure written
// as vectorised Octave code.
//
// Run: make bench, or build/tracker_bench --benchmark_filter='EvidenceScore|ALineDistSqU|LineGaps'
// The Octave peer needs octave-cli on the PATH; it runs bench/lineGaps_peer.m once per size in a
// subprocess (outside the timed loop) with the build's Octave modules on its path, and its
// per-call times come back as counters beside the host-layer time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "geometry.h"
#include "octave_peer.h"
#include "ransacTools.h"
#include "testing.h"

using namespace tracker::detail;

// Counts every allocation of the process, so a case can show that it makes none.
namespace {
std::atomic<long> gAllocations{0};
}

// Kept out of line: inlined into a caller, GCC takes the pair for a mismatched allocation.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Vec = std::vector<double>;

const double kPi = 3.141592653589793;
const double kWin[8] = {1, 2, 30, 1, 31, 25, 2, 27};

double uniform(double lo, double hi) { return lo + (hi - lo) * std::rand() / RAND_MAX; }

// A similarity with scale 1.2, turn 0.3 and a shift.
Vec similarity(double scale = 1.2) {
  const double c = scale * std::cos(0.3), s = scale * std::sin(0.3);
  return {c, s, 0, -s, c, 0, 5, -3, 1};
}

// Runs the timed loop; returns the wall time per iteration in nanoseconds.
template <class Body>
double timedLoop(benchmark::State& state, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(state.iterations());
}

// Records whose second lines are the images of their first lines under A.
Vec recordsUnder(const Vec& A, unsigned n) {
  Vec u(record::kSize * n);
  for (unsigned i = 0; i < n; ++i) {
    double* r = record::at(u.data(), i);
    double* l1 = r + record::kFirstLine;
    const double a = uniform(-kPi, kPi);
    l1[0] = std::cos(a);
    l1[1] = std::sin(a);
    l1[2] = uniform(-20, 20);
    aTInvMultiply(r + record::kSecondLine, A.data(), l1, 1);
    normLines(r + record::kSecondLine, 1);
    r[record::kIndex] = i + 1;
  }
  return u;
}

void BM_ALineDistSqU(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  const bool scratchGiven = state.range(1) != 0;
  std::srand(71);
  const Vec A = similarity();
  const Vec u = recordsUnder(A, n);
  Vec d(n), scratch(13 * n);  // the scratch aLineDistSqU documents
  double* buffer = scratchGiven ? scratch.data() : nullptr;
  aLineDistSqU(d.data(), A.data(), u.data(), n, kWin, record::kSize, buffer);
  for (double v : d) {
    if (!(std::fabs(v) < 1e-12)) {
      state.SkipWithError("the images of lines are not at distance 0");
      return;
    }
  }
  const long before = gAllocations;
  aLineDistSqU(d.data(), A.data(), u.data(), n, kWin, record::kSize, buffer);
  const long allocations = gAllocations - before;
  if (scratchGiven && allocations != 0) {
    state.SkipWithError("allocated with a scratch buffer");
    return;
  }
  const double ns = timedLoop(state, [&] {
    aLineDistSqU(d.data(), A.data(), u.data(), n, kWin, record::kSize, buffer);
    benchmark::DoNotOptimize(d.data());
    benchmark::ClobberMemory();
  });
  state.counters["allocs/call"] = static_cast<double>(allocations);
  state.counters["ns/record"] = ns / n;
}
BENCHMARK(BM_ALineDistSqU)->ArgNames({"n", "scratch"})->ArgsProduct({{100, 1000}, {1, 0}});

// Nearest pixel as the score reads it, for building images it must read back.
unsigned pixel(double v, unsigned size) {
  const double c = v < size ? v : size;
  return c > 1 ? static_cast<unsigned>((c - 1) + 0.5) : 0;
}

void BM_EvidenceScore(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0)), nr = 120, nc = 160;
  std::srand(72);
  const Vec A = similarity(1.0);
  // Every record's point lands on a pixel of its own, whose edge direction is the record's line
  // direction turned by A and whose evidence is 1; the old window is the carried window. The
  // score is then exactly 1.
  Vec u(record::kSize * n), dist(nr * nc, 0.0), ang(nr * nc, 0.0);
  std::vector<bool> used(nr * nc, false);
  for (unsigned i = 0; i < n;) {
    double* r = record::at(u.data(), i) + record::kFirstLine;
    double* p = record::at(u.data(), i) + record::kPoint;
    const double a = uniform(-kPi, kPi);
    r[0] = std::cos(a);
    r[1] = std::sin(a);
    p[0] = uniform(10, 120);
    p[1] = uniform(10, 90);
    p[2] = 1;
    double q[3];
    aMultiply(q, A.data(), p, 1);
    const unsigned j = pixel(q[0] / q[2], nc) * nr + pixel(q[1] / q[2], nr);
    if (used[j]) continue;
    used[j] = true;
    dist[j] = 1;
    ang[j] = std::atan2(r[1], r[0]) + 0.3;
    ++i;
  }
  double winOld[8];
  for (int k = 0; k < 4; ++k) {
    const double x = kWin[2 * k], y = kWin[2 * k + 1];
    winOld[2 * k] = A[0] * x + A[3] * y + A[6];
    winOld[2 * k + 1] = A[1] * x + A[4] * y + A[7];
  }
  // The columns of the records, once per search as the driver computes them.
  Vec columns(4 * n);
  recordColumns(columns.data(), u.data(), n);
  const LineProblem problem{u.data(), n, dist.data(), ang.data(), nr, nc, winOld, kWin, 1.0};
  auto score = [&] { return evidenceScore(A.data(), problem, false, columns.data()); };
  if (!(std::fabs(score() - 1) < 1e-9)) {
    state.SkipWithError("the score of an exact map is not 1");
    return;
  }
  const double ns = timedLoop(state, [&] { benchmark::DoNotOptimize(score()); });
  state.counters["ns/record"] = ns / n;
}
BENCHMARK(BM_EvidenceScore)->ArgName("n")->Arg(100)->Arg(1000);

struct Peer {
  double vectorisedNs = NAN, moduleNs = NAN, agree = NAN;
  std::string error;
};

// Runs the Octave peer once per size and keeps what it printed.
const Peer& octavePeer(unsigned n) {
  static std::map<unsigned, Peer> peers;
  auto found = peers.find(n);
  if (found != peers.end()) return found->second;
  Peer& peer = peers[n];
  const OctaveRun run = runOctavePeer("lineGaps_peer(" + std::to_string(n) + ")");
  const auto figure = [&](const char* name) {
    const auto f = run.figures.find(name);
    return f == run.figures.end() ? NAN : f->second;
  };
  peer.vectorisedNs = figure("vectorised_ns");
  peer.moduleNs = figure("module_ns");
  peer.agree = figure("agree");
  if (!run.ok || std::isnan(peer.vectorisedNs)) peer.error = "the Octave peer failed";
  return peer;
}

void BM_LineGaps(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  std::srand(73);
  const Vec A = similarity();
  Vec l1, l2;
  for (unsigned i = 0; i < n; ++i) {
    const double a = uniform(-kPi, kPi), b = a + uniform(-0.1, 0.1);
    l1.insert(l1.end(), {std::cos(a), std::sin(a), uniform(-20, 20)});
    l2.insert(l2.end(), {std::cos(b), std::sin(b), uniform(-20, 20)});
  }
  Vec want(n);
  aLineDistSq(want.data(), A.data(), l1.data(), l2.data(), n, kWin, nullptr);
  static const host::Module module("lineGaps");
  const host::Array mA = host::matrix(3, 3, A), m1 = host::matrix(3, n, l1),
                    m2 = host::matrix(3, n, l2), win = host::matrix(2, 4, Vec(kWin, kWin + 8));
  const std::vector<const mxArray*> in = {mA.get(), m1.get(), m2.get(), win.get()};
  const host::Result check = module.call(in, 1);
  if (check.failed || host::values(check.outputs[0].get()) != want) {
    state.SkipWithError("lineGaps does not return the library's distances");
    return;
  }
  const Peer& peer = octavePeer(n);
  if (!peer.error.empty()) {
    state.SkipWithError(peer.error.c_str());
    return;
  }
  if (!(peer.agree >= 0.99)) {
    state.SkipWithError("the Octave module is missing or the vectorised measure disagrees with it");
    return;
  }
  const double hostNs = timedLoop(state, [&] { benchmark::DoNotOptimize(module.call(in, 1)); });
  state.counters["octave_vectorised_ns"] = peer.vectorisedNs;
  state.counters["octave_module_ns"] = peer.moduleNs;
  state.counters["octave_agree"] = peer.agree;
  state.counters["vectorised/host"] = peer.vectorisedNs / hostNs;
  state.counters["vectorised/module"] = peer.vectorisedNs / peer.moduleNs;
  state.counters["ns/record"] = hostNs / n;
}
BENCHMARK(BM_LineGaps)->ArgName("n")->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
