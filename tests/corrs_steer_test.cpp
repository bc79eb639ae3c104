#include "corrs_steer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using Vec = std::vector<double>;
using Pixels = std::vector<std::pair<unsigned, unsigned>>;

const double kPi = std::acos(-1.0);

// A 2-channel appearance image whose values name their pixel: (x, y) holds (x, -y).
struct Appearance {
  unsigned rows, cols;
  Vec values;
  Appearance(unsigned r, unsigned c) : rows(r), cols(c), values(2 * r * c) {
    for (unsigned x = 1; x <= c; ++x)
      for (unsigned y = 1; y <= r; ++y) {
        const size_t p = (y - 1) + (x - 1) * r;
        values[2 * p] = x;
        values[2 * p + 1] = -static_cast<double>(y);
      }
  }
  Pixels profile(unsigned x, unsigned y, double angle, double radius) const {
    const unsigned c = radius > 0 ? static_cast<unsigned>(std::ceil(radius)) : 0;
    Vec patch(2 * (2 * c + 1), NAN);
    loadAppearance(patch.data(), values.data(), x, y, angle, radius, rows, cols, 2);
    Pixels p;
    for (size_t i = 0; i < patch.size(); i += 2)
      p.emplace_back(static_cast<unsigned>(patch[i]), static_cast<unsigned>(-patch[i + 1]));
    return p;
  }
};

TEST(Appearance, SamplesAlongTheDirection) {
  struct Case {
    const char* name;
    unsigned x, y;
    double angle, radius;
    Pixels want;
  };
  const Case cases[] = {
      {"along +x", 5, 5, 0, 2, {{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
      {"along +y", 5, 5, kPi / 2, 2, {{5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}}},
      {"against the direction first", 5, 5, kPi, 2, {{7, 5}, {6, 5}, {5, 5}, {4, 5}, {3, 5}}},
      {"diagonal, rounded", 5, 5, kPi / 4, 2, {{4, 4}, {5, 5}, {5, 5}, {6, 6}, {6, 6}}},
      {"radius 1.5 as 2", 5, 5, 0, 1.5, {{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
      {"off the left edge", 1, 1, kPi, 2, {{3, 1}, {2, 1}, {1, 1}, {1, 1}, {1, 1}}},
      {"far corner", 8, 9, kPi / 4, 3, {{6, 7}, {7, 8}, {7, 8}, {8, 9}, {8, 9}, {8, 9}, {8, 9}}},
      {"radius 0.4: three centre samples", 4, 3, 0.7, 0.4, {{4, 3}, {4, 3}, {4, 3}}},
      {"radius 0: the centre alone", 4, 3, 0.7, 0, {{4, 3}}},
      {"negative radius: the centre alone", 4, 3, 0.7, -3, {{4, 3}}},
      {"radius not a number: the centre alone", 4, 3, 0.7, NAN, {{4, 3}}},
      {"angle not a number: the centre", 4, 3, NAN, 1, {{4, 3}, {4, 3}, {4, 3}}},
  };
  const Appearance im(9, 8);
  for (const Case& c : cases) EXPECT_EQ(im.profile(c.x, c.y, c.angle, c.radius), c.want) << c.name;
}

TEST(Appearance, SimilarityOfTheBetterHalf) {
  struct Case {
    const char* name;
    Vec first, second, third;  // the three samples' offsets of patch B from A (depth 2)
    double want;
  };
  const Case cases[] = {
      {"identical", {0, 0}, {0, 0}, {0, 0}, 1},
      {"first half differs", {3, -1}, {0, 0}, {0, 0}, 1},
      {"second half differs", {0, 0}, {0, 0}, {0.5, 2}, 1},
      {"0.1 everywhere", {0.1, 0.1}, {-0.1, 0.1}, {0.1, -0.1}, 0.5},
      {"0.2 everywhere", {0.2, 0.2}, {0.2, 0.2}, {0.2, 0.2}, 0},
      {"0.4 everywhere", {0.4, -0.4}, {0.4, 0.4}, {0.4, 0.4}, -1},
      {"centre counts in both halves", {0, 0}, {0.2, 0.2}, {0, 0}, 1 - 5 * std::sqrt(0.08 / 4)},
  };
  for (const Case& c : cases) {
    const Vec a = {0.3, 0.7, 0.1, 0.9, 0.5, 0.5};
    Vec b = a;
    for (int j = 0; j < 2; ++j) {
      b[j] += c.first[j];
      b[2 + j] += c.second[j];
      b[4 + j] += c.third[j];
    }
    EXPECT_NEAR(appearanceSimilarity(a.data(), b.data(), 1, 2), c.want, 1e-12) << c.name;
  }
}

}  // namespace
