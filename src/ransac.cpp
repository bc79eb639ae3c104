/*
 * Searches by repeated sampling for the map that the line evidence scores highest: three records
 * are drawn, a similarity is fitted to their triangle and evidenceScore rates it. Promising
 * samples pass to optimiseLocally, which fits sets of triangles drawn from the records within
 * twice the threshold and hands each fit to refineScored for least-squares refits under a
 * tightening threshold. The distance array d links these steps: it selects the records of the next
 * fit, then is overwritten with that fit's distances. Triangles are drawn by position, so ransac
 * first sets non-finite records aside and sorts the rest by line direction.
 */
#include "ransac.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "algebra.h"
#include "geometry.h"
#include "ransacTools.h"

namespace {

const unsigned kStride = 13;
const uint32_t kMaxSamples = 1000;

void setIdentity(double* A) {
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::copy(I, I + 9, A);
}

void copyMap(double* to, const double* from) { std::copy(from, from + 9, to); }

// iterativeLSq for a map whose score the caller already holds, so it is not computed twice, with
// the records' columns and room for an inlier list of n entries from the caller.
double refineScored(double* A, double scoreOfA, double* d, const double* u, double tLo, double tHi,
                    unsigned k, const double* evidDist, const double* evidAng, const double* winOld,
                    const double* win, double e, unsigned nr, unsigned nc, unsigned n, double* work,
                    bool repair, const double* columns, uint32_t* list) {
  // With tLo = 2, tHi = 4 and k = 2 the step is 2, so the refits use thresholds 4 and then 2.
  const double step = (tHi - tLo) / static_cast<double>(k - 1u);
  double C[9];
  copyMap(C, A);
  // If scoreOfA is not a number, no refit compares greater: A stays as it is and not-a-number is
  // returned.
  double best = scoreOfA;
  double tau = tHi;
  for (unsigned i = 0; i < k; ++i) {
    const unsigned count = getInlierList(list, d, tau, n);
    if (count <= 1) break;
    l2aVeskOrig(C, u, count, list, win, kStride, work);
    // A near-degenerate refit keeps the threshold; the next refit starts from it.
    if (det3(C) < 0.01) continue;
    // d now belongs to C whether or not C wins, so the next inlier list follows the latest refit,
    // not the best one.
    aLineDistSqU(d, C, u, n, win, kStride, work);
    const double sc =
        evidenceScore(C, u, evidDist, evidAng, e, winOld, win, nr, nc, n, kStride, repair, columns);
    if (sc > best) {
      copyMap(A, C);
      best = sc;
    }
    tau -= step;
  }
  return best;
}

// localOptimisation with the records' columns from the caller.
double optimiseLocally(double* A, double* d, const double* u, double t, const double* evidDist,
                       const double* evidAng, const double* winOld, const double* win, double e,
                       unsigned nr, unsigned nc, unsigned n, double* work, bool repair,
                       const double* columns, RandomSource& rng) {
  setIdentity(A);
  // The pool is twice as wide as the driver's inlier test.
  std::vector<uint32_t> pool(n);
  const unsigned q = getInlierList(pool.data(), d, 2 * t, n);
  // A is the identity here; the returned 0 cannot beat the score ransac holds, so ransac does not
  // adopt it.
  if (q <= 3) return 0;
  // One triangle per ten pooled records, rounded up and capped at five: q = 4 gives 1, q = 23
  // gives 3, q = 41 or more gives 5.
  const unsigned m = static_cast<unsigned>(std::min(5.0, std::ceil(q / 10.0)));
  std::vector<uint32_t> triangles(3 * m);
  std::vector<double> fitScratch(triangle2AScratchSize(m));
  std::vector<uint32_t> list(n);
  double best = 0;
  double H[9];
  for (int pass = 0; pass < 5; ++pass) {
    // Positions within the pool, which is in record order and so sorted by line direction.
    getRandTriangle(triangles.data(), q, m, rng);
    // triangle2A indexes u directly, so pool positions must become record indices first.
    for (uint32_t& v : triangles) v = pool[v];
    triangle2A(H, u, triangles.data(), m, kStride, fitScratch.data());
    const double sc =
        evidenceScore(H, u, evidDist, evidAng, e, winOld, win, nr, nc, n, kStride, repair, columns);
    if (sc > best) {
      best = sc;
      copyMap(A, H);
    }
    // Overwriting d is harmless to later passes, because the pool was taken from the incoming
    // distances before the loop.
    aLineDistSqU(d, H, u, n, win, kStride, work);
    const double refined = refineScored(H, sc, d, u, 0.5 * t, t, 2, evidDist, evidAng, winOld, win,
                                        e, nr, nc, n, work, repair, columns, list.data());
    if (refined > best) {
      best = refined;
      copyMap(A, H);
    }
  }
  return best;
}

}  // namespace

double iterativeLSq(double* A, double* d, const double* u, double tLo, double tHi, unsigned k,
                    const double* evidDist, const double* evidAng, const double* winOld,
                    const double* win, double e, unsigned nr, unsigned nc, unsigned n, double* work,
                    bool repair) {
  const double score =
      evidenceScore(A, u, evidDist, evidAng, e, winOld, win, nr, nc, n, kStride, repair);
  std::vector<uint32_t> list(n);
  return refineScored(A, score, d, u, tLo, tHi, k, evidDist, evidAng, winOld, win, e, nr, nc, n,
                      work, repair, nullptr, list.data());
}

