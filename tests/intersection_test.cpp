/*
 * Checks intersectionArea against hand-computed areas, exact rectangle overlaps and a separate
 * clipping routine. The area is signed: positive when both polygons run the same way round and
 * negative when they run opposite ways. Tolerances mostly grow with the bounding box, because
 * vertices are snapped to a grid laid over it. The random tests build their polygons in a known
 * orientation, work out the expected area and compare it with the sign that the reversals call
 * for.
 */
#include "intersection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace tracker::detail;

namespace {

using Polygon = std::vector<point>;

// With x0 < x1 and y0 < y1 the corners run counter-clockwise, the orientation the sign checks
// start from.
Polygon rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Polygon square(double x0, double y0, double side) { return rect(x0, y0, x0 + side, y0 + side); }

Polygon reversed(Polygon p) {
  std::reverse(p.begin(), p.end());
  return p;
}

double overlap(const Polygon& a, const Polygon& b) {
  return intersectionArea(static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                          b.data());
}

// The notch makes this polygon non-convex. Against the square from 0.5 to 3 each arm gives 2.5 *
// 0.5 = 1.25, and the corner counted twice takes off 0.25, which leaves 2.25.
const Polygon kHexagonL = {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}};
const Polygon kPentagon = {{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}};
// It has no area, but its bounding box is 1 by 1, so it differs from the polygons whose box has no
// width or height.
const Polygon kCollinear = {{0, 0}, {0.5, 0.5}, {1, 1}};

struct OverlapCase {
  const char* name;
  Polygon a, b;
  // A tolerance of 0 demands the exact value, as for polygons that only touch.
  double area, tol;
};

const OverlapCase kCases[] = {
    {"half-shifted unit squares", square(0, 0, 1), square(0.5, 0, 1), 0.5, 1e-7},
    {"half-shifted, second reversed", square(0, 0, 1), reversed(square(0.5, 0, 1)), -0.5, 1e-7},
    {"half-shifted, first reversed", reversed(square(0, 0, 1)), square(0.5, 0, 1), -0.5, 1e-7},
    {"unit square with itself", square(0, 0, 1), square(0, 0, 1), 1, 1e-8},
    {"reversed unit square with itself", reversed(square(0, 0, 1)), reversed(square(0, 0, 1)), 1,
     1e-8},
    {"unit square with its reversal", square(0, 0, 1), reversed(square(0, 0, 1)), -1, 1e-8},
    {"shared edge", square(0, 0, 1), square(1, 0, 1), 0, 0},
    {"shared corner", square(0, 0, 1), square(1, 1, 1), 0, 0},
    {"disjoint", square(0, 0, 1), square(3, 2, 1), 0, 0},
    {"small inside large", square(2, 3, 1), square(0, 0, 10), 1, 1e-8},
    {"large around small", square(0, 0, 10), square(2, 3, 1), 1, 1e-8},
    {"L-hexagon and square", kHexagonL, rect(0.5, 0.5, 3, 3), 2.25, 1e-7},
    {"square and L-hexagon", rect(0.5, 0.5, 3, 3), kHexagonL, 2.25, 1e-7},
    {"odd pentagon with itself", kPentagon, kPentagon, 7, 1e-7},
    {"offset rectangles", rect(100, 100, 300, 250), rect(120, 110, 320, 260), 25200, 1e-3},
    {"collinear triangle and square", kCollinear, square(0, 0, 1), 0, 1e-8},
    {"square and collinear triangle", square(0, 0, 1), kCollinear, 0, 1e-8},
    {"large squares with themselves", square(0, 0, 1e5), square(0, 0, 1e5), 1e10, 1e3},
    {"large half-shifted squares", square(0, 0, 1e5), square(5e4, 0, 1e5), 5e9, 500},
    // One division by the joint scale rounds this to the whole overlap; dividing by the two
    // scales in turn gives 41.999999999999993.
    {"whole overlap after one division", rect(13, 0, 27, 10), rect(17, 3, 24, 9), 42, 0},
    {"joint scale beyond the double range", rect(0, 0, 1, 1e-299), rect(0, 0, 1, 1e-299), 1e-299,
     1e-306},
};

TEST(IntersectionArea, KnownAreas) {
  for (const auto& c : kCases) EXPECT_NEAR(overlap(c.a, c.b), c.area, c.tol) << c.name;
}

TEST(IntersectionArea, FewerThanThreeVerticesGiveZeroWithoutReadingTheOther) {
  const Polygon two = {{0, 0}, {1, 1}};
  // The null pointer stands for the polygon that must not be touched: reading a vertex through it
  // would be undefined behaviour.
  EXPECT_EQ(intersectionArea(2, two.data(), 4, nullptr), 0.0);
  EXPECT_EQ(intersectionArea(4, nullptr, 2, two.data()), 0.0);
  EXPECT_EQ(intersectionArea(0, nullptr, 0, nullptr), 0.0);
}

