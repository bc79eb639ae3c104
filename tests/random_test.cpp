#include "random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const uint32_t kSeeds[] = {0,      1,          2,          7,           42,          12345,
                           127773, 2147483646, 2147483647, 2147483648u, 3000000000u, 4294967295u};

std::vector<int> firstValues(RandomSource rng, int count) {
  std::vector<int> v(count);
  for (int& x : v) x = rng.next();
  return v;
}

#ifdef __GLIBC__
// The whole point of the generator: glibc's own rand() after srand(seed), for seeds on both sides
// of 2^31 (stored as negative words) and at the ends of the range.
TEST(RandomSource, SeededYieldsWhatGlibcRandYields) {
  for (uint32_t seed : kSeeds) {
    std::srand(seed);
    std::vector<int> want(5000);
    for (int& x : want) x = std::rand();
    EXPECT_EQ(firstValues(RandomSource(seed), 5000), want) << "seed " << seed;
  }
}
#endif

// Published first values of glibc's rand() after srand(1), so that platforms whose rand() is
// another generator still check ours.
TEST(RandomSource, KnownFirstValuesOfSeedOne) {
  EXPECT_EQ(firstValues(RandomSource(1), 3), (std::vector<int>{1804289383, 846930886, 1681692777}));
  EXPECT_EQ(firstValues(RandomSource(0), 3), firstValues(RandomSource(1), 3));
}

// A seeded source neither reads nor moves rand()'s state; an unseeded one is rand().
TEST(RandomSource, SeededLeavesRandAlone) {
  std::srand(5);
  const int a = std::rand(), b = std::rand();
  std::srand(5);
  RandomSource seeded(9);
  for (int i = 0; i < 100; ++i) seeded.next();
  EXPECT_EQ(std::rand(), a);
  RandomSource processWide;
  EXPECT_EQ(processWide.next(), b);
}

}  // namespace
