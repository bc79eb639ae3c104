#include "geometry.h"

#include <cmath>
#include <cstddef>
#include <mutex>
#include <vector>

#include "matrix3.h"
#include "roughTrig.h"
#include "scratch.h"
#include "simd.h"

namespace tracker::detail {

void aMultiply(double* out, const double* A, const double* in, unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    const double* s = in + 3 * k;
    double* o = out + 3 * k;
    o[0] = A[0] * s[0] + A[3] * s[1] + A[6] * s[2];
    o[1] = A[1] * s[0] + A[4] * s[1] + A[7] * s[2];
    o[2] = A[2] * s[0] + A[5] * s[1] + A[8] * s[2];
  }
}

void aTMultiply(double* out, const double* A, const double* in, unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    const double* s = in + 3 * k;
    double* o = out + 3 * k;
    o[0] = A[0] * s[0] + A[1] * s[1] + A[2] * s[2];
    o[1] = A[3] * s[0] + A[4] * s[1] + A[5] * s[2];
    o[2] = A[6] * s[0] + A[7] * s[1] + A[8] * s[2];
  }
}

// The inverse is formed once per call from the cofactors; a singular A is the caller's concern.
void aTInvMultiply(double* out, const double* A, const double* in, unsigned n) {
  double inv[9];
  adjugateOver(inv, A, det3(A));
  aTMultiply(out, inv, in, n);
}

void carryLines(double* G, double* F, const double* A, const double* l1, const double* l2,
                unsigned n) {
  double inv[9];
  adjugateOver(inv, A, det3(A));
  carryNormalised(G, inv, l1, n);
  carryNormalised(F, A, l2, n);
}

// Each corner as (x, y, 1) through A, then divided by its third coordinate.
void aWindow(double* out, const double* A, const double* win) {
  double corners[12], mapped[12];
  for (int c = 0; c < 4; ++c) {
    corners[3 * c] = win[2 * c];
    corners[3 * c + 1] = win[2 * c + 1];
    corners[3 * c + 2] = 1;
  }
  aMultiply(mapped, A, corners, 4);
  for (int c = 0; c < 4; ++c) {
    out[2 * c] = mapped[3 * c] / mapped[3 * c + 2];
    out[2 * c + 1] = mapped[3 * c + 1] / mapped[3 * c + 2];
  }
}

void normLines(double* lines, unsigned n) { normaliseLines(lines, n); }

// Only the first two rows of A: the third is ignored and nothing is divided.
void projectA(double* xOut, double* yOut, const double* A, const unsigned* xs, const unsigned* ys,
              unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    const double x = xs[k], y = ys[k];
    xOut[k] = A[0] * x + A[3] * y + A[6];
    yOut[k] = A[1] * x + A[4] * y + A[7];
  }
}

// The two edges meeting at the second corner; the fourth corner is not read.
double rectangleArea(const point* c) {
  const double ax = c[0].x - c[1].x, ay = c[0].y - c[1].y;
  const double bx = c[2].x - c[1].x, by = c[2].y - c[1].y;
  return std::sqrt(ax * ax + ay * ay) * std::sqrt(bx * bx + by * by);
}

namespace {

const double kPi = 3.141592653589793;
const double kHalfPi = 1.5707963267948966;

// Per-module tables, filled once by the first call that needs them (from any thread) and kept
// until unload.
double TAN_TABLE[1572];
double ATAN_TABLE[10991];
std::once_flag tanTableOnce;
std::once_flag atanTableOnce;

void fillTanTable() {
  for (unsigned i = 0; i < 1572; ++i) TAN_TABLE[i] = std::tan(static_cast<double>(i) * 0.001);
}

// Three segments of falling resolution: steps 0.001 to 10, 0.1 to 100 and 10 to 1000.
void fillAtanTable() {
  for (unsigned k = 0; k < 10000; ++k) ATAN_TABLE[k] = std::atan(static_cast<double>(k) * 0.001);
  for (unsigned k = 10000; k < 10900; ++k)
    ATAN_TABLE[k] = std::atan(static_cast<double>(k - 9900) * 0.1);
  for (unsigned k = 10900; k < 10991; ++k)
    ATAN_TABLE[k] = std::atan(static_cast<double>(10 * (k - 10890)));
}

void fillTables() {
  std::call_once(tanTableOnce, fillTanTable);
  std::call_once(atanTableOnce, fillAtanTable);
}

}  // namespace

