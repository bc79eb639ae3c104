/*
 * Does 3x3 arithmetic on arrays of nine doubles, reads the scale and rotation off an affine map,
 * and draws random numbers. The inverse rests on det3, the rotation on the scale, and the normal
 * draws on the uniform ones. The only state kept between calls is that of std::rand, which each
 * draw advances.
 */
#include "algebra.h"

#include <cmath>
#include <cstdlib>

// Rule of Sarrus, positive products first.
double det3(const double* m) {
  return m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[3] * m[7] * m[2] - m[2] * m[4] * m[6] -
         m[7] * m[5] * m[0] - m[3] * m[1] * m[8];
}

// Formed in locals first, so out may be the same array as u or v.
void cross(double* out, const double* u, const double* v) {
  const double x = u[1] * v[2] - u[2] * v[1];
  const double y = u[2] * v[0] - u[0] * v[2];
  const double z = u[0] * v[1] - u[1] * v[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void crossU(double* out, const double* U, unsigned i, unsigned j, unsigned k, unsigned stride) {
  const unsigned a = i * stride + 3 * k;
  const unsigned b = j * stride + 3 * k;
  cross(out, U + a, U + b);
}

// Classical adjugate over the determinant; all entries formed before any is stored.
unsigned char inv3(double* m) {
  const double d = det3(m);
  if (d == 0) return 2;
  const double r[9] = {
      (m[4] * m[8] - m[5] * m[7]) / d, (m[2] * m[7] - m[1] * m[8]) / d,
      (m[1] * m[5] - m[2] * m[4]) / d, (m[5] * m[6] - m[3] * m[8]) / d,
      (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
      (m[3] * m[7] - m[4] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d,
      (m[0] * m[4] - m[1] * m[3]) / d,
  };
  for (int i = 0; i < 9; ++i) m[i] = r[i];
  // The comparison is signed, so a negative determinant also reports 1 although the inverse is
  // stored.
  return d < 1e-16 ? 1 : 0;
}

// Root of the determinant of the upper-left 2x2 block; a negative determinant, as a reflection
// has, gives not-a-number.
double getScaleChange(const double* A) { return std::sqrt(A[0] * A[4] - A[1] * A[3]); }

// With A[0] = A[4] = 0, A[1] = 2 and A[3] = -2 the scale is 2 and the angle asin(1), a quarter
// turn.
double getRotation(const double* A) { return std::asin(A[1] / getScaleChange(A)); }

double a2rot(const double* A) { return std::asin(A[1] / std::sqrt(A[0] * A[4] - A[3] * A[1])); }

// Never 0, so its logarithm is finite.
double drand() { return (static_cast<double>(std::rand()) + 1.0) * 4.656612873077393e-10; }

// Box-Muller, cosine branch; exactly two draws, u1 first.
double randNorm() {
  const double u1 = drand();
  const double rho = std::sqrt(-2.0 * std::log(u1));
  const double u2 = drand();
  return rho * std::cos(6.283185307179586 * u2);
}
