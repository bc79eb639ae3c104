/*
 * Samples image values along a line across an edge and compares two such samplings. loadAppearance
 * lays out 2c + 1 samples of depth values each, and appearanceSimilarity relies on that layout, so
 * both patches need the same c and depth.
 */
#include "corrs_steer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// round, then the image range; clamped in double, so a value that is not a number becomes 1.
size_t clampedPixel(double v, unsigned size) {
  // std::min returns its first argument when that is not a number, so such a value reaches the
  // test below and gives 1; swapped arguments would give size.
  v = std::min(std::round(v), static_cast<double>(size));
  return v > 1 ? static_cast<size_t>(v) : 1;
}

}  // namespace

void loadAppearance(double* patch, const double* image, unsigned x, unsigned y, double angle,
                    double radius, unsigned rows, unsigned cols, unsigned depth) {
  const unsigned c = radius > 0 ? static_cast<unsigned>(std::ceil(radius)) : 0;
  const unsigned n = 2 * c + 1;
  // With a single sample the steps stay 0, since n - 1 would be a zero divisor.
  double hx = 0, hy = 0, stepX = 0, stepY = 0;
  if (c > 0) {
    hx = std::round(radius * std::cos(angle));
    hy = std::round(radius * std::sin(angle));
    if (!std::isfinite(hx) || !std::isfinite(hy)) hx = hy = 0;
    // For radius 2.5 and angle 0, c is 3, n is 7 and hx rounds to 3, so stepX is 6 / 6 = 1.
    stepX = ((x + hx) - (x - hx)) / (n - 1);
    stepY = ((y + hy) - (y - hy)) / (n - 1);
  }
  for (unsigned i = 0; i < n; ++i) {
    const size_t xi = clampedPixel(x - hx + i * stepX, cols);
    const size_t yi = clampedPixel(y - hy + i * stepY, rows);
    const double* v = image + ((yi - 1) + (xi - 1) * rows) * depth;
    std::copy(v, v + depth, patch + static_cast<size_t>(i) * depth);
  }
}

double appearanceSimilarity(const double* patchA, const double* patchB, unsigned c,
                            unsigned depth) {
  // For c = 3 and depth 1 the halves are samples 0 to 3 and 3 to 6.
  const size_t half = (static_cast<size_t>(c) + 1) * depth;
  const size_t second = static_cast<size_t>(c) * depth;
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < half; ++i) {
    const double d1 = patchA[i] - patchB[i];
    const double d2 = patchA[second + i] - patchB[second + i];
    s1 += d1 * d1;
    s2 += d2 * d2;
  }
  // Taking the smaller sum lets one side of the edge change freely. Equal halves give 1, a root
  // mean square of 0.2 gives 0, and larger ones go negative.
  return 1 - 5 * std::sqrt(std::min(s1, s2) / static_cast<double>(half));
}
