/*
 * Checks how points and lines move under a 3 x 3 map stored by columns. Points go through A itself
 * and lines through its inverse transpose, and the transpose brings lines back, so a point on a
 * line must stay on it after both are mapped.
 */
#include "geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(AffineMaps, IdentityCopies) {
  const Vec in = {1, 2, 3, -4, 5.5, 1};
  // The three operations share one signature, so one loop covers them; the count is in triples,
  // not doubles.
  for (auto op : {aMultiply, aTMultiply, aTInvMultiply}) {
    Vec out(6);
    op(out.data(), kIdentity, in.data(), 2);
    EXPECT_EQ(out, in);
  }
}

TEST(AffineMaps, TranslationMovesPointsAndLines) {
  const double tx = 3, ty = -2;
  const double A[9] = {1, 0, 0, 0, 1, 0, tx, ty, 1};
  const Vec line = {1, 0, -5};  // x = 5
  Vec mapped(3), back(3);
  aTInvMultiply(mapped.data(), A, line.data(), 1);
  // The line x = 5 moves to x = 8, so its last coefficient goes from -5 to -8.
  EXPECT_EQ(mapped, (Vec{1, 0, -5 - tx}));
  aTMultiply(back.data(), A, mapped.data(), 1);
  EXPECT_EQ(back, line);

  const unsigned xs[1] = {2}, ys[1] = {3};
  double x, y;
  projectA(&x, &y, A, xs, ys, 1);
  EXPECT_EQ(x, 2 + tx);
  EXPECT_EQ(y, 3 + ty);

  const Vec p = {2, 3, 1};
  Vec q(3);
  aMultiply(q.data(), A, p.data(), 1);
  EXPECT_EQ(q, (Vec{2 + tx, 3 + ty, 1}));
}

TEST(AffineMaps, MappedLineStillHoldsMappedPoint) {
  const double A[9] = {1.2, 0.3, 0, -0.3, 1.2, 0, 4, -7, 1};
  // The last coefficient is chosen as -22 so that p lies on l.
  const Vec p = {10, 20, 1}, l = {0.6, 0.8, -(0.6 * 10 + 0.8 * 20)};
  Vec q(3), m(3);
  aMultiply(q.data(), A, p.data(), 1);
  aTInvMultiply(m.data(), A, l.data(), 1);
  EXPECT_NEAR(m[0] * q[0] + m[1] * q[1] + m[2] * q[2], 0.0, 1e-12);
}

TEST(AffineMaps, NormLinesAndRectangleArea) {
  // The normal (3, 4) has length 5, and all three numbers are divided by it, which leaves the line
  // itself unchanged.
  Vec l = {3, 4, 10};
  normLines(l.data(), 1);
  EXPECT_DOUBLE_EQ(l[0], 0.6);
  EXPECT_DOUBLE_EQ(l[1], 0.8);
  EXPECT_DOUBLE_EQ(l[2], 2.0);
  const point rect[4] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
  EXPECT_EQ(rectangleArea(rect), 12.0);
}

TEST(AffineMaps, SingularMapGivesNonFinite) {
  const double A[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
  const Vec l = {1, 0, -5};
  Vec m(3);
  aTInvMultiply(m.data(), A, l.data(), 1);
  EXPECT_FALSE(std::isfinite(m[0]) && std::isfinite(m[1]) && std::isfinite(m[2]));
}

}  // namespace
