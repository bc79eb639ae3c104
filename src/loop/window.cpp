/*
 * Carries points and windows through 3x3 maps and measures the windows that result: their turn,
 * area, centre, bounds and pixel range. A window is four x, y corners in order round it, and the
 * loops over its sides close from the last corner back to the first. Nothing is kept between
 * calls.
 */
#include "loop/window.h"

#include <cmath>
#include <limits>

#include "loop/builtins.h"

namespace tracker::detail {

void apply(const Mat& M, double* p, size_t n) { apply(M, p, p, n); }

void apply(const Mat& M, const double* from, double* to, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    // Both coordinates are read before either is written, so from and to may be the same array, as
    // the in-place overload needs.
    const double x = from[2 * k], y = from[2 * k + 1];
    // Written out, not looped over a small array: its stores and reloads stalled the divisions.
    const double q0 = 0 + x * M[0] + y * M[3] + 1 * M[6];
    const double q1 = 0 + x * M[1] + y * M[4] + 1 * M[7];
    const double q2 = 0 + x * M[2] + y * M[5] + 1 * M[8];
    to[2 * k] = q0 / q2;
    to[2 * k + 1] = q1 / q2;
  }
}

Win applyWin(const Mat& M, Win w) {
  apply(M, w.data(), 4);
  return w;
}

// The length scale of the map's upper-left 2x2 part, the root of its absolute determinant; the
// projective entries are left out. For a, b, c, d = 1, 2, 3, 4 the rows swap, l = 0.5 and det = -2
// * (3 - 4 * 0.5) = -2, giving about 1.41.
double scaleOf(const Mat& M) {
  const double a = M[0], b = M[1], c = M[3], d = M[4];
  double det;
  if (b == 0 || c == 0) {
    det = a * d;
  } else {
    const bool swap = std::fabs(b) > std::fabs(a);
    const double pivot = swap ? b : a, other = swap ? a : b;
    const double u12 = swap ? d : c, below = swap ? c : d;
    double l = other;
    // The reciprocal of a subnormal pivot could overflow, so there the division is done directly.
    if (pivot != 0)
      l = std::fabs(pivot) >= std::numeric_limits<double>::min() ? (1 / pivot) * other
                                                                 : other / pivot;
    det = (swap ? -pivot : pivot) * (below + (-u12) * l);
  }
  return std::sqrt(std::fabs(det));
}

namespace {

// The turn at every corner of a window: +1 where all four turn left, -1 right, 0 otherwise.
int turnOf(const Win& w) {
  int left = 0, right = 0;
  for (int e = 0; e < 4; ++e) {
    const int f = (e + 1) % 4, g = (e + 2) % 4;
    const double turn = (w[2 * f] - w[2 * e]) * (w[2 * g + 1] - w[2 * f + 1]) -
                        (w[2 * f + 1] - w[2 * e + 1]) * (w[2 * g] - w[2 * f]);
    left += turn > 0;
    right += turn < 0;
  }
  // A straight or repeated corner counts for neither side, so such a window gives 0.
  return left == 4 ? 1 : right == 4 ? -1 : 0;
}

// The window's area, by the shoelace formula.
double areaOf(const Win& w) {
  double twice = 0;
  for (int e = 0; e < 4; ++e) {
    const int f = (e + 1) % 4;
    twice += w[2 * e] * w[2 * f + 1] - w[2 * f] * w[2 * e + 1];
  }
  return std::fabs(twice) / 2;
}

}  // namespace

bool keepsShape(const Win& w, const Win& like) {
  const int t = turnOf(w);
  const double ratio = areaOf(w) / areaOf(like);
  // A mirrored window fails by its opposite turn. The limits are on area, so lengths may change
  // evenly by about 0.71 to 1.41.
  return t != 0 && t == turnOf(like) && ratio >= 0.5 && ratio <= 2;
}

bool inWindow(double x, double y, const Win& w) {
  // A point inside a convex window lies on the same side of all four sides, whichever way the
  // corners run; points on the border count as inside.
  bool nonNegative = true, nonPositive = true;
  for (int e = 0; e < 4; ++e) {
    const int f = (e + 1) % 4;
    const double ax = w[2 * e], ay = w[2 * e + 1], bx = w[2 * f], by = w[2 * f + 1];
    const double side = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    nonNegative = nonNegative && side >= 0;
    nonPositive = nonPositive && side <= 0;
  }
  return nonNegative || nonPositive;
}

bool inFrame(const FrameSize& size, double x, double y) {
  return x >= 1 && x <= size.cols && y >= 1 && y <= size.rows;
}

void bounds(const Win& w, int a, double& lo, double& hi) {
  lo = hi = w[a];
  for (int i = 1; i < 4; ++i) {
    lo = omin(lo, w[2 * i + a]);
    hi = omax(hi, w[2 * i + a]);
  }
}

std::array<double, 2> centreOf(const Win& w) {
  return {(((w[0] + w[2]) + w[4]) + w[6]) / 4, (((w[1] + w[3]) + w[5]) + w[7]) / 4};
}

void windowRange(const FrameSize& size, const Win& w, size_t range[4], double margin) {
  for (int a = 0; a < 2; ++a) {
    double lo, hi;
    bounds(w, a, lo, hi);
    const double extent = a == 0 ? size.cols : size.rows;
    // Clamping comes before the cast because a negative value cannot be held in size_t. With 100
    // columns, x from -3.2 to 40.6 and margin 2 give columns 1 to 43. A window wholly outside
    // still yields a border row or column, so callers test each pixel with inWindow.
    range[2 * a] = static_cast<size_t>(omin(omax(std::round(lo - margin), 1), extent));
    range[2 * a + 1] = static_cast<size_t>(omin(omax(std::round(hi + margin), 1), extent));
  }
}

}  // namespace tracker::detail
