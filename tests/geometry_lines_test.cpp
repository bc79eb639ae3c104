/*
 * Checks the tabulated arc tangent and tangent and the line distances of geometry.h against values
 * worked out by hand or by the standard library. A line is a triple a, b, c with a x + b y + c =
 * 0, and its position is its signed distance from the centre of a window given as four corners.
 * The tests go up in layers: the tables, then two lines in one frame, then lines in two frames
 * joined by a map A, where expected values are partly rebuilt from the simpler calls. Several
 * output buffers are prefilled with -1 so that a stray write shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "geometry.h"
#include "lineRecord.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;

const double kPi = 3.141592653589793;
const double kHalfPi = 1.5707963267948966;
// NaN compares unequal to everything, itself included, so tests on it go through std::isnan
// instead of EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kWin[8] = {0, 0, 10, 0, 10, 10, 0, 10};  // centre (5, 5)

// The arc-tangent table is filled by the first line distance of the module.
void fillTables() { lineDistSq(nullptr, nullptr, nullptr, 0, kWin); }

// The product is formed in double before the division, so no integer division takes place. Both
// ends can be returned. The random tests call std::srand first and print their seed, so a failing
// run can be repeated.
double uniform(double lo, double hi) { return lo + (hi - lo) * std::rand() / RAND_MAX; }

// Angle part of a distance at the table's grid point k, in steps of 0.001 rad. A quarter turn has
// the half angle 0.78539..., which truncates to k = 785 and gives about 99.92 rather than 100.
double halfAngleTerm(unsigned k) { return 100 * std::tan(k * 0.001); }

TEST(LookupTables, ATanWithoutInterpolation) {
  fillTables();
  struct Case {
    double x, want;
  };
  // The step widens with the argument, and the lookup takes the grid point below: 0.001 up to 10
  // (9.9999 reads 9.999), 0.1 up to 100 (55.55 reads 55.5), 10 up to 1000 (999.9 reads 990). From
  // 1000 on the result is a quarter turn.
  const Case cases[] = {
      {0, 0},
      {0.0019, std::atan(0.001)},
      {0.002, std::atan(0.002)},
      {9.9999, std::atan(9.999)},
      {10, std::atan(10.0)},
      {55.55, std::atan(55.5)},
      {100, std::atan(100.0)},
      {999.9, std::atan(990.0)},
      {1000, kHalfPi},
      {1e300, kHalfPi},
      {kInf, kHalfPi},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(lutATanS(c.x), c.want) << c.x;
    // The function is odd, so each case is also run with its sign turned.
    EXPECT_DOUBLE_EQ(lutATanS(-c.x), -c.want) << -c.x;
  }
  EXPECT_TRUE(std::isnan(lutATanS(kNaN)));
}

TEST(LookupTables, ATanInterpolated) {
  fillTables();
  struct Case {
    double x, want;
  };
  // Between grid points the result is the weighted mean of two neighbours: 0.0015 lies halfway
  // between 0.001 and 0.002. Just below 1000 it must approach atan(1000), while 1000 itself
  // already jumps to a quarter turn.
  const Case cases[] = {
      {0.0015, 0.5 * (std::atan(0.001) + std::atan(0.002))},
      {0.002, std::atan(0.002)},
      {25, std::atan(25.0)},
      {500, std::atan(500.0)},
      {999.99999999999, std::atan(1000.0)},
      {999.999999999991, std::atan(1000.0)},  // the first index on the last entry
      {std::nextafter(1000.0, 0.0), std::atan(1000.0)},
      {1000, kHalfPi},
      {kInf, kHalfPi},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(lutInterpATanS(c.x), c.want, 1e-13) << c.x;
    EXPECT_NEAR(lutInterpATanS(-c.x), -c.want, 1e-13) << -c.x;
  }
  EXPECT_TRUE(std::isnan(lutInterpATanS(kNaN)));
  // No jump where one segment of the table hands over to the next.
  for (double edge : {10.0, 100.0}) {
    // The value just under the edge comes from the end of the finer segment and the edge itself
    // from the start of the coarser one, so both must hold the same entry there.
    EXPECT_NEAR(lutInterpATanS(std::nextafter(edge, 0.0)), lutInterpATanS(edge), 1e-12) << edge;
  }
  const unsigned seed = 11;
  std::srand(seed);
  for (int i = 0; i < 2000; ++i) {
    // Drawing the logarithm evenly gives each decade from 0.001 to 999 about the same number of
    // samples; drawing x evenly would hardly ever test the fine steps.
    const double x = std::exp(uniform(std::log(1e-3), std::log(999.0)));
    // The bound follows from the worst segment. Linear interpolation errs by up to step squared /
    // 8 times the second derivative, which just above 100 is 10 * 10 / 8 * 2e-6 = 2.5e-5.
    EXPECT_NEAR(lutInterpATanS(x), std::atan(x), 3e-5) << "seed " << seed << " x " << x;
  }
}

TEST(LookupTables, TanInterpolated) {
  struct Case {
    double x, want, tol;
  };
  // The last entry, 1571, lies beyond a quarter turn, so its tangent is negative, about -4909.83.
  // A quarter turn is 0.7963 of the way from entry 1570 to it: 1255.77 - 0.7963 * 6165.6 =
  // -3654.06. Other arguments are first brought back by whole half turns.
  const Case cases[] = {
      {0, 0, 0},
      {0.785, std::tan(0.785), 1e-12},
      {1.57, std::tan(1.57), 1e-6},            // entry 1570, about 1255.77
      {kHalfPi, -3654.06, 0.01},               // towards the negative last entry
      {0.3 + kPi, std::tan(0.3), 1e-6},        // one half turn off
      {0.3 + 100 * kPi, std::tan(0.3), 1e-6},  // far out
      {-0.3 - 3 * kPi, -std::tan(0.3), 1e-6},  // and below
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(lutInterpTan(c.x), c.want, c.tol) << c.x;
    EXPECT_NEAR(lutInterpTan(-c.x), -c.want, c.tol) << -c.x;
  }
  // The interpolated line between entries 1570 and 1571 crosses zero near 1.5702, earlier than the
  // true pole: 1.5701 gives about 639 and 1.5703 about -594.
  EXPECT_LT(lutInterpTan(1.5703), 0);
  EXPECT_GT(lutInterpTan(1.5701), 0);
  for (double x : {kNaN, kInf, -kInf}) EXPECT_TRUE(std::isnan(lutInterpTan(x))) << x;
  // Only finiteness is asked for here, because at this size neighbouring doubles are far more than
  // a half turn apart.
  EXPECT_TRUE(std::isfinite(lutInterpTan(1e300)));

  const unsigned seed = 12;
  std::srand(seed);
  for (int i = 0; i < 2000; ++i) {
    const double x = uniform(-1.5, 1.5), t = std::tan(x);
    // The bound grows with the curvature of the tangent, 2 t (1 + t * t), since the interpolation
    // error does too; a fixed tolerance would be too tight near 1.5 or too loose near 0.
    EXPECT_NEAR(lutInterpTan(x), t, 1e-6 * (1 + t * t) * (1 + std::fabs(t)))
        << "seed " << seed << " x " << x;
    EXPECT_NEAR(lutInterpTan(x + kPi), lutInterpTan(x), 1e-9 * (1 + t * t)) << "seed " << seed;
  }
}

struct PairCase {
  const char* name;
  Vec l1, l2;
  double want;
};

TEST(LineDistSq, KnownPairs) {
  const double perpendicular = halfAngleTerm(785) * halfAngleTerm(785);  // about 9984.09
  const double c = std::cos(0.01), s = std::sin(0.01);
  // The expected value is the squared angle term plus the squared difference of the two positions.
  // In the negation case the positions are 5 - 3 = 2 and -5 + 3 = -2, so the result is 4 * 4 = 16,
  // and the opposite direction itself adds no angle term.
  const PairCase cases[] = {
      {"equal", {0.6, 0.8, -7}, {0.6, 0.8, -7}, 0},
      {"parallel, one unit", {1, 0, -5}, {1, 0, -6}, 1},
      {"perpendicular through the centre", {1, 0, -5}, {0, 1, -5}, perpendicular},
      {"perpendicular, offset", {1, 0, -5}, {0, 1, -8}, 9 + perpendicular},
      {"negation, two from the centre", {1, 0, -3}, {-1, 0, 3}, 16},
      {"negation through the centre", {1, 0, -5}, {-1, 0, 5}, 0},
      {"opposite horizontals", {0, 1, -5}, {0, -1, 5}, 0},
      {"opposite horizontals, one apart", {0, 1, -5}, {0, -1, 6}, 1},
      // 0.01 rad: the half angle truncates to the grid point 0.004.
      {"small angle", {1, 0, -5}, {c, s, -5 * (c + s)}, halfAngleTerm(4) * halfAngleTerm(4)},
  };
  for (const PairCase& pc : cases) {
    double out;
    lineDistSq(&out, pc.l1.data(), pc.l2.data(), 1, kWin);
    // The tolerance is absolute near 0 and relative for large values such as 9984.
    EXPECT_NEAR(out, pc.want, 1e-9 * (1 + pc.want)) << pc.name;
  }
  EXPECT_NEAR(perpendicular, 9984.09, 0.01);
}

TEST(LineDistSq, ManyAtOnceAndDegenerate) {
  const Vec l1 = {1, 0, -5, 1, 0, -5, NAN, 0, 1, 0, 0, 1};
  const Vec l2 = {1, 0, -6, 0, 1, -5, 1, 0, 1, 1, 0, -5};
  // One slot more than the four pairs, so the fifth must keep its -1.
  Vec out(5, -1.0);
  lineDistSq(out.data(), l1.data(), l2.data(), 4, kWin);
  EXPECT_DOUBLE_EQ(out[0], 1);
  EXPECT_NEAR(out[1], halfAngleTerm(785) * halfAngleTerm(785), 1e-9);
  EXPECT_TRUE(std::isnan(out[2]));  // not a number
  EXPECT_TRUE(std::isnan(out[3]));  // a = b = 0
  EXPECT_EQ(out[4], -1.0);
  // With a count of 0 nothing may be written, so the first result from the call above has to
  // survive.
  lineDistSq(out.data(), l1.data(), l2.data(), 0, kWin);
  EXPECT_DOUBLE_EQ(out[0], 1);
}

// Second-frame lines that are the images of the first-frame lines.
Vec imagesOf(const double* A, const Vec& l1) {
  Vec l2(l1.size());
  aTInvMultiply(l2.data(), A, l1.data(), static_cast<unsigned>(l1.size() / 3));
  // Mapping by the inverse transpose changes the length of the normal (a, b) when A scales, and
  // the distances expect unit normals.
  normLines(l2.data(), static_cast<unsigned>(l1.size() / 3));
  return l2;
}

TEST(ALineDistSq, KnownMaps) {
  struct Case {
    const char* name;
    Vec A, l1, l2;
    double want;
  };
  // The result adds the squared distances measured in both frames. For scale 2 the line x = 5 maps
  // to x = 10, and the second line x = 12 maps back to x = 6, hence 1 * 1 in the first frame and 2
  // * 2 in the second. A is stored by columns, with the translation in entries 6 and 7.
  const Case cases[] = {
      {"identity, equal", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.6, 0.8, -7}, {0.6, 0.8, -7}, 0},
      {"identity, parallel", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, -5}, {1, 0, -6}, 2},
      {"translation, one past the image", {1, 0, 0, 0, 1, 0, 3, -2, 1}, {1, 0, -5}, {1, 0, -9}, 2},
      // Twice as far apart in the second frame, at the mapped centre.
      {"scale 2", {2, 0, 0, 0, 2, 0, 0, 0, 1}, {1, 0, -5}, {1, 0, -12}, 1 + 4},
      // The window's corners are divided by their third coordinate.
      {"projective third row", {1, 0, 0, 0, 1, 0, 0, 0, 2}, {1, 0, -5}, {1, 0, -3}, 1 + 0.25},
  };
  for (const Case& c : cases) {
    double out;
    aLineDistSq(&out, c.A.data(), c.l1.data(), c.l2.data(), 1, kWin, nullptr);
    EXPECT_NEAR(out, c.want, 1e-12) << c.name;
  }
}

TEST(ALineDistSq, ImagesUnderSimilaritiesAreAtZero) {
  const unsigned seed = 21;
  std::srand(seed);
  for (int trial = 0; trial < 50; ++trial) {
    const double s = uniform(0.5, 2), r = uniform(-kPi, kPi);
    // Scale times rotation, written column by column, followed by the translation.
    const double A[9] = {s * std::cos(r),  s * std::sin(r),  0,
                         -s * std::sin(r), s * std::cos(r),  0,
                         uniform(-50, 50), uniform(-50, 50), 1};
    Vec l1;
    for (int i = 0; i < 20; ++i) {
      const double a = uniform(-kPi, kPi);
      l1.insert(l1.end(), {std::cos(a), std::sin(a), uniform(-20, 20)});
    }
    const Vec l2 = imagesOf(A, l1);
    Vec out(20);
    aLineDistSq(out.data(), A, l1.data(), l2.data(), 20, kWin, nullptr);
    for (double d : out) EXPECT_NEAR(d, 0, 1e-12) << "seed " << seed << " trial " << trial;
  }
}

TEST(ALineDistSq, ScratchHoldsMappedLinesAndSecondFrameDistances) {
  const double A[9] = {1.1, 0.2, 0, -0.2, 1.1, 0, 4, -3, 1};
  const Vec l1 = {1, 0, -5, 0.6, 0.8, -9, 0, -1, 2};
  const Vec l2 = {0.8, 0.6, -2, 0, 1, -7, -1, 0, 3};
  const unsigned n = 3;
  // The scratch area takes 7 numbers per pair: 3 for the second line mapped back, 3 for the first
  // line mapped forward and 1 for the second-frame distance. The extra slot guards its end.
  Vec own(n), out(n), scratch(7 * n + 1, -1.0);
  aLineDistSq(own.data(), A, l1.data(), l2.data(), n, kWin, nullptr);
  aLineDistSq(out.data(), A, l1.data(), l2.data(), n, kWin, scratch.data());
  // Exact equality: the result may not depend on whether the caller supplies the scratch area or
  // passes null.
  EXPECT_EQ(out, own);

  Vec F(3 * n), G = imagesOf(A, l1), first(n), second(n);
  // The plain transpose carries lines from the second frame back to the first, the opposite
  // direction of imagesOf.
  aTMultiply(F.data(), A, l2.data(), n);
  normLines(F.data(), n);
  lineDistSq(first.data(), l1.data(), F.data(), n, kWin);
  for (unsigned i = 0; i < 3 * n; ++i) {
    EXPECT_DOUBLE_EQ(scratch[i], F[i]) << i;
    EXPECT_DOUBLE_EQ(scratch[3 * n + i], G[i]) << i;
  }
  for (unsigned i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(scratch[6 * n + i] + first[i], out[i]) << i;
  EXPECT_EQ(scratch[7 * n], -1.0);
}

TEST(ALineDistSq, MapsThatAreNotFiniteGiveNotANumber) {
  const Vec l1 = {1, 0, -5, 0, 1, -5}, l2 = {1, 0, -6, 0, 1, -4};
  // The first map has no inverse, and the others carry a NaN or an infinity into the mapped lines.
  // Both pairs must then come out as NaN rather than as a plausible distance.
  const Vec maps[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {NAN, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 0, 0, 0, 1, 0, INFINITY, 0, 1},
  };
  for (const Vec& A : maps) {
    Vec out(2);
    aLineDistSq(out.data(), A.data(), l1.data(), l2.data(), 2, kWin, nullptr);
    for (double d : out) EXPECT_TRUE(std::isnan(d)) << A[0] << " " << A[6];
  }
}

TEST(ALineDistSqU, ReadsLinesOutOfRecords) {
  const double A[9] = {0.9, -0.3, 0, 0.3, 0.9, 0, -6, 8, 1};
  const Vec l1 = {1, 0, -5, 0.6, 0.8, -9, 0, -1, 2, -0.8, 0.6, 1};
  const Vec l2 = {0.8, 0.6, -2, 0, 1, -7, -1, 0, 3, 0.6, -0.8, 4};
  const unsigned n = 4;
  Vec want(n);
  aLineDistSq(want.data(), A, l1.data(), l2.data(), n, kWin, nullptr);
  for (unsigned stride : {6u, record::kSize, 16u}) {
    // Slots behind the six line numbers of a record hold 1e9, so a read with a wrong stride or
    // offset would change the distances visibly.
    Vec u(stride * n, 1e9);
    for (unsigned i = 0; i < n; ++i)
      for (unsigned j = 0; j < 3; ++j) {
        u[i * stride + j] = l1[3 * i + j];
        u[i * stride + 3 + j] = l2[3 * i + j];
      }
    // Here the scratch area is 13 numbers per pair: the lines copied out of the records, 3 n each,
    // followed by the 7 n that aLineDistSq uses. The mapped first lines thus start at 6 n + 3 n.
    Vec out(n), scratch(13 * n + 1, -1.0), own(n);
    aLineDistSqU(out.data(), A, u.data(), n, kWin, stride, scratch.data());
    aLineDistSqU(own.data(), A, u.data(), n, kWin, stride, nullptr);
    EXPECT_EQ(out, want) << stride;
    EXPECT_EQ(own, want) << stride;
    EXPECT_EQ(Vec(scratch.begin(), scratch.begin() + 3 * n), l1) << stride;
    EXPECT_EQ(Vec(scratch.begin() + 3 * n, scratch.begin() + 6 * n), l2) << stride;
    EXPECT_EQ(Vec(scratch.begin() + 6 * n + 3 * n, scratch.begin() + 12 * n), imagesOf(A, l1));
    EXPECT_EQ(scratch[13 * n], -1.0) << stride;
  }
}

TEST(LineDistSeparated, ResidualsSideBySide) {
  const double c = std::cos(0.01), s = std::sin(0.01);
  struct Case {
    const char* name;
    Vec l1, l2;
    double angle, position, tol;
  };
  // These residuals are not squared, and the half angle is interpolated: 0.01 rad gives 100 *
  // tan(0.005), about 0.5, where lineDistSq drops to the grid point 0.004.
  const Case cases[] = {
      {"parallel, one unit", {1, 0, -5}, {1, 0, -6}, 0, 1, 1e-12},
      {"perpendicular, offset", {1, 0, -5}, {0, 1, -8}, 100 * std::tan(kPi / 4), 3, 1e-3},
      {"small angle, interpolated",
       {1, 0, -5},
       {c, s, -5 * (c + s)},
       100 * std::tan(0.005),
       0,
       2e-5},
      {"negation", {1, 0, -3}, {-1, 0, 3}, 0, 4, 1e-12},
  };
  for (const Case& k : cases) {
    Vec out(4, -1.0);
    lineDistSeparated(out.data(), k.l1.data(), k.l2.data(), 1, kWin);
    EXPECT_NEAR(out[0], k.angle, k.tol) << k.name;
    EXPECT_NEAR(out[2], k.position, 1e-12) << k.name;
    // A call fills only slots 0 and 2 of a pair's four and must leave the others for a second
    // call.
    EXPECT_EQ(out[1], -1.0) << k.name;
    EXPECT_EQ(out[3], -1.0) << k.name;
  }

  // Two calls fill the four residuals of each pair.
  const Vec a = {1, 0, -5, 0, 1, -5}, b = {1, 0, -6, 0, 1, -7};
  const double win2[8] = {2, 2, 4, 2, 4, 4, 2, 4};  // centre (3, 3)
  Vec out(8, -1.0);
  lineDistSeparated(out.data(), a.data(), b.data(), 2, kWin);
  // Starting one slot later puts this call's results into slots 1 and 3 of each pair. The pairs
  // are parallel, so neither the other centre nor the swapped order changes the size of the
  // offsets, 1 and 2.
  lineDistSeparated(out.data() + 1, b.data(), a.data(), 2, win2);
  EXPECT_EQ(out, (Vec{0, 0, 1, 1, 0, 0, 2, 2}));

  const Vec bad = {NAN, 1, 0};
  Vec nanOut(4, -1.0);
  lineDistSeparated(nanOut.data(), bad.data(), a.data(), 1, kWin);
  EXPECT_TRUE(std::isnan(nanOut[0]));
  EXPECT_TRUE(std::isnan(nanOut[2]));
}

}  // namespace