TEST(IntersectionArea, ZeroWidthOrHeightBoxGivesZero) {
  // All vertices of both polygons share x = 1, so the joint box has no width to scale by. The
  // answer must still be exactly 0 and not NaN.
  const Polygon vertical = {{1, 0}, {1, 2}, {1, 1}};
  const Polygon vertical2 = {{1, 0.5}, {1, 3}, {1, -1}};
  const Polygon horizontal = {{0, 5}, {2, 5}, {1, 5}};
  EXPECT_EQ(overlap(vertical, vertical2), 0.0);
  EXPECT_EQ(overlap(horizontal, horizontal), 0.0);
}

TEST(IntersectionArea, NonFiniteInputGivesNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double big = std::numeric_limits<double>::max();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const struct {
    const char* name;
    // The last two cases hold finite coordinates only. From -big to big the extent is twice the
    // largest double and becomes infinite, and scaling up a box of the smallest denormal overflows
    // as well.
    Polygon a, b;
  } cases[] = {
      {"NaN x in first", {{nan, 0}, {1, 0}, {1, 1}}, square(0, 0, 1)},
      {"NaN y in second", square(0, 0, 1), {{0, 0}, {1, nan}, {1, 1}}},
      {"infinite x", {{0, 0}, {inf, 0}, {1, 1}}, square(0, 0, 1)},
      {"negative infinite y", square(0, 0, 1), {{0, 0}, {1, 0}, {1, -inf}}},
      {"extent overflows", rect(-big, -big, 0, 0), rect(0, 0, big, big)},
      {"scale overflows", rect(0, 0, tiny, tiny), rect(0, 0, tiny, tiny)},
  };
  for (const auto& c : cases) EXPECT_TRUE(std::isnan(overlap(c.a, c.b))) << c.name;
}

// Axis-aligned rectangles on a coarse lattice (so edges often coincide or touch), scaled and moved
// at random, against the exact overlap; the sign follows the orientations.
TEST(IntersectionArea, RandomRectanglesMatchExactOverlap) {
  const unsigned seed = 20240611;
  srand(seed);
  auto lattice = [] { return rand() % 6; };
  for (int trial = 0; trial < 2000; ++trial) {
    // The scale runs from 1e-4 to 1e4, so the tolerance has to follow the size of the box.
    const double scale = std::pow(10.0, rand() % 9 - 4);
    const double dx = (rand() % 2001 - 1000) * scale;
    const double dy = (rand() % 2001 - 1000) * scale;
    double c[8];
    // Even i gives an x range and odd i a y range: c[0..3] describe the first rectangle and
    // c[4..7] the second.
    for (int i = 0; i < 4; ++i) {
      int lo = lattice(), hi = lattice();
      // Equal ends would give a rectangle without area, so the upper one moves on by a cell; 5 and
      // 5 become 5 and 6.
      if (lo == hi) ++hi;
      if (lo > hi) std::swap(lo, hi);
      c[2 * i] = lo * scale + (i % 2 ? dy : dx);
      c[2 * i + 1] = hi * scale + (i % 2 ? dy : dx);
    }
    Polygon a = rect(c[0], c[2], c[1], c[3]);
    Polygon b = rect(c[4], c[6], c[5], c[7]);
    const bool flipA = rand() % 2, flipB = rand() % 2;
    if (flipA) a = reversed(a);
    if (flipB) b = reversed(b);
    // Ranges that miss each other give a negative length, as 0..2 and 3..5 do with 2 - 3 = -1, and
    // count as 0. Without the clamp, two negative lengths would multiply to a positive area.
    const double w = std::max(0.0, std::min(c[1], c[5]) - std::max(c[0], c[4]));
    const double h = std::max(0.0, std::min(c[3], c[7]) - std::max(c[2], c[6]));
    const double boxArea = (std::max(c[1], c[5]) - std::min(c[0], c[4])) *
                           (std::max(c[3], c[7]) - std::min(c[2], c[6]));
    // Reversing both polygons cancels out; only a single reversal turns the sign.
    const double expected = (flipA == flipB ? 1 : -1) * w * h;
    EXPECT_NEAR(overlap(a, b), expected, 1e-7 * boxArea) << "seed " << seed << " trial " << trial;
  }
}

