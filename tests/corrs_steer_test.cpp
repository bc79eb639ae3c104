#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "corrs.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;
using Pixels = std::vector<std::pair<unsigned, unsigned>>;

// The gradient planes of two column-major frames over the whole image, as the searches read them.
struct GradientPair {
  Vec planes;
  Gradient old{}, now{};
  GradientPair(const Vec& im0, const Vec& im1, unsigned rows, unsigned cols)
      : planes(8 * im0.size()) {
    const auto plane = [&](int i) { return planes.data() + i * im0.size(); };
    old = {plane(0), plane(1), plane(2), plane(3)};
    now = {plane(4), plane(5), plane(6), plane(7)};
    const unsigned limits[4] = {1, 1, cols, rows};
    getGradient(old, im0.data(), rows, cols, limits);
    getGradient(now, im1.data(), rows, cols, limits);
  }
};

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

// The line ends must round as std::round of the library's cosine and sine does, to the bit (the
// sign of a zero too): at random angles, and at the angles where a product crosses a half or zero,
// a few units in the last place to either side.
TEST(RoundedEnds, AsTheLibrarysProducts) {
  const auto same = [](double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
  };
  // Halves away from zero, the sign of a zero kept: std::round as the C standard has it, written
  // out since MinGW's takes 0.5 - 2^-54 to 1.
  const auto round = [](double v) {
    const double whole = std::trunc(v);
    return std::fabs(v - whole) >= 0.5 ? whole + std::copysign(1.0, v) : whole;
  };
  const auto check = [&](double radius, double angle) {
    double hx = 0, hy = 0;
    roundedEnds(radius, angle, hx, hy);
    const double wx = round(radius * std::cos(angle));
    const double wy = round(radius * std::sin(angle));
    EXPECT_TRUE(same(hx, wx) && same(hy, wy)) << "radius " << radius << " angle " << angle << ": "
                                              << hx << ", " << hy << " for " << wx << ", " << wy;
  };
  const unsigned seed = 31;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> anyAngle(-70, 70);
  for (double radius : {0.4, 1.0, 1.5, 2.0, 2.5, 6.0, 7.5, 30.0, 2e6}) {
    for (int i = 0; i < 2000; ++i) check(radius, anyAngle(rng));
    if (radius > 100) continue;  // beyond the fast path: the random angles suffice
    for (double t = -std::floor(radius) - 0.5; t <= radius; t += 1) {
      for (double edge : {t / radius, 0.0}) {
        const double base[] = {std::acos(edge), -std::acos(edge), std::asin(edge),
                               kPi - std::asin(edge), std::acos(edge) + 8 * kPi};
        for (double a : base)
          for (int step = -3; step <= 3; ++step) {
            double v = a;
            for (int k = 0; k < std::abs(step); ++k) v = std::nextafter(v, step < 0 ? -100 : 100);
            check(radius, v);
          }
      }
    }
  }
  for (double angle :
       {0.0, -0.0, kPi / 2, -kPi / 2, kPi, 64.0, -64.0, 65.0, double(NAN), double(INFINITY)})
    check(6, angle);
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

namespace {

// A frame pair with hand-made planes: grOld's direction 0 everywhere, grNew's magnitude 0 and its
// direction without agreement (opposite to the rotated source direction, or across it with repair)
// everywhere but at the marked pixels, so that only marked pixels can score above 0.
struct Mark {
  unsigned x, y;
  double m, a;
};

struct SearchCase {
  const char* name;
  double biPrefLen, rotation;
  bool repair;
  std::vector<Mark> marks;
  unsigned wantX, wantY;  // from the prediction (15, 12) at the source (15, 12)
  unsigned x2 = 15;
};

const int kRows = 24, kCols = 30;

std::pair<unsigned, unsigned> search(const SearchCase& c, double newLook = 0, double phi1 = 0) {
  const size_t size = kRows * kCols;
  Vec a1(size, phi1), a2(size, c.rotation + (c.repair ? kPi / 2 : kPi)), m2(size, 0.0);
  for (const Mark& k : c.marks) {
    const size_t at = (k.y - 1) + (k.x - 1) * static_cast<size_t>(kRows);
    m2[at] = k.m;
    a2[at] = k.a;
  }
  const Vec imOld(size, 0.0), imNew(size, newLook);
  std::vector<unsigned> cf = {15, 12, c.x2, 12};
  const Gradient grOld = {nullptr, nullptr, a1.data(), nullptr};
  const Gradient grNew = {nullptr, nullptr, a2.data(), m2.data()};
  guidedEdgeSearchIteration(cf.data(), grOld, grNew, imOld.data(), imNew.data(), c.rotation,
                            c.biPrefLen, c.repair, kRows, kCols, 1, 1);
  EXPECT_EQ(cf[0], 15u);
  EXPECT_EQ(cf[1], 12u);
  return {cf[2], cf[3]};
}

// The direction at which (cos d + 1) / 2 is o.
double agreeing(double o) { return std::acos(2 * o - 1); }

TEST(GuidedSearch, ScoresAndTies) {
  const SearchCase cases[] = {
      {"a peak 2 px right", 2, 0, false, {{17, 12, 1, 0}}, 17, 12},
      {"w(4) 0.875 > 0.874", 2, 0, false, {{17, 12, 1, agreeing(0.874)}, {19, 12, 1, 0}}, 19, 12},
      {"w(4) 0.875 < 0.876", 2, 0, false, {{17, 12, 1, agreeing(0.876)}, {19, 12, 1, 0}}, 17, 12},
      {"w(6) 0.75 > 0.749", 2, 0, false, {{17, 12, 1, agreeing(0.749)}, {21, 12, 1, 0}}, 21, 12},
      {"w(6) 0.75 < 0.751", 2, 0, false, {{17, 12, 1, agreeing(0.751)}, {21, 12, 1, 0}}, 17, 12},
      {"opposite gradient never wins", 2, 0, false, {{17, 12, 1, kPi}}, 15, 12},
      {"opposite gradient with repair", 2, 0, true, {{17, 12, 1, kPi}}, 17, 12},
      {"equal scores: lower k", 2, 0, false, {{17, 12, 1, 0}, {13, 12, 1, 0}}, 13, 12},
      {"plateau, first pixel", 2, 0, false, {{17, 12, 1, 0}, {18, 12, 1, 0}}, 17, 12},
      {"plateau, second pixel", 2, 0, false, {{17, 12, 1, kPi}, {18, 12, 1, 0}}, 18, 12},
      {"only the peak counts", 2, 0, false, {{17, 12, 1, 0}, {18, 12, 2, 0}}, 18, 12},
      // With biPrefLen 3 the -18 degree line passes (13, 13), the 0 degree line (13, 12).
      {"equal scores: earlier line", 3, 0, false, {{13, 12, 1, 0}, {13, 13, 1, 0}}, 13, 13},
      {"a better later line", 3, 0, false, {{13, 12, 1, 0}, {13, 13, 1, 0.1}}, 13, 12},
      // (18, 15) lies on the line at 0.5 + 18 degrees, on none of the unturned ones.
      {"lines turned by the rotation", 2, 0.5, false, {{18, 15, 1, 0.5}}, 18, 15},
      {"agreement turned too", 2, 0.5, false, {{18, 15, 1, 0.5 + kPi}}, 15, 12},
      {"no peak at all", 2, 0, false, {}, 15, 12},
      // Lines of more than 64 samples form their offsets per sample instead of from a table.
      {"a peak 2 px right on a long line", 12, 0, false, {{17, 12, 1, 0}}, 17, 12},
  };
  for (const SearchCase& c : cases)
    EXPECT_EQ(search(c), std::make_pair(c.wantX, c.wantY)) << c.name;
}

TEST(GuidedSearch, LineEndsNeedTheirOuterNeighbour) {
  // biPrefLen 2: the 0 degree line through (x2, 12) runs over columns x2 - 6 ... x2 + 6.
  struct Case {
    const char* name;
    unsigned x2, peak, want;
  };
  const Case cases[] = {
      {"first sample, neighbour outside", 7, 1, 7},
      {"first sample, neighbour inside", 8, 2, 2},
      {"last sample, neighbour outside", kCols - 6, kCols, kCols - 6},
      {"last sample, neighbour inside", kCols - 7, kCols - 1, kCols - 1},
      // Lines running off the frame: a sample outside is no neighbour either.
      {"the first column, its neighbour off the frame", 5, 1, 5},
      {"the second column", 5, 2, 2},
      {"the last column, its neighbour off the frame", kCols - 4, kCols, kCols - 4},
      {"the last column but one", kCols - 4, kCols - 1, kCols - 1},
  };
  for (const Case& c : cases) {
    SearchCase s = {c.name, 2, 0, false, {{c.peak, 12, 1, 0}}, c.want, 12};
    s.x2 = c.x2;
    EXPECT_EQ(search(s), std::make_pair(c.want, 12u)) << c.name;
  }
}

TEST(GuidedSearch, DegenerateInputsKeepThePrediction) {
  const SearchCase peak = {"", 2, 0, false, {{17, 12, 1, 0}}, 15, 12};
  EXPECT_EQ(search(peak, 1.0), std::make_pair(15u, 12u)) << "similarity -4";
  EXPECT_EQ(search(peak, 0.0, NAN), std::make_pair(15u, 12u)) << "source direction not a number";
  for (double len : {0.0, -1.0, std::nan("")}) {
    SearchCase c = peak;
    c.biPrefLen = len;
    EXPECT_EQ(search(c), std::make_pair(15u, 12u)) << len;
  }
  SearchCase turned = peak;
  turned.rotation = NAN;
  EXPECT_EQ(search(turned), std::make_pair(15u, 12u)) << "rotation not a number";
}

}  // namespace

namespace {

TEST(GuidedSearch, FollowsAShiftedStepEdge) {
  // Dark left of column 10 in the old frame, of column 12 in the new one; the sources sit on the
  // edge and predict no motion. A faint vertical ramp turns the flat parts' gradient across the
  // edge's, or their zero-magnitude plateaus would match the dark half at score 1 as well. The
  // appearance has depth channels derived from the image.
  const unsigned rows = 20, cols = 24;
  Vec im0(rows * cols), im1(rows * cols);
  for (unsigned c = 0; c < cols; ++c)
    for (unsigned r = 0; r < rows; ++r) {
      im0[r + c * rows] = (c + 1 > 10 ? 1.0 : 0.0) + 0.02 * r;
      im1[r + c * rows] = (c + 1 > 12 ? 1.0 : 0.0) + 0.02 * r;
    }
  const GradientPair g(im0, im1, rows, cols);
  const Gradient &grOld = g.old, &grNew = g.now;
  for (unsigned depth : {1u, 3u}) {
    Vec look0(depth * im0.size()), look1(depth * im1.size());
    for (size_t p = 0; p < im0.size(); ++p)
      for (unsigned j = 0; j < depth; ++j) {
        look0[p * depth + j] = im0[p] * (j + 1.0);
        look1[p * depth + j] = im1[p] * (j + 1.0);
      }
    std::vector<unsigned> cf, want;
    for (unsigned y = 4; y <= 16; ++y) {
      cf.insert(cf.end(), {10, y, 10, y});
      want.insert(want.end(), {10, y, 12, y});
    }
    guidedEdgeSearchIteration(cf.data(), grOld, grNew, look0.data(), look1.data(), 0, 2, false,
                              rows, cols, depth, static_cast<unsigned>(cf.size() / 4));
    EXPECT_EQ(cf, want) << depth;
  }
}

}  // namespace

namespace {

// Near the border each sample of a line is tested against the frame, away from it none is: a point
// near each border must end where the same point, its surroundings alike, ends in a larger frame
// that holds the small one in its middle. The lines run almost along the border they are near,
// so that none leaves the small frame.
TEST(GuidedSearch, NearTheBorderAsInALargerFrame) {
  const unsigned rows = 24, cols = 30, pad = 10, bigRows = rows + 2 * pad, bigCols = cols + 2 * pad;
  for (unsigned seed : {1u, 2u, 3u})
    for (double along : {0.0, kPi / 2}) {  // lines along x near the top and bottom; along y
      std::mt19937 rng(seed);
      std::uniform_real_distribution<double> unit(0, 1), turn(-0.05, 0.05);
      const size_t big = size_t{bigRows} * bigCols;
      Vec aOld(big), aNew(big), mNew(big), lookOld(big), lookNew(big);
      for (size_t i = 0; i < big; ++i) {
        aOld[i] = along + turn(rng);
        aNew[i] = along + turn(rng);
        mNew[i] = unit(rng);
        lookOld[i] = unit(rng);
        lookNew[i] = unit(rng);
      }
      // The small frame: the big one's middle.
      const auto middle = [&](const Vec& v) {
        Vec out(size_t{rows} * cols);
        for (unsigned x = 1; x <= cols; ++x)
          for (unsigned y = 1; y <= rows; ++y)
            out[(y - 1) + (x - 1) * rows] = v[(y + pad - 1) + (x + pad - 1) * bigRows];
        return out;
      };
      Vec sOld = middle(aOld), sNew = middle(aNew), sM = middle(mNew), sLookOld = middle(lookOld),
          sLookNew = middle(lookNew);
      std::vector<unsigned> small;
      const unsigned length = along == 0 ? cols : rows, across = along == 0 ? rows : cols;
      for (unsigned i = 8; i + 8 <= length; ++i)
        for (unsigned b : {5u, 6u, across - 5, across - 4}) {
          const unsigned x = along == 0 ? i : b, y = along == 0 ? b : i;
          small.insert(small.end(), {x + 1, y, x, y});
        }
      std::vector<unsigned> large = small;
      for (unsigned& v : large) v += pad;
      const unsigned count = static_cast<unsigned>(small.size() / 4);
      const Gradient smallOld = {nullptr, nullptr, sOld.data(), nullptr};
      const Gradient smallNew = {nullptr, nullptr, sNew.data(), sM.data()};
      const Gradient bigOld = {nullptr, nullptr, aOld.data(), nullptr};
      const Gradient bigNew = {nullptr, nullptr, aNew.data(), mNew.data()};
      guidedEdgeSearchIteration(small.data(), smallOld, smallNew, sLookOld.data(), sLookNew.data(),
                                0, 1.5, false, rows, cols, 1, count);
      guidedEdgeSearchIteration(large.data(), bigOld, bigNew, lookOld.data(), lookNew.data(), 0,
                                1.5, false, bigRows, bigCols, 1, count);
      for (unsigned& v : large) v -= pad;
      EXPECT_EQ(small, large) << "seed " << seed << ", lines along " << along;
    }
}

// Neighbouring points' search lines meet the same candidates, whose appearance the search may load
// once for all of them: each point must end where a search of it alone puts it, also near the
// image's border and for several appearance channels.
TEST(GuidedSearch, ManyPointsAsEachAlone) {
  const unsigned rows = 30, cols = 40;
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> grey(0, 1);
    std::uniform_int_distribution<int> shift(-2, 2);
    Vec im0(rows * cols), im1(rows * cols);
    for (double& v : im0) v = grey(rng);
    for (double& v : im1) v = grey(rng);
    const GradientPair g(im0, im1, rows, cols);
    const Gradient &grOld = g.old, &grNew = g.now;
    std::vector<unsigned> cf;
    for (unsigned x = 1; x <= cols; x += 3)
      for (unsigned y = 1; y <= rows; y += 2) {
        const int px = static_cast<int>(x) + shift(rng), py = static_cast<int>(y) + shift(rng);
        cf.insert(cf.end(), {x, y, static_cast<unsigned>(std::clamp<int>(px, 1, cols)),
                             static_cast<unsigned>(std::clamp<int>(py, 1, rows))});
      }
    for (unsigned depth : {1u, 2u}) {
      Vec look0(depth * im0.size()), look1(depth * im1.size());
      for (size_t p = 0; p < im0.size(); ++p)
        for (unsigned j = 0; j < depth; ++j) {
          look0[p * depth + j] = j ? 1 - im0[p] : im0[p];
          look1[p * depth + j] = j ? 1 - im1[p] : im1[p];
        }
      std::vector<unsigned> all = cf, alone = cf;
      const unsigned count = static_cast<unsigned>(cf.size() / 4);
      guidedEdgeSearchIteration(all.data(), grOld, grNew, look0.data(), look1.data(), 0.1, 1.5,
                                false, rows, cols, depth, count);
      for (unsigned k = 0; k < count; ++k)
        guidedEdgeSearchIteration(&alone[4 * k], grOld, grNew, look0.data(), look1.data(), 0.1, 1.5,
                                  false, rows, cols, depth, 1);
      EXPECT_EQ(all, alone) << "seed " << seed << ", depth " << depth;
      EXPECT_NE(all, cf) << "seed " << seed << ": no point moved";
    }
  }
}

}  // namespace
