#include "geometry.h"

#include <cmath>

#include "algebra.h"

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