// A random triangle with itself gives its area, whatever its orientation.
TEST(IntersectionArea, RandomTriangleWithItselfGivesItsArea) {
  const unsigned seed = 7;
  srand(seed);
  auto coord = [] { return rand() / static_cast<double>(RAND_MAX) * 200 - 100; };
  for (int trial = 0; trial < 1000; ++trial) {
    // Braces evaluate their elements from left to right, so the order in which coordinates are
    // drawn is fixed.
    const Polygon t = {{coord(), coord()}, {coord(), coord()}, {coord(), coord()}};
    // The absolute value fits either orientation, since a polygon paired with itself always agrees
    // in direction.
    const double shoelace = 0.5 * std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) -
                                            (t[2].x - t[0].x) * (t[1].y - t[0].y));
    double w = 0, h = 0;
    for (const auto& p : t) {
      w = std::max(w, std::fabs(p.x - t[0].x));
      h = std::max(h, std::fabs(p.y - t[0].y));
    }
    EXPECT_NEAR(overlap(t, t), shoelace, 1e-7 * w * h) << "seed " << seed << " trial " << trial;
  }
}

// Signed area, positive for counter-clockwise order. The index wraps round, so the last vertex is
// joined to the first. Fewer than three vertices enclose nothing and give 0.
double shoelace(const Polygon& p) {
  double twice = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const point& q = p[i];
    const point& r = p[(i + 1) % p.size()];
    twice += q.x * r.y - r.x * q.y;
  }
  return 0.5 * twice;
}

// A convex polygon of n vertices, counter-clockwise: points at sorted random angles on an
// ellipse.
Polygon convex(int n, double cx, double cy, double rx, double ry) {
  std::vector<double> angles(n);
  // Dividing by RAND_MAX + 1.0 keeps the angle below a full turn, and the double constant prevents
  // an integer overflow in the sum.
  for (double& t : angles) t = rand() / (RAND_MAX + 1.0) * 6.283185307179586;
  // Rising angles put the vertices in counter-clockwise order round the ellipse, which also makes
  // the polygon convex.
  std::sort(angles.begin(), angles.end());
  Polygon p;
  for (double t : angles) p.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
  return p;
}

// The part of the polygon p on the left of the directed line e -> f (Sutherland-Hodgman).
Polygon clipLeft(const Polygon& p, point e, point f) {
  // Cross product of the edge with the vector from e to q: positive on the left, 0 on the line,
  // negative on the right.
  auto side = [&](point q) { return (f.x - e.x) * (q.y - e.y) - (f.y - e.y) * (q.x - e.x); };
  Polygon out;
  for (size_t i = 0; i < p.size(); ++i) {
    const point q = p[i], r = p[(i + 1) % p.size()];
    const double sq = side(q), sr = side(r);
    // Points exactly on the line are kept. If the next vertex is outside, the crossing below adds
    // the same point again, which does not alter the shoelace area.
    if (sq >= 0) out.push_back(q);
    if ((sq < 0) != (sr < 0)) {
      // The signs differ here, so the divisor is not 0. With sq = 1 and sr = -3, t is 0.25, a
      // quarter of the way from q to r.
      const double t = sq / (sq - sr);
      out.push_back({q.x + t * (r.x - q.x), q.y + t * (r.y - q.y)});
    }
  }
  return out;
}

// Convex polygons of 3 to 14 vertices, so that both the small polygons worked on in fixed arrays
// and the larger ones on the heap are met, against the area of their clipped intersection.
TEST(IntersectionArea, RandomConvexPolygonsOfEverySizeMatchClipping) {
  const unsigned seed = 99;
  srand(seed);
  auto coord = [](double lo, double hi) { return lo + (hi - lo) * rand() / (RAND_MAX + 1.0); };
  for (int trial = 0; trial < 2000; ++trial) {
    // The first size changes with every trial and the second after every 12, so 144 trials meet
    // each pair of sizes from 3 to 14.
    const int na = 3 + trial % 12, nb = 3 + (trial / 12) % 12;
    Polygon a = convex(na, coord(-2, 2), coord(-2, 2), coord(1, 4), coord(1, 4));
    Polygon b = convex(nb, coord(-2, 2), coord(-2, 2), coord(1, 4), coord(1, 4));
    // Clipping has to come before the reversals below: clipLeft keeps the left side of each edge,
    // which is the inside of b only while b runs counter-clockwise.
    Polygon clipped = a;
    for (size_t k = 0; k < b.size() && !clipped.empty(); ++k)
      clipped = clipLeft(clipped, b[k], b[(k + 1) % b.size()]);
    const double expected = clipped.size() < 3 ? 0 : shoelace(clipped);
    // The two flags go through all four combinations of orientation in every four trials.
    const bool flipA = trial % 2, flipB = (trial / 2) % 2;
    if (flipA) a = reversed(a);
    if (flipB) b = reversed(b);
    // Boxes are at most 12 x 12; snapping moves every vertex by a few hundred-millionths of that.
    EXPECT_NEAR(overlap(a, b), (flipA == flipB ? 1 : -1) * expected, 1e-6)
        << "seed " << seed << " trial " << trial << " sizes " << na << ", " << nb;
  }
}

}  // namespace
