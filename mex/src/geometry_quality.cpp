#include "geometry_quality.h"

#include <cmath>
#include <cstddef>

#include "algebra.h"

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
