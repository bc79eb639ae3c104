/*
 * Checks the kernels that turn x and y derivatives into angles and magnitudes, running each
 * variant that simdVariants() reports on the same inputs. Angles are held to the C library's atan2
 * within one unit in the last place, magnitudes to plain square-root arithmetic exactly. Random
 * tests seed rand() themselves before drawing, so their data do not depend on which tests ran
 * earlier, and they draw before looping over the variants. Other tests use fixed tables for zeros,
 * infinities, NaN and range limits, and sentinels to catch writes past the requested length. The
 * last groups compare results bit by bit between the one-pass run and its two separate steps, and
 * between variants.
 */
#include "simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

#include "portable.h"
#include "ulps.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;

// The half step keeps the result strictly between 0 and 1: a draw of 0 gives 0.5 / (RAND_MAX + 1),
// and RAND_MAX still falls just short of 1.
double uniform() { return (rand() + 0.5) / (RAND_MAX + 1.0); }

// Every platform offers the plain loop and its own vector variant, and the kernels run on the
// last one listed unless told otherwise.
TEST(SimdVariants, PlainLoopFirstBestLast) {
  const std::vector<SimdVariant> v = simdVariants();
  // This has to stop the test, because front() and back() are undefined on an empty vector.
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(v.front(), SimdVariant::scalar);
  EXPECT_EQ(v.back(), bestSimdVariant());
#if TRACKER_LANES_X86_64
  EXPECT_NE(std::find(v.begin(), v.end(), SimdVariant::sse2), v.end());
#elif TRACKER_LANES_NEON
  EXPECT_NE(std::find(v.begin(), v.end(), SimdVariant::neon), v.end());
#endif
  for (SimdVariant s : v) std::cout << "[ variant  ] " << simdVariantName(s) << "\n";
}

// Derivatives of grey images, unit-scale values and values over a wide range of magnitudes.
double randomComponent(int kind) {
  switch (kind) {
    case 0:
      // Half steps from -127.5 to 127.5, as a halved difference of two 8-bit values gives; a draw
      // of 10 becomes -122.5. Exact zeros and equal components occur here too.
      return (rand() % 511 - 255) * 0.5;
    case 1:
      return 2 * uniform() - 1;
    default:
      // Exponents run from -800 to 799, so squaring can leave the range of double: a component
      // near 2^600 has an infinite square, one near 2^-600 a square of zero.
      return std::ldexp(2 * uniform() - 1, rand() % 1600 - 800);
  }
}

struct Components {
  Vec x, y;
};

Components randomComponents(size_t n) {
  Components c{Vec(n), Vec(n)};
  for (size_t i = 0; i < n; ++i) {
    // Both components of a point share one kind, but the kind changes from point to point, so
    // ordinary and extreme values end up side by side in the same vector.
    const int kind = rand() % 3;
    c.x[i] = randomComponent(kind);
    c.y[i] = randomComponent(kind);
  }
  return c;
}

TEST(GradientPolar, WithinOneUlpOfAtan2) {
  const unsigned seed = 20240501;
  srand(seed);
  const size_t n = 30011;  // not a multiple of the lane count
  const Components c = randomComponents(n);
  for (SimdVariant v : simdVariants()) {
    Vec a(n), m(n);
    gradientPolarOn(v, a.data(), m.data(), c.x.data(), c.y.data(), n);
    int64_t worst = 0;
    size_t worstAt = 0, magnitudeMisses = 0;
    for (size_t i = 0; i < n; ++i) {
      const int64_t d = ulpsApart(a[i], std::atan2(c.y[i], c.x[i]));
      if (d > worst) worst = d, worstAt = i;
      // Adds 1 for each magnitude that differs at all from the plain formula. Where the squares
      // overflow, the expected value is infinity, which compares equal to itself; the inputs are
      // finite, so no NaN is expected here.
      magnitudeMisses += m[i] != std::sqrt(c.x[i] * c.x[i] + c.y[i] * c.y[i]);
    }
    EXPECT_LE(worst, 1) << simdVariantName(v) << " seed " << seed << " at x = " << c.x[worstAt]
                        << ", y = " << c.y[worstAt];
    EXPECT_EQ(magnitudeMisses, 0u) << simdVariantName(v) << " seed " << seed;
  }
}

