/*
 * Carries lines and points through affine maps and measures how far apart pairs of lines lie. A
 * line distance joins two parts: the gap between the lines at the centre of a window, and an angle
 * term read from tangent and arctangent tables. aLineDistSqU unpacks records into line arrays for
 * aLineDistSq, which maps each line into the other frame, normalises it and adds the lineDistSq
 * results of both frames. The tables are shared by these functions and must be filled before the
 * arctangent lookups run.
 */
#include "geometry.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "algebra.h"

// A is column-major. Each o[...] is stored while s is still being read, so out must not overlap
// in.
void aMultiply(double* out, const double* A, const double* in, unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    const double* s = in + 3 * k;
    double* o = out + 3 * k;
    o[0] = A[0] * s[0] + A[3] * s[1] + A[6] * s[2];
    o[1] = A[1] * s[0] + A[4] * s[1] + A[7] * s[2];
    o[2] = A[2] * s[0] + A[5] * s[1] + A[8] * s[2];
  }
}

// Reads A by columns where aMultiply reads it by rows, which applies the transpose. This takes a
// line of the mapped frame back: if q = A p lies on l, then p lies on A^T l.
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
  // The cofactors are stored column-major, so the transposed product below applies the inverse
  // transpose, which carries lines forward when A carries points.
  const double d = det3(A);
  const double inv[9] = {
      (A[4] * A[8] - A[5] * A[7]) / d, (A[2] * A[7] - A[1] * A[8]) / d,
      (A[1] * A[5] - A[2] * A[4]) / d, (A[5] * A[6] - A[3] * A[8]) / d,
      (A[0] * A[8] - A[2] * A[6]) / d, (A[2] * A[3] - A[0] * A[5]) / d,
      (A[3] * A[7] - A[4] * A[6]) / d, (A[1] * A[6] - A[0] * A[7]) / d,
      (A[0] * A[4] - A[1] * A[3]) / d,
  };
  aTMultiply(out, inv, in, n);
}

// Scales each line to a unit normal, so that its value at (x, y, 1) is a signed distance: (3, 4,
// 10) becomes (0.6, 0.8, 2). The first two entries must not both be 0, as s is the divisor.
void normLines(double* lines, unsigned n) {
  for (unsigned k = 0; k < n; ++k) {
    double* l = lines + 3 * k;
    const double s = std::sqrt(l[0] * l[0] + l[1] * l[1]);
    l[0] /= s;
    l[1] /= s;
    l[2] /= s;
  }
}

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

// Per-module tables, filled by the first call that needs them and kept until unload.
double TAN_TABLE[1572];
// 10000 + 900 + 91 entries, one count per segment of fillAtanTable.
double ATAN_TABLE[10991];
bool tanTableSet = false;
bool atanTableSet = false;

void fillTanTable() {
  tanTableSet = true;
  for (unsigned i = 0; i < 1572; ++i) TAN_TABLE[i] = std::tan(static_cast<double>(i) * 0.001);
}

// Three segments of falling resolution: steps 0.001 to 10, 0.1 to 100 and 10 to 1000.
void fillAtanTable() {
  atanTableSet = true;
  for (unsigned k = 0; k < 10000; ++k) ATAN_TABLE[k] = std::atan(static_cast<double>(k) * 0.001);
  // Entry 10000 holds atan(100 * 0.1) = atan(10), so this segment starts where the first one ends.
  for (unsigned k = 10000; k < 10900; ++k)
    ATAN_TABLE[k] = std::atan(static_cast<double>(k - 9900) * 0.1);
  // Runs from entry 10900 for 100 to entry 10990 for 1000.
  for (unsigned k = 10900; k < 10991; ++k)
    ATAN_TABLE[k] = std::atan(static_cast<double>(10 * (k - 10890)));
}

// The arctangent lookups do not fill their table themselves, so the distance functions call this
// before their loops.
void fillTables() {
  if (!tanTableSet) fillTanTable();
  if (!atanTableSet) fillAtanTable();
}

void windowCentre(double* cx, double* cy, const double* win) {
  *cx = 0.25 * (win[0] + win[2] + win[4] + win[6]);
  *cy = 0.25 * (win[1] + win[3] + win[5] + win[7]);
}

// The acute angle between two line directions given modulo pi; every number lands in [0, pi/2].
double foldAngle(double theta1, double theta2) {
  // Angles 1.5 and -1.5 differ by 3.0, which folds to about 0.14: the two directions are nearly
  // the same line.
  double delta = theta1 - theta2;
  if (delta < 0) delta += kPi;
  if (delta > kHalfPi) delta = kPi - delta;
  return delta;
}

// Difference of the signed distances of the two lines from (cx, cy), given unit normals. The sign
// of a normal counts here, though not in the angle: l and -l have the same angle but opposite
// distances.
double signedGap(const double* l1, const double* l2, double cx, double cy) {
  return (l1[0] * cx + l1[1] * cy + l1[2]) - (l2[0] * cx + l2[1] * cy + l2[2]);
}

}  // namespace

// Truncates to the table entry at or below x. Infinity, from a line whose first entry is 0, gives
// pi/2.
double lutATanS(double x) {
  if (x < 0) return -lutATanS(-x);
  if (x >= 1000) return kHalfPi;
  if (x < 10) return ATAN_TABLE[static_cast<unsigned>(1000 * x)];
  // For x = 25 the index is 250 + 9900 = 10150, which holds atan(250 * 0.1).
  if (x < 100) return ATAN_TABLE[static_cast<unsigned>(10 * x) + 9900];
  if (x < 1000) return ATAN_TABLE[static_cast<unsigned>(0.1 * x) + 10890];
  return x;  // only not-a-number gets here
}

