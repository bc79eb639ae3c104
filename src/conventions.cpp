/*
 * Turns caller input into the forms used for tracking: a box into its four corners, an image of
 * several sample types into packed rows of grey doubles, and a number into a yes or no as a seed.
 * Bad boxes and channel counts throw before any result is written.
 */
#include "tracker/conventions.h"

#include <cmath>
#include <stdexcept>

namespace tracker {

Window boxWindow(double x, double y, double w, double h) {
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h)))
    throw std::invalid_argument("the box (x, y, w, h) must be finite numbers");
  if (!(w >= 2 && h >= 2)) throw std::invalid_argument("the box's w and h must be at least 2");
  // The far corners are the last pixels inside the box: x = 10 and w = 5 give x1 = 14. The corners
  // run round the outline, not row by row.
  const double x1 = x + w - 1, y1 = y + h - 1;
  return {Point{x, y}, {x1, y}, {x1, y1}, {x, y1}};
}

namespace {

template <typename T>
void greyOf(const unsigned char* pixels, int rows, int cols, int channels, std::size_t step,
            double scale, double* grey) {
  for (int r = 0; r < rows; ++r) {
    // step counts bytes, so it is added before the cast; padding at the end of a row is skipped.
    const T* p = reinterpret_cast<const T*>(pixels + static_cast<std::size_t>(r) * step);
    double* g = grey + static_cast<std::size_t>(r) * cols;
    for (int c = 0; c < cols; ++c, p += channels) {
      // Each sample divided on its own: a product with the reciprocal is not the same number
      // (a division by 1, for floating samples, leaves every value as it is).
      if (channels == 1) {
        g[c] = double(p[0]) / scale;
      } else {
        const double b = double(p[0]) / scale, gr = double(p[1]) / scale;
        const double rd = double(p[2]) / scale;
        // Samples are read in blue, green, red order and a fourth is ignored. The weights sum to
        // 1, so white stays 1 and pure 8-bit green gives 0.587.
        g[c] = 0.299 * rd + 0.587 * gr + 0.114 * b;
      }
    }
  }
}

}  // namespace

void toGrey(const void* pixels, SampleType type, int rows, int cols, int channels, std::size_t step,
            double* grey) {
  if (channels != 1 && channels != 3 && channels != 4)
    throw std::invalid_argument("expected a grey or a colour image, got " +
                                std::to_string(channels) + " channels");
  const auto* p = static_cast<const unsigned char*>(pixels);
  switch (type) {
    case SampleType::u8:
      return greyOf<std::uint8_t>(p, rows, cols, channels, step, 255, grey);
    case SampleType::u16:
      return greyOf<std::uint16_t>(p, rows, cols, channels, step, 65535, grey);
    case SampleType::f32:
      return greyOf<float>(p, rows, cols, channels, step, 1, grey);
    case SampleType::f64:
      return greyOf<double>(p, rows, cols, channels, step, 1, grey);
  }
}

bool isSeed(double value) {
  // The upper bound is inclusive; 3.0 passes and 3.5 fails the floor test.
  return std::isfinite(value) && value == std::floor(value) && value >= 0 && value <= kLargestSeed;
}

}  // namespace tracker
