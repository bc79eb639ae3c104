/*
 * Checks the gradient and line fitting of geometry.h at the edges of images and rectangles, mostly
 * against a slower direct computation. Planes are stored column by column and indexed from 0 as r
 * + c * M, whereas limits and points count from 1 and name x, the column, before y. Planes are
 * filled with a marker before each gradient run, so that pixels left alone can be told from
 * written ones. The line tests feed such planes, or random ones, to getLines and compare normals,
 * offsets and the number of lines turned round.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry.h"
#include "ulps.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;
// Lies strictly between 0 and 1: the half keeps it off 0, and adding 1.0 as a double keeps
// RAND_MAX + 1 from overflowing an int.
double uniform() { return (rand() + 0.5) / (RAND_MAX + 1.0); }

// The gradient as the rules state it, pixel by pixel, as an oracle for getGradient.
struct Oracle {
  // A reference, so the image must outlive the oracle.
  const Vec& image;
  size_t M, N;
  std::array<unsigned, 4> limits;  // xMin, yMin, xMax, yMax

  double at(size_t r, size_t c) const { return image[r + c * M]; }
  // Both ends belong to the rectangle; with xMin above xMax or yMin above yMax no pixel is inside.
  bool inRect(size_t r, size_t c) const {
    return limits[0] <= c + 1 && c + 1 <= limits[2] && limits[1] <= r + 1 && r + 1 <= limits[3];
  }
  bool writesDerivatives(size_t r, size_t c) const {
    // Written as r + 2 <= M rather than r <= M - 2, which would wrap round for an unsigned M below
    // 2.
    const bool innerRow = 1 <= r && r + 2 <= M, innerCol = 1 <= c && c + 2 <= N;
    const bool left = limits[0] == 1, top = limits[1] == 1;
    const bool right = limits[2] == N, bottom = limits[3] == M;
    if (innerRow && innerCol) return inRect(r, c);
    // A border strip is written along its whole length once the limits touch that border, whatever
    // the other two limits are. With limits 1, 3, 4, 5 on 10 by 10 pixels, row 7 of column 0 is
    // written although it lies below the rectangle.
    if (innerRow) return c == 0 ? left : right;
    if (innerCol) return r == 0 ? top : bottom;
    return (c == 0 ? left : right) && (r == 0 ? top : bottom);  // a corner
  }
  // One-sided at the first and last column, where a neighbour is missing, and half the distance
  // between both neighbours elsewhere. N must be at least 2; at exactly 2 both columns give the
  // same difference.
  double dx(size_t r, size_t c) const {
    if (c == 0) return at(r, 1) - at(r, 0);
    if (c == N - 1) return at(r, N - 1) - at(r, N - 2);
    return (at(r, c + 1) - at(r, c - 1)) * 0.5;
  }
  double dy(size_t r, size_t c) const {
    if (r == 0) return at(1, c) - at(0, c);
    if (r == M - 1) return at(M - 1, c) - at(M - 2, c);
    return (at(r + 1, c) - at(r - 1, c)) * 0.5;
  }
};

// Derivatives along x and y, then the angle atan2(y, x) in radians and the length of that vector.
struct Planes {
  Vec x, y, a, m;
};

// Out of reach of real results here: pixels go from 0 to 255, so derivatives stay within 255
// either way and lengths are not negative.
const double kUntouched = -12345.0;

Planes runGradient(const Vec& image, unsigned M, unsigned N, std::array<unsigned, 4> limits) {
  Planes p{Vec(M * N, kUntouched), Vec(M * N, kUntouched), Vec(M * N, kUntouched),
           Vec(M * N, kUntouched)};
  getGradient(Gradient{p.x.data(), p.y.data(), p.a.data(), p.m.data()}, image.data(), M, N,
              limits.data());
  return p;
}

// Whole numbers below 256 keep differences, halves and sums of squares exact in a double, so the
// tests can ask for equality.
Vec randomImage(size_t count) {
  Vec image(count);
  for (double& v : image) v = rand() % 256;
  return image;
}

TEST(Gradient, WritesTheRectangleAndTheStripsItTouches) {
  struct Case {
    unsigned M, N;
    std::array<unsigned, 4> limits;
  };
  // Limits 6, 1, 3, 10 and 1, 6, 10, 4 describe empty rectangles that still touch two borders, so
  // strips are written without any angle or length. In the 2 by 2 image every pixel is a corner.
  const Case cases[] = {
      {10, 10, {1, 3, 4, 5}},     {10, 10, {1, 1, 10, 10}}, {10, 10, {2, 2, 9, 9}},
      {10, 10, {3, 1, 5, 10}},    {10, 10, {6, 1, 3, 10}},  {10, 10, {1, 6, 10, 4}},
      {10, 10, {10, 10, 10, 10}}, {9, 12, {1, 9, 12, 9}},   {2, 2, {1, 1, 2, 2}},
      {2, 7, {1, 1, 7, 2}},       {7, 2, {2, 1, 2, 7}},     {3, 3, {2, 2, 2, 2}},
      {5, 3, {1, 2, 1, 4}},
  };
  const unsigned seed = 7;
  srand(seed);
  for (const Case& c : cases) {
    const Vec image = randomImage(c.M * c.N);
    const Oracle o{image, c.M, c.N, c.limits};
    const Planes p = runGradient(image, c.M, c.N, c.limits);
    for (size_t col = 0; col < c.N; ++col)
      for (size_t r = 0; r < c.M; ++r) {
        const size_t k = r + col * c.M;
        // Derivatives cover the rectangle and the strips, angle and length the rectangle alone.
        const bool d = o.writesDerivatives(r, col), polar = o.inRect(r, col);
        const double dx = o.dx(r, col), dy = o.dy(r, col);
        SCOPED_TRACE(testing::Message()
                     << c.M << "x" << c.N << " limits " << c.limits[0] << "," << c.limits[1] << ","
                     << c.limits[2] << "," << c.limits[3] << " pixel row " << r << " col " << col);
        EXPECT_EQ(p.x[k], d ? dx : kUntouched);
        EXPECT_EQ(p.y[k], d ? dy : kUntouched);
        EXPECT_EQ(p.m[k], polar ? std::sqrt(dx * dx + dy * dy) : kUntouched);
        // The angle may differ from the library's by one unit in the last place; the other three
        // planes must match exactly.
        if (polar)
          EXPECT_LE(ulpsApart(p.a[k], std::atan2(dy, dx)), 1);
        else
          EXPECT_EQ(p.a[k], kUntouched);
      }
  }
}

TEST(Gradient, LimitsOnTheLeftEdgeOfATenByTenImage) {
  srand(11);
  const Planes p = runGradient(randomImage(100), 10, 10, {1, 3, 4, 5});
  auto written = [](const Vec& plane, size_t r, size_t c) {
    return plane[r + 10 * c] != kUntouched;
  };
  size_t derivatives = 0, polar = 0;
  for (size_t c = 0; c < 10; ++c)
    for (size_t r = 0; r < 10; ++r) {
      // Rows 1 to 8 only: the corners would need the top or bottom limit to touch as well.
      const bool leftStrip = c == 0 && r >= 1 && r <= 8;
      const bool block = c >= 1 && c <= 3 && r >= 2 && r <= 4;
      EXPECT_EQ(written(p.x, r, c), leftStrip || block) << r << "," << c;
      EXPECT_EQ(written(p.m, r, c), c <= 3 && r >= 2 && r <= 4) << r << "," << c;
      derivatives += written(p.y, r, c);
      polar += written(p.a, r, c);
    }
  // The strip gives 8 pixels and the block 3 columns of 3 rows, 9; the first column's part of the
  // rectangle is already in the strip. Angle and length cover 4 columns of 3 rows, 12.
  EXPECT_EQ(derivatives, 8u + 9u);
  EXPECT_EQ(polar, 12u);
}

TEST(Gradient, KnownImages) {
  const unsigned M = 5, N = 6;
  const double pi = std::acos(-1.0);
  struct Case {
    const char* name;
    double (*value)(size_t r, size_t c);
    double x, y, a, m;
  };
  // In the falling ramp the y derivative is a positive zero, for which atan2 gives pi; a negative
  // zero would give -pi and fail the comparison.
  const Case cases[] = {
      {"constant", [](size_t, size_t) { return 3.5; }, 0, 0, 0, 0},
      {"ramp along x", [](size_t, size_t c) { return double(c); }, 1, 0, 0, 1},
      {"ramp along y", [](size_t r, size_t) { return double(r); }, 0, 1, pi / 2, 1},
      {"falling ramp along x", [](size_t, size_t c) { return -2.0 * c; }, -2, 0, pi, 2},
  };
  for (const Case& c : cases) {
    Vec image(M * N);
    for (size_t col = 0; col < N; ++col)
      for (size_t r = 0; r < M; ++r) image[r + col * M] = c.value(r, col);
    const Planes p = runGradient(image, M, N, {1, 1, N, M});
    for (size_t k = 0; k < M * N; ++k) {
      EXPECT_EQ(p.x[k], c.x) << c.name << " element " << k;
      EXPECT_EQ(p.y[k], c.y) << c.name << " element " << k;
      EXPECT_EQ(p.a[k], c.a) << c.name << " element " << k;
      EXPECT_EQ(p.m[k], c.m) << c.name << " element " << k;
    }
  }
}

TEST(Gradient, TwoByTwoUsesOneSidedDifferencesOnly) {
  const Vec image = {1, 4, 2, 9};  // column-major: I(0,0)=1, I(1,0)=4, I(0,1)=2, I(1,1)=9
  const Planes p = runGradient(image, 2, 2, {1, 1, 2, 2});
  // Along x the rows give 2 - 1 = 1 and 9 - 4 = 5, the same in both columns; along y the columns
  // give 4 - 1 = 3 and 9 - 2 = 7.
  EXPECT_EQ(p.x, (Vec{1, 5, 1, 5}));
  EXPECT_EQ(p.y, (Vec{3, 3, 7, 7}));
}

// A vertical step edge between columns 4 and 5 (1-based 5 and 6 get x = 0.5 on either side).
Planes stepEdge(unsigned M, unsigned N, double dark, double bright) {
  // N must exceed 5 for the edge to exist. Columns away from it get a zero derivative, so sums
  // over a neighbourhood at the edge point straight along x.
  Vec image(M * N);
  for (size_t c = 0; c < N; ++c)
    for (size_t r = 0; r < M; ++r) image[r + c * M] = c < 5 ? dark : bright;
  return runGradient(image, M, N, {1, 1, N, M});
}

TEST(Lines, StepEdges) {
  struct Case {
    const char* name;
    double dark, bright, a, b, sign;
  };
  const Case cases[] = {
      {"bright on the right", 0, 1, 1, 0, -1},
      {"bright on the left", 1, 0, -1, 0, 1},
  };
  for (const Case& c : cases) {
    Planes p = stepEdge(8, 10, c.dark, c.bright);
    // Pairs of x and y, all on columns 5 and 6 next to the edge.
    const std::vector<unsigned> points = {5, 2, 5, 4, 6, 7, 5, 3};
    Vec lines(12, kUntouched);
    const unsigned reversions =
        getLines(lines.data(), points.data(), Gradient{p.x.data(), p.y.data(), p.a.data(), nullptr},
                 8, 10, 4);
    EXPECT_EQ(reversions, 0u) << c.name;
    // A line is stored as a, b and c with a * x + b * y + c = 0 at its point: the normal (1, 0)
    // through (5, 2) gives c = -5, and the reversed normal gives 5.
    for (size_t j = 0; j < 4; ++j)
      EXPECT_EQ((Vec{lines[3 * j], lines[3 * j + 1], lines[3 * j + 2]}),
                (Vec{c.a, c.b, c.sign * points[2 * j]}))
          << c.name << " point " << j;
  }
}

TEST(Lines, ReversedAgainstTheOwnDirection) {
  Planes p = stepEdge(8, 10, 0, 1);
  const std::vector<unsigned> points = {5, 4, 6, 4};
  // Row 4 and column 5 counted from 1 are element 3 + 4 * 8. This angle is half a turn from the
  // normal's, the cosine is -1 and the line is reversed.
  p.a[3 + 4 * 8] = std::acos(-1.0);      // (5, 4) points the other way
  p.a[3 + 5 * 8] = std::acos(-1.0) / 2;  // (6, 4) a quarter turn off: left as it is
  Vec lines(6);
  const unsigned reversions = getLines(
      lines.data(), points.data(), Gradient{p.x.data(), p.y.data(), p.a.data(), nullptr}, 8, 10, 2);
  EXPECT_EQ(reversions, 1u);
  // The reversed line has all its signs changed, so it is the same line with the opposite normal.
  EXPECT_EQ(lines, (Vec{-1, 0, 5, 1, 0, -6}));
}

TEST(Lines, NothingToDo) {
  Vec lines(3, kUntouched);
  // With a count of zero none of the pointers may be read, nor the output written.
  EXPECT_EQ(getLines(lines.data(), nullptr, Gradient{nullptr, nullptr, nullptr, nullptr}, 4, 4, 0),
            0u);
  EXPECT_EQ(lines, Vec(3, kUntouched));
}

TEST(Lines, ZeroSumIsUndefinedAndNotCounted) {
  const Vec zeros(16, 0.0);
  Vec x = zeros, y = zeros, a = zeros, lines(3);
  const unsigned point[2] = {2, 3};
  EXPECT_EQ(getLines(lines.data(), point, Gradient{x.data(), y.data(), a.data(), nullptr}, 4, 4, 1),
            0u);
  // Dividing by a zero length gives NaN, and a comparison with NaN is false, which is why no
  // reversal is counted.
  for (double v : lines) EXPECT_TRUE(std::isnan(v));
}

// Directions a quarter turn from the line's normal, a few units in the last place to either side,
// turn the line round exactly where the library's cosine of their difference falls below zero.
TEST(Lines, TurnedRoundAsTheLibrarysCosineNearAQuarterTurn) {
  Planes p = stepEdge(8, 10, 0, 1);  // normals (1, 0) along the edge
  const unsigned point[2] = {5, 4};
  const double quarter = std::acos(-1.0) / 2;
  for (double base : {quarter, -quarter, 3 * quarter, -3 * quarter}) {
    double alpha = base;
    // Three steps down, then seven values going up: three below the quarter turn, the quarter turn
    // itself and three above.
    for (int step = 0; step < 3; ++step) alpha = std::nextafter(alpha, -10.0);
    for (int step = 0; step < 7; ++step, alpha = std::nextafter(alpha, 10.0)) {
      p.a[3 + 4 * 8] = alpha;
      Vec lines(3);
      const unsigned reversions = getLines(
          lines.data(), point, Gradient{p.x.data(), p.y.data(), p.a.data(), nullptr}, 8, 10, 1);
      // The normal (1, 0) has the angle 0, so the difference is alpha itself and its cosine
      // decides alone.
      const bool want = std::cos(alpha - std::atan2(0.0, 1.0)) < 0;
      EXPECT_EQ(reversions, want ? 1u : 0u) << "alpha " << alpha;
      EXPECT_EQ(lines[0], want ? -1.0 : 1.0) << "alpha " << alpha;
    }
  }
}

// The clipped neighbourhood sums, against a direct sum over the pixels that lie in the image, on
// integer planes (so that any summation order is exact) and random directions.
TEST(Lines, ClippedNeighbourhoodsOnRandomPlanes) {
  const unsigned seed = 99, M = 6, N = 7;
  srand(seed);
  Vec x(M * N), y(M * N), a(M * N);
  for (size_t k = 0; k < M * N; ++k) {
    x[k] = rand() % 21 - 10;
    y[k] = rand() % 21 - 10;
    a[k] = (2 * uniform() - 1) * std::acos(-1.0);
  }
  std::vector<unsigned> points;
  // Each pixel is a point once, so neighbourhoods of 4, 6 and 9 pixels all occur.
  for (unsigned X = 1; X <= N; ++X)
    for (unsigned Y = 1; Y <= M; ++Y) points.insert(points.end(), {X, Y});
  const unsigned n = M * N;
  Vec lines(3 * n);
  const unsigned reversions = getLines(lines.data(), points.data(),
                                       Gradient{x.data(), y.data(), a.data(), nullptr}, M, N, n);
  unsigned expectReversions = 0;
  for (size_t j = 0; j < n; ++j) {
    // Signed, because X - 1 and Y - 1 become 0 at the border and the bounds are tested as ints
    // below.
    const int X = points[2 * j], Y = points[2 * j + 1];
    double sx = 0, sy = 0;
    for (int c = X - 1; c <= X + 1; ++c)
      for (int r = Y - 1; r <= Y + 1; ++r)
        if (c >= 1 && c <= int(N) && r >= 1 && r <= int(M)) {
          sx += x[(r - 1) + (c - 1) * M];
          sy += y[(r - 1) + (c - 1) * M];
        }
    const double s = std::sqrt(sx * sx + sy * sy);
    // The offset is formed from the undivided sums and divided once; deriving it from the rounded
    // normal could differ in the last bit.
    Vec want = {sx / s, sy / s, (X * -sx - Y * sy) / s};
    if (std::cos(a[(Y - 1) + (X - 1) * M] - std::atan2(want[1], want[0])) < 0) {
      for (double& v : want) v = -v;
      ++expectReversions;
    }
    EXPECT_EQ((Vec{lines[3 * j], lines[3 * j + 1], lines[3 * j + 2]}), want)
        << "seed " << seed << " point " << X << "," << Y;
  }
  EXPECT_EQ(reversions, expectReversions) << "seed " << seed;
  // Both outcomes must occur, otherwise the random directions would leave one branch untried.
  EXPECT_GT(expectReversions, 0u);
  EXPECT_LT(expectReversions, n);
}

// A part read in place, inside larger planes, against the same part copied out: the same lines to
// the bit, its neighbourhoods clipped at the part's edges, not the planes'. Every pixel of the part
// is a point, so each edge and corner is met.
TEST(Lines, PartInPlaceAsCopiedOut) {
  // The part covers rows 2 to 5 and columns 3 to 7 of the 9 by 11 planes, so it has foreign pixels
  // on each side, and a neighbourhood clipped too late would pick them up.
  const unsigned seed = 7, rows = 9, cols = 11, r0 = 2, c0 = 3, M = 4, N = 5;
  srand(seed);
  Vec x(rows * cols), y(rows * cols), a(rows * cols);
  for (size_t k = 0; k < rows * cols; ++k) {
    x[k] = 2 * uniform() - 1;
    y[k] = 2 * uniform() - 1;
    a[k] = (2 * uniform() - 1) * std::acos(-1.0);
  }
  Vec px, py, pa;
  for (size_t c = c0; c < c0 + N; ++c)
    for (size_t r = r0; r < r0 + M; ++r) {
      px.push_back(x[r + c * rows]);
      py.push_back(y[r + c * rows]);
      pa.push_back(a[r + c * rows]);
    }
  std::vector<unsigned> points;
  for (unsigned X = 1; X <= N; ++X)
    for (unsigned Y = 1; Y <= M; ++Y) points.insert(points.end(), {X, Y});
  const unsigned n = M * N;
  Vec copied(3 * n), inPlace(3 * n);
  const unsigned copiedTurns = getLines(
      copied.data(), points.data(), Gradient{px.data(), py.data(), pa.data(), nullptr}, M, N, n);
  // Element 2 + 3 * 9 = 29 becomes the part's first pixel; points are counted from there.
  const size_t first = r0 + c0 * rows;
  // rows is the distance between columns in memory, while M and N bound the neighbourhoods; for
  // the copied part the two heights are the same.
  const unsigned inPlaceTurns = getLinesIn(
      inPlace.data(), points.data(),
      Gradient{x.data() + first, y.data() + first, a.data() + first, nullptr}, rows, M, N, n);
  EXPECT_EQ(inPlaceTurns, copiedTurns) << "seed " << seed;
  for (size_t k = 0; k < 3 * n; ++k)
    EXPECT_EQ(ulpsApart(inPlace[k], copied[k]), 0) << "seed " << seed << " value " << k;
}

}  // namespace