void windowCentre(double* cx, double* cy, const double* win) {
  *cx = 0.25 * (win[0] + win[2] + win[4] + win[6]);
  *cy = 0.25 * (win[1] + win[3] + win[5] + win[7]);
}

double lutATanS(double x) {
  if (x < 0) return -lutATanS(-x);
  if (x >= 1000) return kHalfPi;
  if (x < 10) return ATAN_TABLE[static_cast<unsigned>(1000 * x)];
  if (x < 100) return ATAN_TABLE[static_cast<unsigned>(10 * x) + 9900];
  if (x < 1000) return ATAN_TABLE[static_cast<unsigned>(0.1 * x) + 10890];
  return x;  // only not-a-number gets here
}

double lutInterpATanS(double x) { return interpolatedAtan(x, ATAN_TABLE); }

double lutInterpTan(double x) {
  // Far out, the exact remainder stands in for a subtraction loop that would hardly end.
  if (x > 64 * kPi) x = std::remainder(x, kPi);
  while (x > kHalfPi) x -= kPi;
  if (x < 0) return -lutInterpTan(-x);
  if (std::isnan(x)) return x;
  std::call_once(tanTableOnce, fillTanTable);
  const double d = 1000 * x;
  const unsigned i = static_cast<unsigned>(d);
  return TAN_TABLE[i] * (1 - (d - i)) + (1 - (i + 1 - d)) * TAN_TABLE[i + 1];
}

const double* tanTable() {
  std::call_once(tanTableOnce, fillTanTable);
  return TAN_TABLE;
}

const double* atanTable() {
  fillTables();
  return ATAN_TABLE;
}

void lineDistSq(double* out, const double* l1, const double* l2, unsigned n, const double* win) {
  double cx, cy;
  windowCentre(&cx, &cy, win);
  fillTables();
  squaredDistances(out, l1, l2, n, cx, cy, ATAN_TABLE, TAN_TABLE);
}

void aLineDistSq(double* out, const double* A, const double* l1, const double* l2, unsigned n,
                 const double* win, double* scratch) {
  std::vector<double> own;
  scratch = scratchOr(scratch, own, 7 * static_cast<size_t>(n));
  double* F = scratch;
  double* G = scratch + 3 * static_cast<size_t>(n);
  double* H = scratch + 6 * static_cast<size_t>(n);
  carryLines(G, F, A, l1, l2, n);
  lineDistSq(out, l1, F, n, win);

  double win2[8];
  aWindow(win2, A, win);
  lineDistSq(H, l2, G, n, win2);
  for (size_t i = 0; i < n; ++i) out[i] += H[i];
}

void aLineDistSqU(double* out, const double* A, const double* u, unsigned n, const double* win,
                  unsigned stride, double* scratch) {
  const size_t n3 = 3 * static_cast<size_t>(n);
  std::vector<double> own;
  double* rest = nullptr;
  if (scratch) {
    rest = scratch + 2 * n3;
  } else {
    own.resize(2 * n3);
    scratch = own.data();
  }
  double* L1 = scratch;
  double* L2 = scratch + n3;
  for (size_t i = 0; i < n; ++i) {
    const double* r = u + i * stride;
    for (int j = 0; j < 3; ++j) {
      L1[3 * i + j] = r[j];
      L2[3 * i + j] = r[3 + j];
    }
  }
  aLineDistSq(out, A, L1, L2, n, win, rest);
}

void lineDistSeparated(double* out, const double* l1, const double* l2, unsigned n,
                       const double* win) {
  double cx, cy;
  windowCentre(&cx, &cy, win);
  fillTables();
  separatedDistances(out, l1, l2, n, cx, cy, ATAN_TABLE, TAN_TABLE);
}

