#include "ransac.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "lineFit/lineFit.h"
#include "matrix3.h"
#include "ransacTools.h"

namespace tracker::detail {

namespace {

const uint32_t kMaxSamples = 1000;

void setIdentity(double* A) {
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy(I, I + 9, A);
}

void copyMap(double* to, const double* from) { std::copy(from, from + 9, to); }

// How hypotheses on one set of records are rated and their inliers found: the problem, whether
// evidence is repaired, the records' columns (null: worked out at every score) and their lines
// (recordLines).
struct Scoring {
  const LineProblem& problem;
  bool repair;
  const double* columns;
  const double* lines;

  double operator()(const double* A) const { return evidenceScore(A, problem, repair, columns); }
  // The squared distances of the records under A into d; work holds 7n doubles.
  void distances(double* d, const double* A, double* work) const {
    hypothesisDistances(d, A, lines, problem.n, problem.win, work);
  }
};

// iterativeLSq for a map whose score the caller already holds, so it is not computed twice, with
// room for two inlier lists of n entries each from the caller. Without lastDistances the last
// refit's distances are left out (d then holds those of the refit before), for a caller that
// reads d no more.
double refineScored(double* A, double scoreOfA, double* d, double tLo, double tHi, unsigned k,
                    const Scoring& score, double* work, uint32_t* lists, bool lastDistances) {
  const LineProblem& p = score.problem;
  const double step = (tHi - tLo) / static_cast<double>(k - 1u);
  double C[9];
  copyMap(C, A);
  double best = scoreOfA;
  double tau = tHi;
  uint32_t* list = lists;
  uint32_t* last = lists + p.n;  // the list of the refit before
  unsigned lastCount = 0;
  bool settled = false;
  for (unsigned i = 0; i < k; ++i) {
    const unsigned count = getInlierList(list, d, tau, p.n);
    if (count <= 1) break;
    // A refit of the records the last one settled on would end where it starts (within 1e-12 of
    // the map's size), with the determinant, distances and score it already has: only the
    // threshold moves as it would.
    if (settled && count == lastCount && std::equal(list, list + count, last)) {
      if (!(det3(C) < 0.01)) tau -= step;
      continue;
    }
    settled = l2aVeskOrig(C, p.records, count, list, p.win, work);
    std::swap(list, last);
    lastCount = count;
    // A near-degenerate refit keeps the threshold; the next refit starts from it.
    if (det3(C) < 0.01) continue;
    if (lastDistances || i + 1 < k) score.distances(d, C, work);
    const double sc = score(C);
    if (sc > best) {
      copyMap(A, C);
      best = sc;
    }
    tau -= step;
  }
  return best;
}

// localOptimisation with the scoring and the draws from the caller.
double optimiseLocally(double* A, double* d, double t, const Scoring& score, double* work,
                       RandomSource& rng) {
  const LineProblem& p = score.problem;
  const unsigned n = p.n;
  setIdentity(A);
  // The pool is twice as wide as the driver's inlier test.
  std::vector<uint32_t> pool(n);
  const unsigned q = getInlierList(pool.data(), d, 2 * t, n);
  if (q <= 3) return 0;
  const unsigned m = static_cast<unsigned>(std::min(5.0, std::ceil(q / 10.0)));
  std::vector<uint32_t> triangles(3 * m);
  std::vector<double> fitScratch(triangle2AScratchSize(m));
  std::vector<uint32_t> lists(2 * static_cast<size_t>(n));
  double best = 0;
  double H[9];
  for (int pass = 0; pass < 5; ++pass) {
    // Positions within the pool, which is in record order and so sorted by line direction.
    getRandTriangle(triangles.data(), q, m, rng);
    for (uint32_t& v : triangles) v = pool[v];
    triangle2A(H, p.records, triangles.data(), m, fitScratch.data());
    const double sc = score(H);
    if (sc > best) {
      best = sc;
      copyMap(A, H);
    }
    score.distances(d, H, work);
    // d is worked out afresh at the next pass.
    const double refined = refineScored(H, sc, d, 0.5 * t, t, 2, score, work, lists.data(), false);
    if (refined > best) {
      best = refined;
      copyMap(A, H);
    }
  }
  return best;
}

}  // namespace

double iterativeLSq(double* A, double* d, const LineProblem& problem, double tLo, double tHi,
                    unsigned k, const RansacSettings& settings, double* work) {
  std::vector<double> lines(8 * static_cast<size_t>(problem.n));
  recordLines(lines.data(), problem.records, problem.n);
  const Scoring score{problem, settings.repair, nullptr, lines.data()};
  std::vector<uint32_t> lists(2 * static_cast<size_t>(problem.n));
  return refineScored(A, score(A), d, tLo, tHi, k, score, work, lists.data(), true);
}

double localOptimisation(double* A, double* d, const LineProblem& problem, double t,
                         const RansacSettings& settings, double* work) {
  std::vector<double> columns(4 * static_cast<size_t>(problem.n));
  recordColumns(columns.data(), problem.records, problem.n);
  RandomSource processWide;
  std::vector<double> lines(8 * static_cast<size_t>(problem.n));
  recordLines(lines.data(), problem.records, problem.n);
  return optimiseLocally(A, d, t, Scoring{problem, settings.repair, columns.data(), lines.data()},
                         work, settings.rng ? *settings.rng : processWide);
}

RansacResult ransac(const LineProblem& problem, const RansacSettings& settings) {
  RansacResult result;
  double* A = result.A.data();
  setIdentity(A);
  const unsigned all = problem.n;
  double* u = problem.records;
  // From here on the problem holds only the finite records, which now come first.
  LineProblem p = problem;
  p.n = setAsideNotFinite(u, all);
  const unsigned n = p.n;
  result.distances.assign(all, std::numeric_limits<double>::quiet_NaN());
  result.inliers.assign(all, false);
  if (n == 0) return result;
  double* d = result.distances.data();
  std::fill(d, d + n, 1e16);
  if (n == 1) return result;

  // Every buffer is taken once: no sample allocates.
  std::unique_ptr<bool[]> inliers(new bool[n]());
  std::vector<double> loD(n);
  std::vector<double> work(24 * static_cast<size_t>(n));
  std::vector<double> fitScratch(triangle2AScratchSize(1));
  const double t = settings.thr * settings.thr;
  sortByAngle(u, n);
  std::vector<double> columns(4 *
                              static_cast<size_t>(n));  // of the sorted records, for every score
  recordColumns(columns.data(), u, n);
  std::vector<double> lines(8 * static_cast<size_t>(n));
  recordLines(lines.data(), u, n);
  const Scoring score{p, settings.repair, columns.data(), lines.data()};

  RandomSource processWide;
  RandomSource& draws = settings.rng ? *settings.rng : processWide;
  const bool verbose = settings.verbose;
  double& best = result.score;
  unsigned inlierCount = 0;
  double trigger = 0;
  uint32_t limit = kMaxSamples;
  uint32_t s = 0;
  uint32_t triangle[3];
  double H[9];
  do {
    ++s;
    if (verbose && s % 100 == 0) std::printf("Sample #%u...\n", s);
    getRandTriangle(triangle, n, 1, draws);
    triangle2A(H, u, triangle, 1, fitScratch.data());
    // A determinant that is not a number passes; its score is not a number and is never kept.
    if (det3(H) < 0.01) continue;
    const double sc = score(H);
    bool improved = false;
    if (sc > best) {
      best = sc;
      copyMap(A, H);
      score.distances(d, H, work.data());
      inlierCount = getInliers(inliers.get(), d, t, n);
      improved = true;
    }
    if (sc > trigger && sc > 0.5 * best) {
      if (verbose) std::printf("%.2f: Going into LO!\n", sc);
      ++result.optimisations;
      if (improved)
        std::copy(d, d + n, loD.begin());
      else
        score.distances(loD.data(), H, work.data());
      const double lo = optimiseLocally(H, loD.data(), t, score, work.data(), draws);
      trigger = sc;
      if (lo > best) {
        best = lo;
        copyMap(A, H);
        score.distances(d, H, work.data());
        inlierCount = getInliers(inliers.get(), d, t, n);
        if (verbose) std::printf("LO helped - from %.2f to %.2f.\n", sc, lo);
        improved = true;
      }
    }
    if (improved) {
      limit = std::min(nSamples(n, std::max(inlierCount, 3u), 3, settings.conf), kMaxSamples);
      if (verbose)
        std::printf("New maximum (%.2f) from sample #%u, %u inliers, end is coming at #%u.\n", best,
                    s, inlierCount, limit);
    }
  } while (s < limit);
  result.samples = s;
  std::copy(inliers.get(), inliers.get() + n, result.inliers.begin());
  if (verbose) {
    std::printf("Line-evid RANSAC found evidence %.2f in %u samples. Scale change is %.2f.\n", best,
                s, getScaleChange(A));
    std::fflush(stdout);
  }
  return result;
}

}  // namespace tracker::detail