// Against the angle in extended precision: the compensated reduction keeps the error below one
// unit in the last place (about 0.9 at worst; an uncompensated quotient reaches 1.3).
TEST(GradientPolar, CloseToTheTrueAngle) {
  // digits counts mantissa bits. Where long double is no wider than double, the reference would
  // carry a rounding error as large as the one being measured.
  if (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no extended precision";
  const unsigned seed = 77;
  srand(seed);
  const size_t n = 100003;
  const Components c = randomComponents(n);
  std::vector<long double> truth(n);
  // The cast selects the long double overload of atan2; two double arguments would give a
  // reference already rounded to double.
  for (size_t i = 0; i < n; ++i) truth[i] = std::atan2(static_cast<long double>(c.y[i]), c.x[i]);
  for (SimdVariant v : simdVariants()) {
    Vec a(n), m(n);
    gradientPolarOn(v, a.data(), m.data(), c.x.data(), c.y.data(), n);
    long double worst = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(truth[i]);
      // The gap from |t| to the next larger double, 2^-52 for t = 1. The error is divided by it
      // while still in long double, so fractions of a unit remain visible.
      const double ulp = std::nextafter(std::fabs(t), INFINITY) - std::fabs(t);
      // Angles that round to zero as a double are left out: y = 2^-700 over x = 2^700 gives about
      // 2^-1400, far below the smallest subnormal.
      if (t != 0) worst = std::max(worst, std::fabs(a[i] - truth[i]) / ulp);
    }
    EXPECT_LT(worst, 1.0L) << simdVariantName(v) << " seed " << seed;
  }
}

TEST(GradientPolar, SpecialValuesAsAtan2) {
  const double inf = INFINITY;
  // Each side of the lanes' range too: a square of 2^1022 and a smaller part of 2^-500.
  const double top = 0x1p511, belowTop = std::nextafter(top, 0.0);
  const double tiny = 0x1p-500, belowTiny = std::nextafter(tiny, 0.0);
  const double values[] = {0.0,      -0.0,      1.0,     -1.0,       2.5,       -3.0,
                           inf,      -inf,      NAN,     1e-310,     -1e-310,   0x1p-600,
                           0x1p-400, 0x1p400,   0x1p600, 1e300,      -1e300,    7.0,
                           top,      -belowTop, tiny,    -belowTiny, 0x1p-1074, 0x1p-1022};
  Vec x, y;
  // Pairs each of the 24 values with each other and itself, 576 points in one call, so special
  // values share vectors with ordinary ones.
  for (double u : values)
    for (double v : values) x.push_back(u), y.push_back(v);
  for (SimdVariant v : simdVariants()) {
    Vec a(x.size()), m(x.size());
    gradientPolarOn(v, a.data(), m.data(), x.data(), y.data(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      const double want = std::atan2(y[i], x[i]);
      EXPECT_LE(ulpsApart(a[i], want), 1)
          << simdVariantName(v) << " atan2(" << y[i] << ", " << x[i] << ")";
      // Compared separately because -0.0 == 0.0: atan2(-0.0, 1.0) must come back as -0.0, not 0.0.
      // The magnitudes are not examined in this test.
      EXPECT_EQ(std::signbit(a[i]), std::signbit(want))
          << simdVariantName(v) << " atan2(" << y[i] << ", " << x[i] << ")";
    }
  }
}

TEST(GradientPolar, AxesAndDiagonalsExact) {
  const double pi = std::acos(-1.0);
  // The fields follow the argument order of atan2, y before x, whereas the kernel call below takes
  // x first.
  struct Case {
    double y, x, a;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},         {-0.0, 0.0, -0.0},       {0.0, -0.0, pi},
      {-0.0, -0.0, -pi},       {0.0, 5.0, 0.0},         {0.0, -5.0, pi},
      {3.0, 0.0, pi / 2},      {-3.0, 0.0, -pi / 2},    {2.0, 2.0, pi / 4},
      {-2.0, 2.0, -pi / 4},    {2.0, -2.0, 3 * pi / 4}, {-2.0, -2.0, -3 * pi / 4},
      {INFINITY, 1.0, pi / 2}, {1.0, -INFINITY, pi},    {INFINITY, INFINITY, pi / 4},
  };
  for (SimdVariant v : simdVariants())
    for (const Case& c : cases) {
      double a, m;
      // Each point is passed alone, with n = 1, so the exact results must also hold for a run
      // shorter than a vector.
      gradientPolarOn(v, &a, &m, &c.x, &c.y, 1);
      EXPECT_EQ(a, std::atan2(c.y, c.x))
          << simdVariantName(v) << " atan2(" << c.y << ", " << c.x << ")";
      EXPECT_EQ(a, c.a) << simdVariantName(v) << " atan2(" << c.y << ", " << c.x << ")";
      EXPECT_EQ(std::signbit(a), std::signbit(c.a)) << simdVariantName(v);
    }
}