namespace {

// The finite difference along one axis at index i of n: forward from the first index, backward
// from the last, halved central difference in between.
Difference stencilAt(size_t i, size_t n, size_t stride) {
  if (i == 0) return {stride, 0, 1.0};
  if (i == n - 1) return {0, stride, 1.0};
  return {stride, stride, 0.5};
}

void derivativeRun(Gradient g, const double* image, size_t k, size_t count, Difference sx,
                   Difference sy) {
  for (size_t i = k; i < k + count; ++i) {
    g.x[i] = (image[i + sx.ahead] - image[i - sx.behind]) * sx.factor;
    g.y[i] = (image[i + sy.ahead] - image[i - sy.behind]) * sy.factor;
  }
}

void polarRows(Gradient g, size_t k, size_t count) {
  if (count > 0) gradientPolar(g.a + k, g.m + k, g.x + k, g.y + k, count);
}

}  // namespace

void getGradient(Gradient g, const double* image, unsigned M, unsigned N, const unsigned* limits) {
  const size_t rows = M, cols = N;
  const bool left = limits[0] == 1, top = limits[1] == 1;
  const bool right = limits[2] == N, bottom = limits[3] == M;
  // The rectangle in 0-based terms; empty along an axis whose minimum exceeds its maximum.
  const size_t c0 = limits[0] - 1, r0 = limits[1] - 1, c1 = limits[2] - 1, r1 = limits[3] - 1;
  for (size_t c = 0; c < cols; ++c) {
    const bool edge = c == 0 || c == cols - 1;
    if (edge && !(c == 0 ? left : right)) continue;  // neither strip nor rectangle
    const bool inside = c0 <= c && c <= c1;
    const bool polar = inside && r0 <= r1;
    const Difference sx = stencilAt(c, cols, rows);
    const size_t column = c * rows;
    // Rows 1 .. M-2: the whole strip of an edge column, the rectangle's rows of an inner one.
    size_t first = 1, last = rows - 2;
    if (!edge) {
      first = r0 > 1 ? r0 : 1;
      last = inside ? (r1 < rows - 2 ? r1 : rows - 2) : 0;
    }
    // Rows [p0, p1] of the run lie in the rectangle: derivatives and polar form in one pass.
    size_t p0 = 1, p1 = 0;
    if (first <= last) {
      const Difference sy = stencilAt(1, rows, 1);
      if (polar) {
        p0 = first > r0 ? first : r0;
        p1 = last < r1 ? last : r1;
      }
      if (p0 <= p1) {
        derivativeRun(g, image, column + first, p0 - first, sx, sy);
        gradientRun(g.x + column + p0, g.y + column + p0, g.a + column + p0, g.m + column + p0,
                    image + column + p0, p1 - p0 + 1, sx, sy);
        derivativeRun(g, image, column + p1 + 1, last - p1, sx, sy);
      } else {
        derivativeRun(g, image, column + first, last - first + 1, sx, sy);
      }
    }
    if (top) derivativeRun(g, image, column, 1, sx, stencilAt(0, rows, 1));
    if (bottom) derivativeRun(g, image, column + rows - 1, 1, sx, stencilAt(rows - 1, rows, 1));
    if (!polar) continue;
    if (p0 <= p1) {
      polarRows(g, column + r0, p0 - r0);
      polarRows(g, column + p1 + 1, r1 - p1);
    } else {
      polarRows(g, column + r0, r1 - r0 + 1);
    }
  }
}

namespace {

// Whether the unit normal (l[0], l[1]) lies more than a quarter turn from the direction alpha:
// cos(alpha - atan2(l[1], l[0])) < 0. That has the sign of the normal's product with (cos alpha,
// sin alpha), read from the rough values wherever it is far from zero against their error.
bool turnedAway(const double* l, double alpha) {
  if (std::fabs(alpha) <= 64) {
    double s, c;
    roughSinCos(alpha, s, c);
    const double d = c * l[0] + s * l[1];
    if (std::fabs(d) > 1e-9 && std::fabs(d) <= 2) return d < 0;  // also not for NaN or inf
  }
  return std::cos(alpha - std::atan2(l[1], l[0])) < 0;
}

}  // namespace

unsigned getLines(double* lines, const unsigned* points, Gradient planes, unsigned M, unsigned N,
                  unsigned n) {
  return getLinesIn(lines, points, planes, M, M, N, n);
}

