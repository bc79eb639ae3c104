/*
 * Exercises three routines on point arrays in which a point takes four numbers: previous x and y,
 * then current x and y. Coordinates count from 1 and image planes are stored column by column. The
 * search tests paint a Field, hand its planes over as a Gradient and check the current pairs,
 * which are moved in place towards stronger magnitude. The border tests mark current positions and
 * look for a point outside the image.
 */
#include "corrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;
using Points = std::vector<unsigned>;

const double kPi = 3.141592653589793;

struct Field {
  unsigned rows, cols;
  Vec a, m;
  Field(unsigned r, unsigned c, double angle) : rows(r), cols(c), a(r * c, angle), m(r * c, 0.0) {}
  // A column is contiguous and both coordinates count from 1: with 12 rows, (10, 5) is element 4 +
  // 9 * 12 = 112. There is no range check.
  double& at(Vec& plane, unsigned x, unsigned y) { return plane[(y - 1) + (x - 1) * rows]; }
  // The pointers borrow a and m, so the Field must outlive the search. The first two planes are
  // null, so these tests depend on the search doing without them.
  Gradient gradient() { return Gradient{nullptr, nullptr, a.data(), m.data()}; }
};

// One point from (x, y), with the previous frame's position set apart so it can be checked.
Points trace(Field& f, double biPrefLen, unsigned x, unsigned y) {
  // 91 and 92 match no position in the 12 by 20 field, so an overwrite of the previous pair shows.
  Points p = {91, 92, x, y};
  unguidedEdgeSearchIteration(p.data(), f.gradient(), biPrefLen, f.rows, f.cols, 1);
  EXPECT_EQ(p[0], 91u);
  EXPECT_EQ(p[1], 92u);
  return p;
}

TEST(UnguidedSearch, Moves) {
  struct Case {
    const char* name;
    double angle, biPrefLen;
    std::function<void(Field&)> paint;
    unsigned x, y, xEnd, yEnd;
  };
  // A sample's magnitude is weakened with distance before samples are compared, and biPrefLen sets
  // how far the search reaches. From x = 7 with biPrefLen 2, a magnitude of 1 at x = 10 still wins
  // against 0 under the point.
  const Case cases[] = {
      {"climbs to the strong column", 0, 2,
       [](Field& f) {
         for (unsigned y = 1; y <= f.rows; ++y) f.at(f.m, 10, y) = 1;
       },
       7, 5, 10, 5},
      {"no magnitude anywhere: stays", 0, 2, [](Field&) {}, 7, 5, 7, 5},
      {"samples beyond the edge are clamped onto it", kPi, 2, [](Field& f) { f.at(f.m, 1, 5) = 1; },
       3, 5, 1, 5},
      {"clamped onto the last row", kPi / 2, 2, [](Field& f) { f.at(f.m, 4, 12) = 1; }, 4, 10, 4,
       12},
      {"biPrefLen 0: one sample, the point itself", 0, 0, [](Field& f) { f.at(f.m, 8, 5) = 100; },
       7, 5, 7, 5},
      {"equal scores: the sample towards -direction wins", 0, 2,
       [](Field& f) { f.at(f.m, 8, 5) = f.at(f.m, 12, 5) = 1; }, 10, 5, 8, 5},
      {"equal scores, direction pi: the other side wins", kPi, 2,
       [](Field& f) { f.at(f.m, 8, 5) = f.at(f.m, 12, 5) = 1; }, 10, 5, 12, 5},
      {"down the image along pi/2", kPi / 2, 2, [](Field& f) { f.at(f.m, 5, 8) = 1; }, 5, 5, 5, 8},
      {"climbs in two passes", 0, 2,
       [](Field& f) {
         f.at(f.m, 10, 5) = 1;
         f.at(f.m, 14, 5) = 10;
       },
       7, 5, 14, 5},
      {"the own sample outscores a weaker far one", 0, 2,
       [](Field& f) {
         f.at(f.m, 7, 5) = 1;
         f.at(f.m, 10, 5) = 2;  // weight exp(-1) leaves 0.74
       },
       7, 5, 7, 5},
      {"a magnitude that is not a number is never chosen", 0, 2,
       [](Field& f) {
         f.at(f.m, 10, 5) = NAN;
         f.at(f.m, 9, 5) = 0.5;
       },
       7, 5, 9, 5},
      {"a direction that is not a number: stays", NAN, 2, [](Field& f) { f.at(f.m, 8, 5) = 1; }, 7,
       5, 7, 5},
      {"an infinite direction: stays", INFINITY, 2, [](Field& f) { f.at(f.m, 8, 5) = 1; }, 7, 5, 7,
       5},
      {"biPrefLen 0.5 reaches 2 pixels", 0, 0.5, [](Field& f) { f.at(f.m, 9, 5) = 1; }, 7, 5, 9, 5},
      {"biPrefLen 0.5 does not reach 3", 0, 0.5, [](Field& f) { f.at(f.m, 10, 5) = 1; }, 7, 5, 7,
       5},
  };
  for (const Case& c : cases) {
    Field f(12, 20, c.angle);
    c.paint(f);
    const Points p = trace(f, c.biPrefLen, c.x, c.y);
    EXPECT_EQ(p[2], c.xEnd) << c.name;
    EXPECT_EQ(p[3], c.yEnd) << c.name;
  }
}

