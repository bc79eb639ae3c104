#include "ransacTools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "geometry.h"
#include "intersection.h"
#include "leastSquares.h"
#include "matrix3.h"
#include "scratch.h"
#include "simd.h"

namespace tracker::detail {

namespace {

const double kPi = 3.141592653589793;
const uint32_t kMaxSamples = 4000000000u;

// The direction of the first line's normal reduced to [0, pi).
double angleKey(const double* r) {
  const double theta = std::atan2(r[record::kFirstLine + 1], r[record::kFirstLine]);
  return theta - std::floor(theta / kPi) * kPi;
}

// -1, 0 or 1 as key a sorts before, with or after key b; not-a-number after every number.
int compareKeys(double ka, double kb) {
  if (ka > kb) return 1;
  if (ka < kb) return -1;
  return static_cast<int>(std::isnan(ka)) - static_cast<int>(std::isnan(kb));
}

// Twice the signed area of the triangle (a, b, c).
double turn(point a, point b, point c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// 1 or -1, the orientation of a quadrilateral every corner of which turns the same way by more
// than a sliver; 0 for any other (not convex, nearly degenerate, not finite).
int convexOrientation(const point* q) {
  int sign = 0;
  for (int c = 0; c < 4; ++c) {
    const point a = q[c], b = q[(c + 1) % 4], d = q[(c + 2) % 4];
    const double t = turn(a, b, d);
    const double ex = b.x - a.x, ey = b.y - a.y, fx = d.x - b.x, fy = d.y - b.y;
    if (!(t * t > 1e-12 * ((ex * ex + ey * ey) * (fx * fx + fy * fy)))) return 0;
    const int s = t > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return 0;
    sign = s;
  }
  return sign;
}

// Area of the intersection of two convex quadrilaterals of the same orientation: q clipped by
// each edge of p in turn, which leaves at most eight corners.
double convexIntersection(const point* p, const point* q, int sign) {
  point buffers[2][8];
  point* from = buffers[0];
  point* to = buffers[1];
  int n = 4;
  for (int c = 0; c < 4; ++c) from[c] = q[c];
  for (int e = 0; e < 4 && n > 0; ++e) {
    const point a = p[e], b = p[(e + 1) % 4];
    double t[8];
    for (int i = 0; i < n; ++i) t[i] = sign * turn(a, b, from[i]);
    int m = 0;
    for (int i = 0, prev = n - 1; i < n; prev = i++) {
      if ((t[prev] >= 0) != (t[i] >= 0)) {
        const double f = t[prev] / (t[prev] - t[i]);
        to[m++] = {from[prev].x + f * (from[i].x - from[prev].x),
                   from[prev].y + f * (from[i].y - from[prev].y)};
      }
      if (t[i] >= 0) to[m++] = from[i];
    }
    n = m;
    std::swap(from, to);
  }
  double twice = 0;
  for (int i = 0, prev = n - 1; i < n; prev = i++)
    twice += from[prev].x * from[i].y - from[i].x * from[prev].y;
  return sign * twice / 2;
}

// The overlap term of two windows: 1.5 o + 0.25 for their intersection over union o, at most 1.
double overlapTerm(const point* w1, const point* w2) {
  const double r1 = rectangleArea(w1), r2 = rectangleArea(w2);
  // Most hypotheses overlap the old window by half or more, where the term is 1. For convex
  // windows a clipped polygon tells so at a fraction of the cost of the exact-decision area,
  // whose grid is finer than the margin.
  const int sign = convexOrientation(w1);
  if (sign != 0 && convexOrientation(w2) == sign) {
    const double inter = convexIntersection(w1, w2, sign);
    if (inter / (r1 + r2 - inter) >= 0.5 + 1e-6) return 1;
  }
  const double inter = intersectionArea(4, w1, 4, w2);
  const double o = inter / (r1 + r2 - inter);
  const double v = 1.5 * o + 0.25;
  return v < 1 ? v : 1;
}

}  // namespace

int compareAngle(const void* a, const void* b) {
  return compareKeys(angleKey(static_cast<const double*>(a)),
                     angleKey(static_cast<const double*>(b)));
}

void sortByAngle(double* u, unsigned n) {
  // Each key worked out once, not at every comparison.
  std::vector<double> keys(n);
  for (unsigned i = 0; i < n; ++i) keys[i] = angleKey(record::at(u, i));
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&keys](uint32_t a, uint32_t b) { return compareKeys(keys[a], keys[b]) < 0; });
  std::vector<double> sorted(record::kSize * static_cast<size_t>(n));
  for (unsigned k = 0; k < n; ++k)
    std::copy(record::at(u, order[k]), record::at(u, order[k]) + record::kSize,
              record::at(sorted.data(), k));
  std::copy(sorted.begin(), sorted.end(), u);
}

