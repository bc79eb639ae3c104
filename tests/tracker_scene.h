// A scene of soft-edged rectangles seen shifted by a known step per frame, for the tracker's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tracker/tracker.h"

namespace testscene {

using tracker::Point;
using tracker::Window;

const int kRows = 120, kCols = 160;

// A scene of soft-edged rectangles on a mid-grey ground, seen shifted by (dx, dy): 8-bit frames.
// Another seed draws other rectangles: another scene.
class Scene {
 public:
  explicit Scene(unsigned seed = 5) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 40; ++i)
      boxes_.push_back({u(rng) * 200 - 20, u(rng) * 160 - 20, 6 + 30 * u(rng), 6 + 30 * u(rng),
                        40 + 170 * u(rng)});
  }

  // The scene seen through the homography H (row-major, scene to frame, 0-based): the pixel
  // (c, r) shows the scene at H^-1 (c, r), under a smooth texture, so that the grey levels show
  // the motion everywhere and not only at the rectangles' edges.
  std::vector<std::uint8_t> seen(const tracker::Map& H) const {
    const double* h = H.data();
    // the adjugate, which is H^-1 up to scale
    const double a[9] = {
        h[4] * h[8] - h[5] * h[7], h[2] * h[7] - h[1] * h[8], h[1] * h[5] - h[2] * h[4],
        h[5] * h[6] - h[3] * h[8], h[0] * h[8] - h[2] * h[6], h[2] * h[3] - h[0] * h[5],
        h[3] * h[7] - h[4] * h[6], h[1] * h[6] - h[0] * h[7], h[0] * h[4] - h[1] * h[3]};
    std::vector<std::uint8_t> out(kRows * kCols);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const double w = a[6] * c + a[7] * r + a[8];
        out[r * kCols + c] =
            grey((a[0] * c + a[1] * r + a[2]) / w, (a[3] * c + a[4] * r + a[5]) / w, true);
      }
    return out;
  }

  std::vector<std::uint8_t> frame(double dx, double dy) const {
    std::vector<std::uint8_t> out(kRows * kCols);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) out[r * kCols + c] = grey(c - dx, r - dy);
    return out;
  }

 private:
  // The scene's grey level at (x, y), plain or under a smooth texture.
  std::uint8_t grey(double x, double y, bool textured = false) const {
    double v = 128;
    for (const Box& b : boxes_) {
      const double cover = clamp(x - b.x + 0.5) * clamp(b.x + b.w - x + 0.5) *
                           clamp(y - b.y + 0.5) * clamp(b.y + b.h - y + 0.5);
      v = v * (1 - cover) + b.grey * cover;
    }
    if (textured) v *= 1 + 0.2 * std::sin(0.31 * x + 0.17 * y) * std::cos(0.23 * y - 0.11 * x);
    return static_cast<std::uint8_t>(std::lround(v));
  }

  struct Box {
    double x, y, w, h, grey;
  };
  static double clamp(double t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }
  std::vector<Box> boxes_;
};

const Window kWindow = {Point{40, 30}, {119, 30}, {119, 89}, {40, 89}};
const double kStep[2] = {1.3, -0.7};  // px per frame

inline std::vector<std::vector<std::uint8_t>> sequence(int frames) {
  const Scene scene;
  std::vector<std::vector<std::uint8_t>> out;
  for (int k = 0; k < frames; ++k) out.push_back(scene.frame(kStep[0] * k, kStep[1] * k));
  return out;
}

}  // namespace testscene