TEST(UnguidedSearch, PointsMoveIndependentlyAndKeepTheirPreviousPosition) {
  Field f(12, 20, 0);
  for (unsigned y = 1; y <= f.rows; ++y) f.at(f.m, 10, y) = 1;
  // The first point moves 3 right and the second 3 left onto column 10; the third is 10 pixels
  // away and stays.
  Points p = {1, 2, 7, 5, 3, 4, 13, 9, 5, 6, 20, 1};
  unguidedEdgeSearchIteration(p.data(), f.gradient(), 2, f.rows, f.cols, 3);
  EXPECT_EQ(p, (Points{1, 2, 10, 5, 3, 4, 10, 9, 5, 6, 20, 1}));
}

TEST(UnguidedSearch, EmptyArray) {
  Field f(3, 3, 0);
  unguidedEdgeSearchIteration(nullptr, f.gradient(), 2, f.rows, f.cols, 0);
}

// Every move raises the magnitude under the point, the point stays in the image, and a second
// search from the result moves nothing.
TEST(UnguidedSearch, RandomFieldsClimbAndSettle) {
  const unsigned seed = 4242;
  srand(seed);
  unsigned moves = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const unsigned rows = 5 + rand() % 30, cols = 5 + rand() % 30, count = 50;
    Field f(rows, cols, 0);
    for (double& v : f.a) v = (rand() / (RAND_MAX + 1.0) * 2 - 1) * kPi;
    for (double& v : f.m) v = rand() % 100;
    const double biPrefLen = (rand() % 12) / 4.0;
    Points p(4 * count);
    for (unsigned k = 0; k < count; ++k) {
      p[4 * k] = p[4 * k + 2] = 1 + rand() % cols;
      p[4 * k + 1] = p[4 * k + 3] = 1 + rand() % rows;
    }
    const Points start = p;
    unguidedEdgeSearchIteration(p.data(), f.gradient(), biPrefLen, rows, cols, count);
    for (unsigned k = 0; k < count; ++k) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial << " point " << k);
      EXPECT_EQ(p[4 * k], start[4 * k]);
      EXPECT_EQ(p[4 * k + 1], start[4 * k + 1]);
      // ASSERT, since the lookups below would index outside the plane for a bad position.
      ASSERT_TRUE(p[4 * k + 2] >= 1 && p[4 * k + 2] <= cols && p[4 * k + 3] >= 1 &&
                  p[4 * k + 3] <= rows);
      const double before = f.at(f.m, start[4 * k + 2], start[4 * k + 3]);
      const double after = f.at(f.m, p[4 * k + 2], p[4 * k + 3]);
      const bool moved = p[4 * k + 2] != start[4 * k + 2] || p[4 * k + 3] != start[4 * k + 3];
      if (moved) {
        EXPECT_GT(after, before);
        ++moves;
      }
    }
    const Points settled = p;
    unguidedEdgeSearchIteration(p.data(), f.gradient(), biPrefLen, rows, cols, count);
    EXPECT_EQ(p, settled) << "seed " << seed << " trial " << trial;
  }
  // Without enough moves among the 1000 points, the check on rising magnitude would hardly run and
  // the test would pass for nothing.
  EXPECT_GT(moves, 100u) << "seed " << seed;
}

TEST(Border, MarksEachCurrentPositionOnce) {
  const unsigned rows = 4;
  std::vector<unsigned char> border(rows * 3, 0);
  // The previous pairs are bait: (9, 9) lies outside the 4 by 3 image and (2, 2) must stay
  // unmarked. (2, 3) occurs twice as a current position.
  const Points p = {9, 9, 2, 3, 9, 9, 2, 3, 1, 1, 3, 4, 2, 2, 1, 1};
  markBorder(border.data(), p.data(), rows, 4);
  std::vector<unsigned char> want(rows * 3, 0);
  // (2, 3) is element 2 + 1 * 4 = 6, (3, 4) is 3 + 2 * 4 = 11, and (1, 1) is 0.
  want[2 + 1 * rows] = want[3 + 2 * rows] = want[0] = 1;
  EXPECT_EQ(border, want);
}

TEST(Border, FirstPointOutside) {
  struct Case {
    Points p;
    // Offset of the pair to test within a point: 0 for the previous position, 2 for the current
    // one.
    unsigned row;
    // Index of the first point outside, or the point count when there is none.
    size_t outside;
  };
  const Case cases[] = {
      {{1, 1, 5, 4}, 2, 1},
      {{1, 1, 5, 4}, 0, 1},
      {{1, 1, 6, 4}, 2, 0},
      {{1, 1, 5, 5}, 2, 0},
      {{0, 1, 5, 4}, 0, 0},
      {{1, 0, 5, 4}, 0, 0},
      {{1, 1, 1, 1, 1, 1, 0, 3}, 2, 1},
      {{1, 1, 1, 1, 1, 1, 2, 3}, 2, 2},
  };
  for (const Case& c : cases) {
    const unsigned count = static_cast<unsigned>(c.p.size() / 4);
    // With 4 rows and 5 columns, x = 5 passes while y = 5 does not, which would expose swapped
    // bounds.
    EXPECT_EQ(firstPointOutside(c.p.data(), count, c.row, 4, 5), c.outside);
  }
}

}  // namespace