TEST(GradientPolar, WritesExactlyNValues) {
  const double sentinel = -42.0;
  for (SimdVariant v : simdVariants())
    for (size_t n = 0; n <= 9; ++n) {
      // Two elements beyond n hold the sentinel. -42 can be neither an angle, which stays within
      // pi of zero, nor a magnitude, which is not negative.
      Vec x(n + 2), y(n + 2), a(n + 2, sentinel), m(n + 2, sentinel);
      // The inputs continue past n with real values, so a result computed for a surplus element
      // would visibly replace a sentinel. i is converted to double before the subtraction, so y
      // runs 2, 1, 0, -1 without unsigned wrap.
      for (size_t i = 0; i < n + 2; ++i) x[i] = 1.0 + i, y[i] = 2.0 - i;
      gradientPolarOn(v, a.data(), m.data(), x.data(), y.data(), n);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_LE(ulpsApart(a[i], std::atan2(y[i], x[i])), 1) << simdVariantName(v) << " n " << n;
        EXPECT_EQ(m[i], std::sqrt(x[i] * x[i] + y[i] * y[i])) << simdVariantName(v) << " n " << n;
      }
      for (size_t i = n; i < n + 2; ++i) {
        EXPECT_EQ(a[i], sentinel) << simdVariantName(v) << " n " << n;
        EXPECT_EQ(m[i], sentinel) << simdVariantName(v) << " n " << n;
      }
    }
}

