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

  std::vector<std::uint8_t> frame(double dx, double dy) const {
    std::vector<std::uint8_t> out(kRows * kCols);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const double x = c - dx, y = r - dy;
        double v = 128;
        for (const Box& b : boxes_) {
          const double cover = clamp(x - b.x + 0.5) * clamp(b.x + b.w - x + 0.5) *
                               clamp(y - b.y + 0.5) * clamp(b.y + b.h - y + 0.5);
          v = v * (1 - cover) + b.grey * cover;
        }
        out[r * kCols + c] = static_cast<std::uint8_t>(std::lround(v));
      }
    return out;
  }

 private:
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
