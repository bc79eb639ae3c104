/*
 * Checks the polyOverlap module through its call interface: the whole-number area it returns, its
 * behaviour beyond the integer ranges, and its exact error texts. Polygons are 2 x n matrices with
 * one vertex per column, and overlap() turns a pair of them into one number. Several expected
 * values include the effect of the internal grid and of truncation, so they differ from the true
 * area on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gateway_test.h"

namespace {

using host::Array;
using host::matrix;

const host::Module& module() {
  static host::Module m("polyOverlap");
  return m;
}

Array square2() { return matrix(2, 4, {0, 0, 2, 0, 2, 2, 0, 2}); }

double overlap(const Array& p1, const Array& p2) {
  host::Result r = module().call({&p1, &p2}, 1);
  EXPECT_FALSE(r.failed) << r.error;
  // The expected overlaps here are zero or more, so -1 cannot be taken for a correct answer.
  return r.failed ? -1 : host::values(r.outputs[0].get())[0];
}

TEST(PolyOverlapGateway, WholeNumberOverlaps) {
  struct Case {
    const char* name;
    std::vector<double> p2;
    double inter;
  };
  // The other polygon is the square from 0 to 2. In the first case x overlaps from 1 to 2 and y
  // from 0.5 to 2, so 1 * 1.5 = 1.5 becomes 1. Reversing the vertex order must not make the result
  // negative. In the last case the grid leaves the area just below 1, and truncation makes that 0.
  const Case cases[] = {
      {"1.5 truncates to 1", {1, 0.5, 3, 0.5, 3, 3, 1, 3}, 1},
      {"reversed order", {1, 3, 3, 3, 3, 0.5, 1, 0.5}, 1},
      {"2.25 truncates to 2", {0.5, 0.5, 3, 0.5, 3, 3, 0.5, 3}, 2},
      {"0.25 gives 0", {1.5, 1.5, 3, 1.5, 3, 3, 1.5, 3}, 0},
      {"grid quantisation of a true 1", {1, 1, 3, 1, 3, 3, 1, 3}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(overlap(square2(), matrix(2, 4, c.p2)), c.inter) << c.name;
  // True overlaps 108 and 42, which the grid's quantisation leaves just below and at the whole
  // number.
  EXPECT_EQ(overlap(matrix(2, 4, {6, 12, 19, 12, 19, 28, 6, 28}),
                    matrix(2, 4, {3, 1, 18, 1, 18, 21, 3, 21})),
            107);
  // The overlap is 7 wide, from 17 to 24, and 6 high, from 3 to 9.
  EXPECT_EQ(overlap(matrix(2, 4, {13, 0, 27, 0, 27, 10, 13, 10}),
                    matrix(2, 4, {17, 3, 24, 3, 24, 9, 17, 9})),
            42);
  EXPECT_EQ(overlap(square2(), matrix(2, 2, {0, 0, 1, 1})), 0);
  // A polygon without vertices is accepted even as a 0x0 array, although it does not have two
  // rows.
  EXPECT_EQ(overlap(square2(), matrix(0, 0)), 0);
}

TEST(PolyOverlapGateway, LargeOverlapStaysWhole) {
  const double s = 1e5;  // 1e10 squared units, beyond a 32-bit whole number
  const Array big = matrix(2, 4, {0, 0, s, 0, s, s, 0, s});
  EXPECT_NEAR(overlap(big, big), 1e10, 1e3);
}

// A square traced a thousand times overlaps a shifted unit square a thousand times over; the
// weighted edge sums pass the range of 64-bit integers on the way.
TEST(PolyOverlapGateway, ManyTimesWoundPolygon) {
  const int rounds = 1000;
  std::vector<double> wound;
  for (int k = 0; k < rounds; ++k) wound.insert(wound.end(), {0, 0, 2, 0, 2, 2, 0, 2});
  const Array p1 = matrix(2, 4 * rounds, wound);
  const Array p2 = matrix(2, 4, {1, 1, 3, 1, 3, 3, 1, 3});
  // One round shares the square from 1 to 2 in x and y, area 1, so 1000 rounds give about 1000.
  EXPECT_NEAR(overlap(p1, p2), rounds, 1);
}

TEST(PolyOverlapGateway, Messages) {
  const Array ok = square2();
  const Array single = host::singles(2, 4, {0, 0, 2, 0, 2, 2, 0, 2});
  const Array threeRows = matrix(3, 3, {0, 0, 0, 1, 0, 0, 1, 1, 0});
  const Array oneRow = matrix(1, 8, {0, 0, 2, 0, 2, 2, 0, 2});
  const Array complex = host::complexMatrix(2, 4);
  const Array chars = host::text("x");
  // The fifth number is the x of column 3, which the message counts from 1 as vertex 3.
  const Array notFinite = matrix(2, 4, {0, 0, 2, 0, NAN, 2, 0, 2});
  const std::vector<MessageCase> cases = {
      {{}, "usage: [inter] = polyOverlap(p1, p2)"},
      {{ok.get()}, "usage: [inter] = polyOverlap(p1, p2)"},
      {{single.get(), ok.get()}, "Not doubles!\n  P1 is of class single, P2 is of class double!"},
      {{ok.get(), chars.get()}, "Not doubles!\n  P1 is of class double, P2 is of class char!"},
      {{threeRows.get(), ok.get()}, "p1 must have two rows (x and y), one column per vertex"},
      {{ok.get(), oneRow.get()}, "p2 must have two rows (x and y), one column per vertex"},
      {{complex.get(), ok.get()}, "p1 must be real"},
      {{ok.get(), notFinite.get()}, "p2: vertex 3 is not finite"},
  };
  expectMessages(module(), cases, 1);
}

}  // namespace
