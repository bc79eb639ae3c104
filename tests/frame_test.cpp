#include "loop/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "loop/builtins.h"
#include "loop/window.h"
#include "ulps.h"

using namespace tracker::detail;

namespace {

// The sharpness as its rules state it: the box's values copied out column by column, their sum and
// Octave's mean and spread taken of the copies, the four directions' sums in the same order.
Sharpness statedSharpness(const FrameSize& size, const std::vector<double>& I, const Planes& gr,
                          const Win& w) {
  size_t r[4];
  windowRange(size, w, r);
  std::vector<double> m, v;
  const double h = std::sqrt(0.5);
  double d[4] = {0, 0, 0, 0};
  for (size_t x = r[0]; x <= r[1]; ++x)
    for (size_t y = r[2]; y <= r[3]; ++y) {
      const size_t i = (y - 1) + (x - 1) * size.rows;
      m.push_back(gr.m[i]);
      v.push_back(I[i]);
      d[0] = d[0] + std::fabs(gr.x[i]);
      d[1] = d[1] + std::fabs(h * gr.x[i] + h * gr.y[i]);
      d[2] = d[2] + std::fabs(gr.y[i]);
      d[3] = d[3] + std::fabs(h * gr.x[i] - h * gr.y[i]);
    }
  double mean = 0, sd = 0;
  meanAndSpread(v, mean, sd);
  sd = std::max(sd, 1e-3);
  Sharpness s;
  s.all = sum(m) / static_cast<double>(m.size()) / sd;
  for (int k = 0; k < 4; ++k) s.along[k] = d[k] / static_cast<double>(v.size()) / sd;
  return s;
}

// To the bit, on random planes, for boxes inside the frame, across its corner, one pixel wide and
// a single pixel (a spread of zero, raised to its floor).
TEST(Sharpness, AsStatedOverTheWindowsBox) {
  const unsigned seed = 11;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  const FrameSize size{12, 15};
  const size_t n = 12 * 15;
  std::vector<double> I(n);
  Planes gr;
  for (auto* p : {&gr.x, &gr.y, &gr.a, &gr.m}) p->resize(n);
  for (size_t i = 0; i < n; ++i) {
    I[i] = 100 * u(rng) + 50;
    gr.x[i] = u(rng);
    gr.y[i] = u(rng);
    gr.m[i] = std::hypot(gr.x[i], gr.y[i]);
  }
  struct Case {
    const char* name;
    Win w;
  };
  const Case cases[] = {
      {"inside", {3, 2, 9, 2, 9, 8, 3, 8}},
      {"across a corner", {-4, -3, 5, -3, 5, 4, -4, 4}},
      {"one pixel wide", {6, 2, 6, 2, 6, 10, 6, 10}},
      {"one pixel", {7, 7, 7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    const Sharpness got = sharpness(size, I, gr, c.w), want = statedSharpness(size, I, gr, c.w);
    EXPECT_EQ(ulpsApart(got.all, want.all), 0) << c.name << " seed " << seed;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(ulpsApart(got.along[k], want.along[k]), 0) << c.name << " direction " << k;
  }
}

}  // namespace
