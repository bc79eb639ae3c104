// The normalised separable blur of a part of a frame, shared by the loop's smoothing and softening.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "simd.h"

namespace tracker::detail {

// Octave's conv2(g, g, I, 'same') ./ conv2(g, g, ones(size(I)), 'same') over the columns and rows
// `bounds` of the column-major I, written into out for the pixels of `region` (1-based inclusive
// ranges {x0, x1, y0, y1}, region within bounds): the kernel g' g of 2 half + 1 taps a side added
// up as conv2 does, over the image's columns, then the kernel's rows, the taps outside bounds
// left out and the rest rescaled to sum to one.
template <size_t half>
void blurRegion(std::vector<double>& out, const std::vector<double>& I, size_t rows,
                const double* g, const size_t region[4], const size_t bounds[4]) {
  constexpr size_t taps = 2 * half + 1;
  const auto general = [&](size_t y, size_t c) {
    double sum = 0, weight = 0;
    for (size_t k = std::max(c, bounds[0] + half) - half; k <= std::min(c + half, bounds[1]); ++k) {
      const size_t j = c + half - k;  // the kernel's column
      for (size_t i = 0; i < taps; ++i) {
        // the row y + half - i must be inside
        if (y + half < i + bounds[2] || y + half - i > bounds[3]) continue;
        const double kij = g[i] * g[j];
        sum = sum + kij * I[(y + half - i - 1) + (k - 1) * rows];
        weight = weight + kij * 1.0;
      }
    }
    return sum / weight;
  };
  // Where all taps are inside, their weights sum to exactly 1 (the kernels here are sums of
  // powers of two): the same sums, tap by tap, over the whole run of such rows in a column.
  double K[taps * taps];
  const double* from[taps * taps];
  for (size_t k = 0; k < taps; ++k)  // the image's column c - half + k, its rows y + half - i
    for (size_t i = 0; i < taps; ++i) K[k * taps + i] = g[i] * g[taps - 1 - k];
  const size_t y0 = std::max(region[2], bounds[2] + half);
  const size_t y1 = bounds[3] >= half ? std::min(region[3], bounds[3] - half) : 0;
  for (size_t c = region[0]; c <= region[1]; ++c) {
    const bool inner = c >= bounds[0] + half && c + half <= bounds[1] && y0 <= y1;
    if (!inner) {
      for (size_t y = region[2]; y <= region[3]; ++y) out[(y - 1) + (c - 1) * rows] = general(y, c);
      continue;
    }
    for (size_t y = region[2]; y < y0; ++y) out[(y - 1) + (c - 1) * rows] = general(y, c);
    for (size_t y = y1 + 1; y <= region[3]; ++y) out[(y - 1) + (c - 1) * rows] = general(y, c);
    for (size_t k = 0; k < taps; ++k)
      for (size_t i = 0; i < taps; ++i)
        from[k * taps + i] = &I[(y0 + half - i - 1) + (c - half + k - 1) * rows];
    weightedTaps(&out[(y0 - 1) + (c - 1) * rows], from, K, taps * taps, y1 - y0 + 1);
  }
}

}  // namespace tracker::detail