unsigned getInliers(bool* inliers, const double* d, double thr, unsigned n) {
  unsigned count = 0;
  for (unsigned i = 0; i < n; ++i) {
    inliers[i] = d[i] <= thr;
    count += inliers[i];
  }
  return count;
}

unsigned getInlierList(uint32_t* list, const double* d, double thr, unsigned n) {
  unsigned count = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (d[i] <= thr) list[count++] = i;
  }
  return count;
}

unsigned setAsideNotFinite(double* u, unsigned n) {
  std::vector<double> aside;
  unsigned kept = 0;
  for (unsigned i = 0; i < n; ++i) {
    const double* r = record::at(u, i);
    if (std::all_of(r, r + record::kCarried, [](double v) { return std::isfinite(v); })) {
      // The record moves forward over ones already set aside: the two never overlap.
      if (kept != i) std::copy(r, r + record::kSize, record::at(u, kept));
      ++kept;
    } else {
      aside.insert(aside.end(), r, r + record::kSize);
    }
  }
  std::copy(aside.begin(), aside.end(), record::at(u, kept));
  return kept;
}

void getRandTriangle(uint32_t* triangles, unsigned N, unsigned count, RandomSource& rng) {
  const double sigma = N / 12.0, mu = N / 3.0;
  const double lo = 0.2 * N, hi = 0.45 * N;
  for (unsigned t = 0; t < count; ++t) {
    uint32_t* tri = triangles + 3 * static_cast<size_t>(t);
    tri[0] = static_cast<unsigned>(rng.next()) % N;
    for (int c = 1; c < 3; ++c) {
      double v = mu + sigma * randNorm(rng);
      if (!(v > lo)) v = lo;
      if (!(v < hi)) v = hi;
      tri[c] = (tri[c - 1] + static_cast<uint32_t>(std::round(v))) % N;
    }
  }
}

std::size_t triangle2AScratchSize(unsigned m) {
  const uint32_t E = 6 * m;
  return 5 * static_cast<size_t>(E) + lsqPInvScratchSize(E, 4);
}

uint32_t triangle2A(double* A, const double* u, const uint32_t* triangles, unsigned m,
                    double* scratch) {
  std::vector<double> own;
  scratch = scratchOr(scratch, own, triangle2AScratchSize(m));
  const size_t E = 6 * static_cast<size_t>(m);
  double* Mt = scratch;  // one row of coefficients per parameter
  double* r = Mt + 4 * E;
  for (size_t t = 0; t < m; ++t) {
    const uint32_t* tri = triangles + 3 * t;
    for (int e = 0; e < 3; ++e) {
      const uint32_t i = tri[e], j = tri[(e + 1) % 3];
      double P[3], Q[3];
      crossU(P, u, i, j, 0, record::kSize);
      crossU(Q, u, i, j, 1, record::kSize);
      const double px = P[0] / P[2], py = P[1] / P[2];
      const size_t row = 6 * t + 2 * e;
      Mt[row] = px;
      Mt[E + row] = -py;
      Mt[2 * E + row] = 100;
      Mt[3 * E + row] = 0;
      r[row] = Q[0] / Q[2];
      Mt[row + 1] = py;
      Mt[E + row + 1] = px;
      Mt[2 * E + row + 1] = 0;
      Mt[3 * E + row + 1] = 100;
      r[row + 1] = Q[1] / Q[2];
    }
  }
  double p[4];
  const uint32_t status = lsqPInv(p, Mt, r, static_cast<uint32_t>(E), 4, r + E);
  const double H[9] = {p[0], p[1], 0, -p[1], p[0], 0, 100 * p[2], 100 * p[3], 1};
  for (int k = 0; k < 9; ++k) A[k] = H[k];
  return status;
}