bool sameBits(const Vec& a, const Vec& b) {
  // Unlike ==, memcmp tells -0.0 from 0.0 and accepts two NaNs with the same bits. The size test
  // comes first so that memcmp does not read past the shorter vector.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The one-pass run against the differences of the plain loop followed by gradientPolar on the same
// variant: every plane to the bit, for forward, backward and central stencils, images of wide
// range with values that are not finite, and every length around the lane widths; nothing written
// outside the run.
TEST(GradientRun, EqualsDifferencesThenPolar) {
  const unsigned seed = 17;
  srand(seed);
  const size_t rows = 40;
  Vec image(3 * rows);
  for (size_t i = 0; i < image.size(); ++i) image[i] = randomComponent(rand() % 3);
  image[rows + 7] = INFINITY;
  image[rows + 20] = NAN;
  // Each pair gives the x stencil, then the y stencil, as ahead, behind and factor. A step of rows
  // moves one column and a step of 1 one row; central stencils span two pixels, hence 0.5.
  const Difference stencils[][2] = {{{rows, rows, 0.5}, {1, 1, 0.5}},
                                    {{rows, 0, 1.0}, {1, 1, 0.5}},
                                    {{0, rows, 1.0}, {0, 1, 1.0}}};
  const double sentinel = -42.0;
  for (SimdVariant v : simdVariants())
    for (const auto& st : stencils)
      for (size_t n : {0, 1, 2, 3, 4, 5, 7, 9, 30}) {
        // Starts in the middle column so that all stencils stay inside the 120 values: the longest
        // run covers 43 to 72 and reaches from 3 to 112.
        const size_t at = rows + 3;
        const Difference dx = st[0], dy = st[1];
        // The planes are 40 elements longer than the run and start as sentinels on both sides of
        // the comparison, so comparing whole vectors also exposes writes past n.
        Vec x(rows + n, sentinel), y = x, a = x, m = x;
        Vec wantX = x, wantY = x, wantA = x, wantM = x;
        for (size_t i = 0; i < n; ++i) {
          const double* p = image.data() + at + i;
          // behind is made signed before it is negated; negating an unsigned 40 would wrap to a
          // huge offset.
          wantX[i] = (p[dx.ahead] - p[-static_cast<ptrdiff_t>(dx.behind)]) * dx.factor;
          wantY[i] = (p[dy.ahead] - p[-static_cast<ptrdiff_t>(dy.behind)]) * dy.factor;
        }
        // The expected angles come from the same variant, since different variants may differ in
        // the last bit.
        gradientPolarOn(v, wantA.data(), wantM.data(), wantX.data(), wantY.data(), n);
        gradientRunOn(v, x.data(), y.data(), a.data(), m.data(), image.data() + at, n, dx, dy);
        EXPECT_TRUE(sameBits(x, wantX)) << simdVariantName(v) << " n " << n;
        EXPECT_TRUE(sameBits(y, wantY)) << simdVariantName(v) << " n " << n;
        EXPECT_TRUE(sameBits(a, wantA)) << simdVariantName(v) << " n " << n;
        EXPECT_TRUE(sameBits(m, wantM)) << simdVariantName(v) << " n " << n;
      }
}

// The variants with fused multiply-adds do the same arithmetic on their lanes, so the tracker's
// results do not depend on the vector width of the processor.
TEST(GradientPolar, FusedVariantsAgreeToTheBit) {
  const unsigned seed = 31;
  srand(seed);
  const size_t n = 10007;
  const Components c = randomComponents(n);
  Vec first, firstM;
  for (SimdVariant v : simdVariants()) {
    // These two are held to the one-ulp bound above, not to bit equality with the others.
    if (v == SimdVariant::scalar || v == SimdVariant::sse2) continue;
    Vec a(n), m(n);
    gradientPolarOn(v, a.data(), m.data(), c.x.data(), c.y.data(), n);
    // The first variant that gets here becomes the reference for the rest. n is not zero, so an
    // empty vector means none has been stored yet; with a single such variant nothing is compared.
    if (first.empty()) {
      first = a, firstM = m;
      continue;
    }
    EXPECT_TRUE(sameBits(a, first)) << simdVariantName(v) << " seed " << seed;
    EXPECT_TRUE(sameBits(m, firstM)) << simdVariantName(v) << " seed " << seed;
  }
}

TEST(GradientPolar, DispatchedRunsTheBestVariant) {
  srand(5);
  const size_t n = 1001;
  const Components c = randomComponents(n);
  Vec a(n), m(n), aBest(n), mBest(n);
  gradientPolar(a.data(), m.data(), c.x.data(), c.y.data(), n);
  gradientPolarOn(bestSimdVariant(), aBest.data(), mBest.data(), c.x.data(), c.y.data(), n);
  // Plain == is enough here: finite inputs give no NaN, and overflowed magnitudes are equal
  // infinities.
  EXPECT_EQ(a, aBest);
  EXPECT_EQ(m, mBest);
}

}  // namespace
