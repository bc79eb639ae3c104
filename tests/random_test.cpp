#include "random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace tracker::detail;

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

TEST(RandomDraws, UniformAndNormal) {
  RandomSource rng;  // the process-wide rand()
  srand(7);
  for (int i = 0; i < 10000; ++i) {
    const double d = drand(rng);
    ASSERT_GT(d, 0.0);
    ASSERT_LE(d, 1.0);
  }
  // Same seed, same stream: randNorm takes exactly two draws, the first giving the radius.
  srand(11);
  const double u1 = drand(rng), u2 = drand(rng);
  srand(11);
  EXPECT_DOUBLE_EQ(randNorm(rng), std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2));
  srand(13);
  double sum = 0, sq = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double z = randNorm(rng);
    sum += z;
    sq += z * z;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(sq / n, 1.0, 0.05);
}

}  // namespace
