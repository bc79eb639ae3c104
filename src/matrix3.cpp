/*
 * Works on 3x3 maps held as nine doubles, with no state between calls. Inversion takes the
 * determinant first, then divides the adjugate by it into a local buffer, since the adjugate still
 * reads its input while it writes. The scale and angle functions read just the upper left 2x2
 * block.
 */
#include "matrix3.h"

#include <cmath>

namespace tracker::detail {

// Rule of Sarrus, positive products first.
double det3(const double* m) {
  return m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[3] * m[7] * m[2] - m[2] * m[4] * m[6] -
         m[7] * m[5] * m[0] - m[3] * m[1] * m[8];
}

void cross(double* out, const double* u, const double* v) {
  // All three components are formed before any is stored, so out may be u or v.
  const double x = u[1] * v[2] - u[2] * v[1];
  const double y = u[2] * v[0] - u[0] * v[2];
  const double z = u[0] * v[1] - u[1] * v[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void crossU(double* out, const double* U, unsigned i, unsigned j, unsigned k, unsigned stride) {
  // With stride 9, i = 2 and k = 1 the vector starts at 2 * 9 + 3 = 21.
  const unsigned a = i * stride + 3 * k;
  const unsigned b = j * stride + 3 * k;
  cross(out, U + a, U + b);
}

// Classical adjugate: each entry the cofactor of the transposed position.
void adjugateOver(double* out, const double* m, double d) {
  out[0] = (m[4] * m[8] - m[5] * m[7]) / d;
  out[1] = (m[2] * m[7] - m[1] * m[8]) / d;
  out[2] = (m[1] * m[5] - m[2] * m[4]) / d;
  out[3] = (m[5] * m[6] - m[3] * m[8]) / d;
  out[4] = (m[0] * m[8] - m[2] * m[6]) / d;
  out[5] = (m[2] * m[3] - m[0] * m[5]) / d;
  out[6] = (m[3] * m[7] - m[4] * m[6]) / d;
  out[7] = (m[1] * m[6] - m[0] * m[7]) / d;
  out[8] = (m[0] * m[4] - m[1] * m[3]) / d;
}

// All entries are formed before any is stored.
unsigned char inv3(double* m) {
  const double d = det3(m);
  if (d == 0) return 2;
  double r[9];
  adjugateOver(r, m, d);
  for (int i = 0; i < 9; ++i) m[i] = r[i];
  // A negative determinant gives 1 too, with the inverse stored all the same.
  return d < 1e-16 ? 1 : 0;
}

// For a similarity the root holds a^2 + b^2: a = 3, b = 4 gives 5.
double getScaleChange(const double* A) { return std::sqrt(A[0] * A[4] - A[1] * A[3]); }

double getRotation(const double* A) { return std::asin(A[1] / getScaleChange(A)); }

double a2rot(const double* A) { return std::asin(A[1] / std::sqrt(A[0] * A[4] - A[3] * A[1])); }

}  // namespace tracker::detail