unsigned getLinesIn(double* lines, const unsigned* points, Gradient planes, size_t stride,
                    unsigned M, unsigned N, unsigned n) {
  const size_t rows = M, cols = N;
  unsigned reversions = 0;
  for (size_t j = 0; j < n; ++j) {
    const size_t X = points[2 * j], Y = points[2 * j + 1];
    double sx = 0.0, sy = 0.0;
    for (size_t c = X > 1 ? X - 1 : 1; c <= X + 1 && c <= cols; ++c)
      for (size_t r = Y > 1 ? Y - 1 : 1; r <= Y + 1 && r <= rows; ++r) {
        sx += planes.x[(r - 1) + (c - 1) * stride];
        sy += planes.y[(r - 1) + (c - 1) * stride];
      }
    // The line through (X, Y) along the edge, its normal the summed gradient.
    const double point[3] = {static_cast<double>(X), static_cast<double>(Y), 1.0};
    const double along[3] = {sy, -sx, 0.0};
    double* l = lines + 3 * j;
    cross(l, point, along);
    normLines(l, 1);
    if (turnedAway(l, planes.a[(Y - 1) + (X - 1) * stride])) {
      l[0] = -l[0];
      l[1] = -l[1];
      l[2] = -l[2];
      ++reversions;
    }
  }
  return reversions;
}

// Positions are compared with the image range in double before they become indices, so a map
// with a huge or undefined entry only leaves pixels at 0 and skips points.
void updatePtQuality(double* ptQuality, const double* ptQualityOld, const unsigned* correspFull,
                     const double* lines, const double* A, double ptQualityDec,
                     const double* strength, const double* direction, unsigned M, unsigned N,
                     unsigned count) {
  const size_t rows = M;
  const double rho = a2rot(A);
  double Ainv[9];
  for (int i = 0; i < 9; ++i) Ainv[i] = A[i];
  inv3(Ainv);  // a singular map is left as it is and the carry goes through A itself

  // Every pixel is independent, so the plane is walked in storage order.
  for (unsigned i = 1; i <= N; ++i) {
    double* out = ptQuality + (i - 1) * rows;
    for (unsigned h = 1; h <= M; ++h) {
      const double x = Ainv[0] * i + Ainv[3] * h + Ainv[6];
      const double y = Ainv[1] * i + Ainv[4] * h + Ainv[7];
      double q = 0;
      if (x >= 1 && x < N && y >= 1 && y < M) {
        const unsigned t = static_cast<unsigned>(x), u = static_cast<unsigned>(y);
        const double fx = x - t, fy = y - u;
        const double* q0 = ptQualityOld + (u - 1) + (t - 1) * rows;  // Q(t, u)
        const double* q1 = q0 + rows;                                // Q(t + 1, u)
        q = ptQualityDec * ((1 - fx) * (1 - fy) * q0[0] + (1 - fx) * fy * q0[1] +
                            fx * (1 - fy) * q1[0] + fx * fy * q1[1]);
      }
      out[h - 1] = q;
    }
  }

  for (unsigned k = 0; k < count; ++k) {
    const unsigned X = correspFull[4 * static_cast<size_t>(k)];
    const unsigned Y = correspFull[4 * static_cast<size_t>(k) + 1];
    const double x = A[0] * X + A[3] * Y + A[6] + 0.5;
    const double y = A[1] * X + A[4] * Y + A[7] + 0.5;
    if (!(x >= 1 && x < N + 1.0 && y >= 1 && y < M + 1.0)) continue;
    const size_t at = (static_cast<size_t>(y) - 1) + (static_cast<size_t>(x) - 1) * rows;
    const double* l = lines + 3 * static_cast<size_t>(k);
    const double agreement = 0.5 * std::cos(std::atan2(l[1], l[0]) + rho - direction[at]) + 0.5;
    const double candidate =
        ptQualityDec * ptQualityOld[(Y - 1) + (X - 1) * rows] + agreement * strength[at];
    if (candidate > ptQuality[at]) ptQuality[at] = candidate;
  }
}

}  // namespace tracker::detail