double localOptimisation(double* A, double* d, const double* u, double t, const double* evidDist,
                         const double* evidAng, const double* winOld, const double* win, double e,
                         unsigned nr, unsigned nc, unsigned n, double* work, bool repair,
                         RandomSource* rng) {
  std::vector<double> columns(4 * static_cast<size_t>(n));
  // The columns are indexed by record, so u must keep its order while they are in use.
  recordColumns(columns.data(), u, n, kStride);
  RandomSource processWide;
  return optimiseLocally(A, d, u, t, evidDist, evidAng, winOld, win, e, nr, nc, n, work, repair,
                         columns.data(), rng ? *rng : processWide);
}

void ransac(double* A, bool* inliers, double* d, double* score, double* u, const double* evidDist,
            const double* evidAng, const double* winOld, const double* win, double thr, double conf,
            double expScaleChange, bool verbose, unsigned nr, unsigned nc, unsigned n, bool repair,
            RandomSource* rng) {
  setIdentity(A);
  *score = 0;
  // From here on n counts only the finite records, which now come first.
  const unsigned finite = setAsideNotFinite(u, n, kStride);
  // Both tails are filled before n shrinks, while it still gives the full length of the arrays.
  std::fill(inliers + finite, inliers + n, false);
  std::fill(d + finite, d + n, std::numeric_limits<double>::quiet_NaN());
  n = finite;
  if (n == 0) return;
  std::fill(inliers, inliers + n, false);
  std::fill(d, d + n, 1e16);
  if (n == 1) return;

  // Every buffer is taken once: no sample allocates.
  std::vector<double> loD(n);
  std::vector<double> work(24 * static_cast<size_t>(n));
  std::vector<double> fitScratch(triangle2AScratchSize(1));
  // The line distances are squared, so the threshold is squared to match.
  const double t = thr * thr;
  // getRandTriangle steps about a third of the array between corners, so in sorted order the three
  // lines tend to differ clearly in direction.
  std::qsort(u, n, kStride * sizeof(double), compareAngle);
  std::vector<double> columns(4 *
                              static_cast<size_t>(n));  // of the sorted records, for every score
  // Must follow the sort, or the columns would describe other records than u does at the same
  // index.
  recordColumns(columns.data(), u, n, kStride);

  RandomSource processWide;
  RandomSource& draws = rng ? *rng : processWide;
  const double e = expScaleChange;
  unsigned inlierCount = 0;
  double trigger = 0;
  uint32_t limit = kMaxSamples;
  uint32_t s = 0;
  uint32_t triangle[3];
  double H[9];
  do {
    // Counted before the determinant test, so rejected samples also use up the limit and the loop
    // ends even if every one is degenerate.
    ++s;
    if (verbose && s % 100 == 0) std::printf("Sample #%u...\n", s);
    getRandTriangle(triangle, n, 1, draws);
    triangle2A(H, u, triangle, 1, kStride, fitScratch.data());
    // A determinant that is not a number passes; its score is not a number and is never kept.
    if (det3(H) < 0.01) continue;
    const double sc = evidenceScore(H, u, evidDist, evidAng, e, winOld, win, nr, nc, n, kStride,
                                    repair, columns.data());
    bool improved = false;
    if (sc > *score) {
      *score = sc;
      copyMap(A, H);
      aLineDistSqU(d, H, u, n, win, kStride, work.data());
      inlierCount = getInliers(inliers, d, t, n);
      improved = true;
    }
    // The trigger is the sample's own score, not the optimised one. If a sample of 0.4 was raised
    // to 0.7, a later 0.5 still enters, being above 0.4 and above half of 0.7, though it is no new
    // best.
    if (sc > trigger && sc > 0.5 * *score) {
      if (verbose) std::printf("%.2f: Going into LO!\n", sc);
      if (improved)
        std::copy(d, d + n, loD.begin());
      else
        aLineDistSqU(loD.data(), H, u, n, win, kStride, work.data());
      // Works on loD and H because both are overwritten; d, inliers and A must keep describing the
      // best map if nothing better comes back.
      const double lo = optimiseLocally(H, loD.data(), u, t, evidDist, evidAng, winOld, win, e, nr,
                                        nc, n, work.data(), repair, columns.data(), draws);
      trigger = sc;
      if (lo > *score) {
        *score = lo;
        copyMap(A, H);
        aLineDistSqU(d, H, u, n, win, kStride, work.data());
        inlierCount = getInliers(inliers, d, t, n);
        if (verbose) std::printf("LO helped - from %.2f to %.2f.\n", sc, lo);
        improved = true;
      }
    }
    if (improved) {
      // For n = 100, 50 inliers and conf = 0.95, an all-inlier triangle has probability about
      // 0.121, giving a limit of 24. The floor of 3 keeps that probability above zero. A better
      // score can come with fewer inliers, so the limit may also rise.
      limit = std::min(nSamples(n, std::max(inlierCount, 3u), 3, conf), kMaxSamples);
      if (verbose)
        std::printf("New maximum (%.2f) from sample #%u, %u inliers, end is coming at #%u.\n",
                    *score, s, inlierCount, limit);
    }
  } while (s < limit);
  if (verbose) {
    std::printf("Line-evid RANSAC found evidence %.2f in %u samples. Scale change is %.2f.\n",
                *score, s, getScaleChange(A));
    std::fflush(stdout);
  }
}