uint32_t nSamples(unsigned N, unsigned inliers, unsigned s, double conf) {
  if (s == 0) return 0;
  double q = 1;
  for (unsigned i = 0; i < s; ++i) q *= (static_cast<double>(inliers) - i) / (N - i);
  if (q < 1e-16) return kMaxSamples;
  if (q > 0.9999999999999999) return 0;
  const double c = std::ceil(std::log(1 - conf) / std::log(1 - q));
  // A confidence of 0 or less needs no sample; one of 1 or more (or not a number) can never be
  // reached, like a count beyond 32 bits.
  if (c <= 0) return 0;
  if (!(c < 4294967296.0)) return kMaxSamples;
  return static_cast<uint32_t>(c);
}

void recordLines(double* out, const double* u, unsigned n) {
  const size_t n3 = 3 * static_cast<size_t>(n);
  double* L1 = out;
  double* L2 = out + n3;
  for (size_t i = 0; i < n; ++i) {
    const double* rec = record::at(u, i);
    for (int j = 0; j < 3; ++j) {
      L1[3 * i + j] = rec[record::kFirstLine + j];
      L2[3 * i + j] = rec[record::kSecondLine + j];
    }
  }
  const double* table = atanTable();
  for (size_t i = 0; i < n; ++i) {
    out[2 * n3 + i] = tabledAtan(L1[3 * i + 1] / L1[3 * i], table);
    out[2 * n3 + n + i] = tabledAtan(L2[3 * i + 1] / L2[3 * i], table);
  }
}

void hypothesisDistances(double* d, const double* A, const double* lines, unsigned n,
                         const double* win, double* work) {
  const size_t n3 = 3 * static_cast<size_t>(n);
  const double* L1 = lines;
  const double* L2 = lines + n3;
  const double* known1 = lines + 2 * n3;
  const double* known2 = known1 + n;
  double* F = work;
  double* G = work + n3;
  double* H = work + 2 * n3;
  // aLineDistSq's steps: each frame's lines against the other's carried across, at its window's
  // centre (worked out as the line distances do).
  carryLines(G, F, A, L1, L2, n);
  double win2[8];
  aWindow(win2, A, win);
  double cx, cy, cx2, cy2;
  windowCentre(&cx, &cy, win);
  windowCentre(&cx2, &cy2, win2);
  const double* atan = atanTable();
  const double* tan = tanTable();
  squaredDistancesKnown(d, known1, L1, F, n, cx, cy, atan, tan);
  squaredDistancesKnown(H, known2, L2, G, n, cx2, cy2, atan, tan);
  for (size_t i = 0; i < n; ++i) d[i] += H[i];
}

void recordColumns(double* out, const double* u, unsigned n) {
  for (size_t i = 0; i < n; ++i) {
    const double* rec = record::at(u, i);
    out[i] = std::atan2(rec[record::kFirstLine + 1], rec[record::kFirstLine]);
    out[n + i] = rec[record::kPoint];
    out[2 * n + i] = rec[record::kPoint + 1];
    out[3 * n + i] = rec[record::kPoint + 2];
  }
}

double evidenceScore(const double* A, const LineProblem& problem, bool repair,
                     const double* columns) {
  const double e = problem.expScaleChange;
  const double *winOld = problem.winOld, *win = problem.win;
  const unsigned n = problem.n;
  // An infinite entry would otherwise pass: its window overlap is not a number, which counts as
  // full overlap, and its points are clamped onto the border of the images.
  for (int k = 0; k < 9; ++k) {
    if (!std::isfinite(A[k])) return std::numeric_limits<double>::quiet_NaN();
  }
  const double s = getScaleChange(A);
  const double theta = getRotation(A);
  const double scaleTerm = e / s < s / e ? e / s : s / e;

  point w1[4], w2[4];
  for (int c = 0; c < 4; ++c) {
    const double x = win[2 * c], y = win[2 * c + 1];
    const double w = A[2] * x + A[5] * y + A[8];
    w1[c] = {winOld[2 * c], winOld[2 * c + 1]};
    w2[c] = {(A[0] * x + A[3] * y + A[6]) / w, (A[1] * x + A[4] * y + A[7]) / w};
  }
  const double sum = evidenceSum(A, problem.records, columns, theta, problem.evidDist,
                                 problem.evidAng, problem.nr, problem.nc, n, repair);
  return (scaleTerm * overlapTerm(w1, w2)) * (sum / n);
}

}  // namespace tracker::detail
