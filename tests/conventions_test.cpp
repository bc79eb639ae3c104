// The conventions the faces share: a box's corners, a colour frame's grey, the seed domain.
#include "tracker/conventions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// A box starting at (10, 20), 5 wide and 3 high, ends at x = 10 + 5 - 1 = 14 and y = 20 + 3 - 1 =
// 22; the corners run from the first one along x, then along y.
TEST(Conventions, BoxCornersAreOnTheCornerPixelsCentres) {
  const tracker::Window w = tracker::boxWindow(10, 20, 5, 3);
  const double want[4][2] = {{10, 20}, {14, 20}, {14, 22}, {10, 22}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(w[k].x, want[k][0]);
    EXPECT_EQ(w[k].y, want[k][1]);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& bad : std::vector<std::vector<double>>{
           {0, 0, 1, 5}, {0, 0, 5, 1.5}, {nan, 0, 5, 5}, {0, 0, INFINITY, 5}, {0, 0, nan, 5}})
    EXPECT_THROW(tracker::boxWindow(bad[0], bad[1], bad[2], bad[3]), std::invalid_argument);
}

// Each sample type and channel count against the sum written out, on a padded row step.
TEST(Conventions, GreyOfEverySampleTypeAndChannelCount) {
  const int rows = 2, cols = 3;
  for (const int channels : {1, 3, 4}) {
    // The step is in bytes and covers two unused samples: with 3 channels, (9 + 2) * 2 = 22 bytes
    // for 16 bits and 11 for 8.
    const std::size_t step = (cols * channels + 2) * sizeof(std::uint16_t);
    std::vector<std::uint16_t> u16(step / sizeof(std::uint16_t) * rows);
    std::vector<std::uint8_t> u8(u16.size() * 2);
    const std::size_t u8step = step / 2;
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < cols * channels; ++i) {
        u16[r * step / 2 + i] = static_cast<std::uint16_t>(997 * (r * 31 + i + 1));
        u8[r * u8step + i] = static_cast<std::uint8_t>(37 * (r * 7 + i) + 3);
      }
    std::vector<double> g8(rows * cols), g16(rows * cols);
    tracker::toGrey(u8.data(), tracker::SampleType::u8, rows, cols, channels, u8step, g8.data());
    tracker::toGrey(u16.data(), tracker::SampleType::u16, rows, cols, channels, step, g16.data());
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        // Stored order puts the 0.299 weight on the third channel and 0.114 on the first; a fourth
        // is left out. Each sample is scaled before weighting, and the exact comparison below
        // depends on that order.
        const auto want = [&](auto at, double scale) {
          if (channels == 1) return at(0) / scale;
          return 0.299 * (at(2) / scale) + 0.587 * (at(1) / scale) + 0.114 * (at(0) / scale);
        };
        EXPECT_EQ(g8[r * cols + c],
                  want([&](int k) { return double(u8[r * u8step + c * channels + k]); }, 255))
            << channels;
        EXPECT_EQ(g16[r * cols + c],
                  want([&](int k) { return double(u16[r * step / 2 + c * channels + k]); }, 65535))
            << channels;
      }
  }
  std::vector<double> out(4);
  // The step of 16 bytes is right for 2 columns of 2 floats, so the channel count is what must be
  // refused.
  const float two[2 * 2 * 2] = {};
  EXPECT_THROW(tracker::toGrey(two, tracker::SampleType::f32, 2, 2, 2, 16, out.data()),
               std::invalid_argument);
}

TEST(Conventions, SeedDomainIsTheWholeNumbersOfThirtyTwoBits) {
  for (const double v : {0.0, 1.0, 4294967295.0}) EXPECT_TRUE(tracker::isSeed(v)) << v;
  // -0.5 must fail although truncation would turn it into 0; 4294967296 is 2^32, one past the
  // largest seed.
  for (const double v : {-1.0, 0.5, 4294967296.0, double(NAN), double(INFINITY), -0.5})
    EXPECT_FALSE(tracker::isSeed(v)) << v;
}

}  // namespace
