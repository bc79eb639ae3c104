// Octave's median as the loop takes it: the values it gives against a full sort, over sizes on
// both sides of the counting selection's threshold, with ties, zeros of both signs, infinities
// and values of every magnitude and sign.
#include "loop/builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double sortedMedian(Vec v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value drawn for kind k: spread out, clustered (most leading bits shared), few distinct
// values, or of both signs around zero with infinities.
double draw(std::mt19937& rng, int kind) {
  std::uniform_real_distribution<double> u(0, 1);
  switch (kind) {
    case 0:
      return std::ldexp(u(rng) - 0.5, static_cast<int>(rng() % 200) - 100);
    case 1:
      return 0.25 + std::ldexp(u(rng), -40);
    case 2:
      return static_cast<double>(rng() % 3);
    default: {
      const double v[] = {-0.0,
                          0.0,
                          -1.5,
                          2.5,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          u(rng) - 0.5};
      return v[rng() % 7];
    }
  }
}

TEST(Median, AsTheMiddleOfTheSortedValues) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    for (size_t n : {1, 2, 3, 511, 512, 513, 1000, 4097, 10001})
      for (int kind = 0; kind < 4; ++kind) {
        Vec v(n);
        for (double& x : v) x = draw(rng, kind);
        const double want = sortedMedian(v);
        Vec w = v;
        const double got = median(w);
        // a middle zero may carry either sign, as selection leaves it
        EXPECT_TRUE(want == 0 ? got == 0 : sameBits(got, want))
            << "seed " << seed << " n " << n << " kind " << kind << ": " << got << " for " << want;
        std::sort(v.begin(), v.end());
        std::sort(w.begin(), w.end());
        EXPECT_EQ(v, w) << "seed " << seed << " n " << n << " kind " << kind
                        << ": not a reordering";
      }
  }
}

TEST(Median, EdgeValues) {
  Vec empty;
  EXPECT_TRUE(std::isnan(median(empty)));
  Vec withNan(600, 1.0);
  withNan[300] = NAN;
  EXPECT_TRUE(std::isnan(median(withNan)));
  Vec split(1000, 1.0);  // the middle pair across digits: 1 and 3
  std::fill(split.begin() + 500, split.end(), 3.0);
  EXPECT_EQ(median(split), 2.0);
}

}  // namespace
