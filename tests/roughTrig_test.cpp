#include "roughTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tracker::detail;

namespace {

// Within 1e-11 of the library's sine and cosine over |angle| <= 64: at random angles, and a few
// units in the last place round each multiple of pi/4, where the quadrant and the series change.
TEST(RoughSinCos, NearTheLibrarysValues) {
  const auto check = [](double angle) {
    double s = 0, c = 0;
    roughSinCos(angle, s, c);
    EXPECT_NEAR(s, std::sin(angle), 1e-11) << "angle " << angle;
    EXPECT_NEAR(c, std::cos(angle), 1e-11) << "angle " << angle;
  };
  const unsigned seed = 5;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> anyAngle(-64, 64);
  for (int i = 0; i < 20000; ++i) check(anyAngle(rng));
  const double quarter = std::atan(1.0);
  for (int k = -81; k <= 81; ++k) {
    double a = k * quarter;
    for (int step = 0; step < 4; ++step) a = std::nextafter(a, -100.0);
    for (int step = 0; step < 8; ++step, a = std::nextafter(a, 100.0))
      if (std::fabs(a) <= 64) check(a);
  }
  check(64);
  check(-64);
}

}  // namespace