double lutInterpATanS(double x) {
  if (x < 0) return -lutInterpATanS(-x);
  if (x >= 1000) return kHalfPi;
  if (std::isnan(x)) return x;
  double d;
  if (x < 10) {
    d = 1000 * x;
  } else if (x < 100) {
    // The same offsets as in lutATanS, but the fraction is kept as the interpolation weight: 25.55
    // gives about 10155.5, halfway between the entries for 25.5 and 25.6.
    d = (10 * x + 10000) - 100;
  } else {
    d = (0.1 * x + 10900) - 10;
  }
  const unsigned i = static_cast<unsigned>(d);
  // Just below 1000 the index rounds up onto the last entry, which has no successor.
  if (i >= 10990) return ATAN_TABLE[10990];
  // The segments share their end points, so the successor of the last entry of one segment is the
  // right neighbour: entry 9999 is followed by atan(10).
  return (i + 1 - d) * ATAN_TABLE[i] + (d - i) * ATAN_TABLE[i + 1];
}

double lutInterpTan(double x) {
  // Far out, the exact remainder stands in for a subtraction loop that would hardly end.
  if (x > 64 * kPi) x = std::remainder(x, kPi);
  while (x > kHalfPi) x -= kPi;
  // Also serves the negative values that the reductions above leave behind.
  if (x < 0) return -lutInterpTan(-x);
  if (std::isnan(x)) return x;
  if (!tanTableSet) fillTanTable();
  const double d = 1000 * x;
  // x is at most pi/2 here, so i is at most 1570 and i + 1 is still the last table entry.
  const unsigned i = static_cast<unsigned>(d);
  return TAN_TABLE[i] * (1 - (d - i)) + (1 - (i + 1 - d)) * TAN_TABLE[i + 1];
}

void lineDistSq(double* out, const double* l1, const double* l2, unsigned n, const double* win) {
  double cx, cy;
  windowCentre(&cx, &cy, win);
  fillTables();
  for (size_t i = 0; i < n; ++i) {
    const double* a = l1 + 3 * i;
    const double* b = l2 + 3 * i;
    // The ratio gives the direction of the normal, and the angle between two normals is the angle
    // between their lines.
    const double delta = foldAngle(lutATanS(a[1] / a[0]), lutATanS(b[1] / b[0]));
    // TAN_TABLE has steps of 0.001, so index delta * 500 reads tan(delta / 2): delta 0.2 gives
    // entry 100, and t is about 10. The not-a-number test comes first because such a value cannot
    // be converted to an index.
    const double t =
        std::isnan(delta) ? delta : 100 * TAN_TABLE[static_cast<unsigned>(delta * 500)];
    const double p = signedGap(a, b, cx, cy);
    out[i] = p * p + t * t;
  }
}

// Without scratch a buffer of 7n doubles is allocated: 3n each for F and G and n for H. l1 and l2
// are used as they are, so they must come in normalised.
void aLineDistSq(double* out, const double* A, const double* l1, const double* l2, unsigned n,
                 const double* win, double* scratch) {
  std::vector<double> own;
  if (!scratch) {
    own.resize(7 * static_cast<size_t>(n));
    scratch = own.data();
  }
  double* F = scratch;
  double* G = scratch + 3 * static_cast<size_t>(n);
  double* H = scratch + 6 * static_cast<size_t>(n);
  aTInvMultiply(G, A, l1, n);
  normLines(G, n);
  aTMultiply(F, A, l2, n);
  normLines(F, n);
  // First frame: l1 against l2 carried back, at the centre of win.
  lineDistSq(out, l1, F, n, win);

  double corners[12], mapped[12], win2[8];
  for (int c = 0; c < 4; ++c) {
    corners[3 * c] = win[2 * c];
    corners[3 * c + 1] = win[2 * c + 1];
    corners[3 * c + 2] = 1;
  }
  // The second distance needs its centre in the second frame, so the window corners are mapped by
  // A too.
  aMultiply(mapped, A, corners, 4);
  for (int c = 0; c < 4; ++c) {
    win2[2 * c] = mapped[3 * c] / mapped[3 * c + 2];
    win2[2 * c + 1] = mapped[3 * c + 1] / mapped[3 * c + 2];
  }
  lineDistSq(H, l2, G, n, win2);
  for (size_t i = 0; i < n; ++i) out[i] += H[i];
}

// Lines sit in the first six doubles of each record of stride doubles. A scratch given by the
// caller must hold 13n doubles: 6n for the unpacked lines and 7n handed on to aLineDistSq.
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

// Keeps the angle and gap apart and unsquared, and interpolates where lineDistSq truncates. Of
// every four doubles in out only entries 0 and 2 are written; 1 and 3 keep their values.
void lineDistSeparated(double* out, const double* l1, const double* l2, unsigned n,
                       const double* win) {
  double cx, cy;
  windowCentre(&cx, &cy, win);
  fillTables();
  for (size_t i = 0; i < n; ++i) {
    const double* a = l1 + 3 * i;
    const double* b = l2 + 3 * i;
    const double delta = foldAngle(lutInterpATanS(a[1] / a[0]), lutInterpATanS(b[1] / b[0]));
    // Half the angle in table steps; with delta at most pi/2 this stays below 786, so k + 1 is
    // inside the table.
    const double f = (delta * 0.5) * 1000;
    double angle = f;  // not-a-number stays so
    if (!std::isnan(f)) {
      const unsigned k = static_cast<unsigned>(f);
      angle = std::fabs(100 * ((k + 1 - f) * TAN_TABLE[k] + (f - k) * TAN_TABLE[k + 1]));
    }
    out[4 * i] = angle;
    out[4 * i + 2] = std::fabs(signedGap(a, b, cx, cy));
  }
}
