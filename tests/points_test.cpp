/*
 * Checks how keepSpread thins a set of edge points down to a limit: held points stay, and the room
 * left goes to new points by the direction of their normals and by their place along x. A table of
 * cases gives held and fresh points with the counts expected. One test flattens each case into the
 * parallel arrays keepSpread edits in place, then reads the survivors back. An index stored with
 * each point lets the test trace it to its origin.
 */
#include "loop/points.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tracker::detail;

namespace {

// A point at (x, y) on an edge whose normal runs along `normal` (0 x, 1 a diagonal, 2 y).
struct Pt {
  double x, y;
  int normal;
};

// `count` points of one normal evenly over x in [x0, x1] at the height y.
std::vector<Pt> row(size_t count, int normal, double x0, double x1, double y = 50) {
  std::vector<Pt> p;
  // Both ends are included, so count must not be 1, which would divide 0 by 0. With count 5 over 0
  // to 100 the points lie at 0, 25, 50, 75 and 100.
  for (size_t i = 0; i < count; ++i)
    p.push_back(
        {x0 + (x1 - x0) * static_cast<double>(i) / static_cast<double>(count - 1), y, normal});
  return p;
}

std::vector<Pt> join(std::vector<Pt> a, const std::vector<Pt>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Turns a line's unit normal back into the code used by Pt::normal: no y part gives 0, no x part
// 2, anything else 1.
int normalOf(const double* l) {
  if (std::fabs(l[1]) < 1e-9) return 0;
  return std::fabs(l[0]) < 1e-9 ? 2 : 1;
}

struct KeepCase {
  const char* name;
  std::vector<Pt> held, fresh;
  int maxPoints;
  std::array<size_t, 3> keptByNormal;  // of the fresh points kept
  double rightOf;                      // fresh points kept with x above this ...
  size_t keptRight;                    // ... are this many
};

// The counts follow from levelling. With 30 held along y and a limit of 100, 70 places are free:
// 30 bring x level, the other 40 split 20 and 20, so x gets 50 and y 20. In the last case 10 are
// held on the left and 20 places are free: 15 go right and 5 left, making 15 on each side.
const KeepCase kCases[] = {
    {"all fit",
     row(5, 0, 0, 100),
     join(row(10, 0, 0, 100), row(10, 2, 0, 100)),
     40,
     {10, 0, 10},
     50,
     10},
    {"no held: the directions share the room, a small one whole",
     {},
     join(join(row(100, 0, 0, 100), row(100, 2, 0, 100)), row(10, 1, 0, 100)),
     110,
     {50, 10, 50},
     1e9,
     0},
    {"held along x: the room goes to the normals along y",
     row(60, 0, 0, 100),
     join(row(100, 0, 0, 100), row(100, 2, 0, 100)),
     120,
     {0, 0, 60},
     1e9,
     0},
    {"held along y: along x made up to them, then both alike until y runs out",
     row(30, 2, 0, 100),
     join(row(100, 0, 0, 100), row(20, 2, 0, 100)),
     100,
     {50, 0, 20},
     1e9,
     0},
    {"one direction crowded on the left: the right third gets its share",
     {},
     join(row(90, 0, 0, 30), row(10, 0, 70, 100)),
     20,
     {20, 0, 0},
     50,
     10},
    {"held on the left: new points first on the right",
     row(10, 0, 0, 30),
     join(row(50, 0, 0, 30), row(50, 0, 70, 100)),
     30,
     {20, 0, 0},
     50,
     15},
};

TEST(KeepSpread, NewPointsGoWhereTheHeldOnesAreFewest) {
  for (const KeepCase& c : kCases) {
    std::vector<double> pts, pl, kl;
    // Held points must come first, as keepSpread is told only how many of the leading points are
    // held.
    for (const std::vector<Pt>* set : {&c.held, &c.fresh})
      for (const Pt& p : *set) {
        const double n[2] = {p.normal == 2 ? 0 : 1 / std::sqrt(p.normal == 1 ? 2.0 : 1.0),
                             p.normal == 0 ? 0 : 1 / std::sqrt(p.normal == 1 ? 2.0 : 1.0)};
        pts.insert(pts.end(), {p.x, p.y});
        // The third term makes the line pass through its own point, which the check after the call
        // relies on.
        pl.insert(pl.end(), {n[0], n[1], -(n[0] * p.x + n[1] * p.y)});
        kl.insert(kl.end(), {p.x, p.y, static_cast<double>(kl.size() / 3)});  // its index
      }
    const size_t m = c.held.size(), total = m + c.fresh.size();
    keepSpread(pts, pl, &kl, m, c.maxPoints);
    const size_t kept = pts.size() / 2;
    // These sizes are asserted, not just expected, because the loop below indexes all three arrays
    // by kept.
    ASSERT_EQ(kept, std::min(total, static_cast<size_t>(c.maxPoints))) << c.name;
    ASSERT_EQ(pl.size(), 3 * kept) << c.name;
    ASSERT_EQ(kl.size(), 3 * kept) << c.name;
    std::array<size_t, 3> byNormal = {0, 0, 0};
    size_t right = 0;
    for (size_t k = 0; k < kept; ++k) {
      // Each point keeps its own line and key line, held ones first and in place, the others in
      // their order.
      const size_t from = static_cast<size_t>(kl[3 * k + 2]);
      // kl[3 * k - 1] is the index stored with the previous point, so fresh points must come in
      // rising order, without repeats.
      EXPECT_TRUE(k < m ? from == k : from >= m && (k == m || from > kl[3 * k - 1]))
          << c.name << " " << k;
      EXPECT_EQ(pts[2 * k], kl[3 * k]) << c.name;
      EXPECT_EQ(pts[2 * k + 1], kl[3 * k + 1]) << c.name;
      EXPECT_NEAR(pl[3 * k] * pts[2 * k] + pl[3 * k + 1] * pts[2 * k + 1] + pl[3 * k + 2], 0, 1e-9)
          << c.name;
      // The expected counts cover fresh points only.
      if (k < m) continue;
      ++byNormal[normalOf(&pl[3 * k])];
      right += pts[2 * k] > c.rightOf;
    }
    EXPECT_EQ(byNormal, c.keptByNormal) << c.name;
    EXPECT_EQ(right, c.keptRight) << c.name;
  }
}

}  // namespace
