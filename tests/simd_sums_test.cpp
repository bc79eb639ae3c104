// The score's evidence sum, the polish's weight sum, the scaled sum, the taps' sum, the
// rescaling, the normal equations of the refinement on grey levels and of the line fit, the carry
// and normalisation of lines, the distances of the estimator and of the line fit, and the line
// fit's Jacobian on every variant against the plain loop, and the line fit's normal equations
// against its Jacobian's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geometry.h"
#include "lineRecord.h"
#include "simd.h"
#include "ulps.h"

using namespace tracker::detail;

namespace {

using Vec = std::vector<double>;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double uniform(double lo, double hi) { return lo + (hi - lo) * (rand() / (RAND_MAX + 1.0)); }

struct Records {
  Vec u, columns;
};

// The columns of the evidence sum: the given directions, then the points' x, y and w.
Vec columnsOf(const Vec& u, const Vec& directions) {
  Vec c = directions;
  for (size_t k = record::kPoint; k < record::kPoint + 3; ++k)
    for (size_t i = 0; i < directions.size(); ++i) c.push_back(record::at(u.data(), i)[k]);
  return c;
}

// Points inside, beyond and around the images (and one not finite), homogeneous weights near 1.
Records randomRecords(size_t n) {
  Records r{Vec(record::kSize * n, 0.0), {}};
  Vec directions(n);
  for (size_t i = 0; i < n; ++i) {
    double* line = record::at(r.u.data(), i) + record::kFirstLine;
    double* point = record::at(r.u.data(), i) + record::kPoint;
    const double phi = uniform(-3.2, 3.2);
    line[0] = std::cos(phi);
    line[1] = std::sin(phi);
    point[0] = uniform(-20, 60);
    point[1] = uniform(-20, 50);
    point[2] = uniform(0.9, 1.1);
    if (i % 97 == 5) point[0] = NAN;
    directions[i] = std::atan2(line[1], line[0]);
  }
  r.columns = columnsOf(r.u, directions);
  return r;
}

TEST(EvidenceSum, EveryVariantCloseToThePlainLoop) {
  const unsigned seed = 606;
  srand(seed);
  const unsigned nr = 30, nc = 40;
  Vec dist(nr * nc), ang(nr * nc);
  for (size_t j = 0; j < dist.size(); ++j) {
    dist[j] = uniform(0, 1);
    ang[j] = uniform(-3.2, 3.2);
  }
  ang[7] = 1e7;  // beyond the lanes' reduction
  ang[8] = NAN;
  const double A[9] = {1.05, 0.1, 0, -0.1, 1.05, 0, 2, -3, 1};
  for (size_t n : {0, 1, 3, 4, 5, 9, 1001}) {
    const Records r = randomRecords(n);
    for (bool repair : {false, true})
      for (bool given : {true, false}) {
        const double* columns = given ? r.columns.data() : nullptr;
        const double plain = evidenceSumOn(SimdVariant::scalar, A, r.u.data(), columns, 0.07,
                                           dist.data(), ang.data(), nr, nc, n, repair);
        for (SimdVariant v : simdVariants()) {
          const double s = evidenceSumOn(v, A, r.u.data(), columns, 0.07, dist.data(), ang.data(),
                                         nr, nc, n, repair);
          if (std::isnan(plain)) {
            EXPECT_TRUE(std::isnan(s)) << simdVariantName(v) << " seed " << seed << " n " << n;
          } else {
            EXPECT_NEAR(s, plain, 1e-12 * std::fabs(plain))
                << simdVariantName(v) << " seed " << seed << " n " << n << " repair " << repair;
          }
        }
      }
  }
}

// One record in four reads evidence 1, the others 0, so the sum is that record's agreement:
// |cos| of its direction (theta and the edge direction 0), to two units in the last place.
TEST(EvidenceSum, CosineWithinTwoUlps) {
  const unsigned nr = 1, nc = 4;
  const Vec dist = {0, 0, 1, 0}, ang = {0, 0, 0, 0};
  Vec u(record::kSize * 4, 0.0);
  for (int i = 0; i < 4; ++i) {
    double* point = record::at(u.data(), i) + record::kPoint;
    point[0] = i + 1;  // column i
    point[1] = 1;
    point[2] = 1;
  }
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Vec angles = {0, 1e-300, 0.5, -0.5, 1.5707963267948966, 3.141592653589793, -7.5, 99999, 1e6};
  for (int k = 0; k <= 4000; ++k) angles.push_back(-10 + k * 0.005);
#ifdef __MINGW32__
  // MinGW-w64's cos (the x87 instruction, which reduces by pi to 66 bits) is 3e-5 relative off at
  // the double nearest pi/2, where the true cosine is tiny: no reference there.
  angles.erase(std::find(angles.begin(), angles.end(), 1.5707963267948966));
#endif
  for (SimdVariant v : simdVariants())
    for (double a : angles) {
      const Vec columns = columnsOf(u, {0.3, 0.3, a, 0.3});
      const double s = evidenceSumOn(v, I, u.data(), columns.data(), 0, dist.data(), ang.data(), nr,
                                     nc, 4, true);
      EXPECT_LE(ulpsApart(s, std::fabs(std::cos(a))), 2)
          << simdVariantName(v) << " cos(" << a << ")";
    }
  for (SimdVariant v : simdVariants()) {
    const Vec columns = columnsOf(u, {0.3, 0.3, NAN, 0.3});
    EXPECT_TRUE(std::isnan(
        evidenceSumOn(v, I, u.data(), columns.data(), 0, dist.data(), ang.data(), nr, nc, 4, true)))
        << simdVariantName(v);
  }
}

// The same pixels summed in the same order: equal to the bit, which keeps the minimiser on its
// path. Points beyond every side of the field and not-a-number read the border.
TEST(PulledBackSum, EveryVariantEqualsThePlainLoop) {
  const unsigned seed = 707;
  srand(seed);
  const unsigned rows = 48, cols = 64;
  Vec W(rows * cols);
  for (double& w : W) w = uniform(0, 1);
  // An inverted similarity (last row 0, 0, 1) and a projective matrix.
  const double maps[2][9] = {{0.98, -0.05, 0, 0.05, 0.98, 0, -1.5, 2.5, 1},
                             {0.98, -0.05, 1e-4, 0.05, 0.98, -2e-4, -1.5, 2.5, 1.01}};
  for (const double* K : maps)
    for (size_t N : {0, 1, 2, 3, 4, 5, 7, 9, 501}) {
      Vec u(2 * N);
      for (size_t k = 0; k < 2 * N; ++k) u[k] = uniform(-10, 80);
      if (N > 3) u[3] = NAN;
      if (N > 4) u[4] = -1e300;
      if (N > 5) u[5] = INFINITY;
      if (N > 8) u[16] = -INFINITY;
      const double plain =
          pulledBackSumOn(SimdVariant::scalar, K, u.data(), N, W.data(), rows, cols);
      for (SimdVariant v : simdVariants())
        EXPECT_EQ(pulledBackSumOn(v, K, u.data(), N, W.data(), rows, cols), plain)
            << simdVariantName(v) << " seed " << seed << " N " << N << " last row " << K[2];
    }
}

// Lines of every size (a zero normal gives not-a-number), normalised to the bit as the plain loop
// does, and nothing past the n-th touched.
TEST(NormaliseLines, EveryVariantEqualsThePlainLoop) {
  const unsigned seed = 808;
  srand(seed);
  for (size_t n : {0, 1, 2, 3, 4, 5, 7, 9, 1001}) {
    Vec lines(3 * n + 3);
    for (double& v : lines) v = std::ldexp(uniform(-1, 1), rand() % 40 - 20);
    if (n > 2) lines[3] = lines[4] = 0;
    if (n > 4) lines[12] = INFINITY;
    Vec plain = lines;
    normaliseLinesOn(SimdVariant::scalar, plain.data(), n);
    for (SimdVariant v : simdVariants()) {
      Vec ours = lines;
      normaliseLinesOn(v, ours.data(), n);
      for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_TRUE(ours[i] == plain[i] || (std::isnan(ours[i]) && std::isnan(plain[i])))
            << simdVariantName(v) << " seed " << seed << " n " << n << " at " << i;
      for (size_t i = 3 * n; i < ours.size(); ++i) EXPECT_EQ(ours[i], lines[i]);
    }
  }
}

// Lines carried through a transposed map and normalised in one pass: to the bit what the product
// of geometry.h and the plain normalisation give (a fused multiply-add or another order of the
// three products would differ in many places), a zero normal and a value that is not finite
// included, nothing past the n-th written.
TEST(CarryNormalised, EveryVariantEqualsProductThenNormalisation) {
  const unsigned seed = 812;
  srand(seed);
  double M[9];
  for (double& m : M) m = uniform(-2, 2);
  for (size_t n : {0, 1, 2, 3, 4, 5, 7, 9, 1001}) {
    Vec lines(3 * n);
    for (double& v : lines) v = std::ldexp(uniform(-1, 1), rand() % 40 - 20);
    if (n > 2) lines[3] = lines[4] = lines[5] = 0;
    if (n > 4) lines[12] = INFINITY;
    Vec want(3 * n + 3, -5.0);
    aTMultiply(want.data(), M, lines.data(), static_cast<unsigned>(n));
    normaliseLinesOn(SimdVariant::scalar, want.data(), n);
    for (SimdVariant v : simdVariants()) {
      Vec ours(3 * n + 3, -5.0);
      carryNormalisedOn(v, ours.data(), M, lines.data(), n);
      for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_TRUE(sameBits(ours[i], want[i]))
            << simdVariantName(v) << " seed " << seed << " n " << n << " at " << i;
    }
  }
}

// Products rounded before the sum: a fused multiply-add would differ in most of these places.
TEST(AddScaled, EveryVariantRoundsTheProductFirst) {
  const unsigned seed = 909;
  srand(seed);
  for (size_t n : {0, 1, 2, 3, 4, 5, 7, 9, 238}) {
    Vec sum(n + 2), x(n + 2);
    for (size_t i = 0; i < sum.size(); ++i) {
      sum[i] = uniform(-1, 1);
      x[i] = std::ldexp(uniform(-1, 1), rand() % 20 - 10);
    }
    const double k = 0.1 + uniform(0, 1);
    Vec expected = sum;
    for (size_t i = 0; i < n; ++i) {
      const volatile double product = k * x[i];
      expected[i] = sum[i] + product;
    }
    for (SimdVariant v : simdVariants()) {
      Vec ours = sum;
      addScaledOn(v, ours.data(), x.data(), k, n);
      for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], expected[i])
            << simdVariantName(v) << " seed " << seed << " n " << n << " at " << i;
    }
  }
}

// The taps' sum must be the sum of scaled rows, tap by tap from zero, on every variant: runs of
// every length round the groups of lanes, taps overlapping one row at neighbouring offsets.
TEST(WeightedTaps, AsTheScaledSumsTapByTap) {
  const unsigned seed = 77;
  srand(seed);
  Vec image(400);
  for (double& v : image) v = std::ldexp(uniform(-1, 1), rand() % 16 - 8);
  for (size_t taps : {1, 2, 9, 49})
    for (size_t n : {0, 1, 3, 4, 7, 8, 15, 16, 17, 33, 130}) {
      std::vector<const double*> x(taps);
      Vec k(taps);
      for (size_t j = 0; j < taps; ++j) {
        x[j] = image.data() + (j * 37) % 200 + j % 3;
        k[j] = uniform(-1, 1);
      }
      Vec want(n + 2, 0.0);
      for (size_t j = 0; j < taps; ++j)
        addScaledOn(SimdVariant::scalar, want.data(), x[j], k[j], n);
      want[n] = want[n + 1] = -7;
      for (SimdVariant v : simdVariants()) {
        Vec ours(n + 2, -7);
        weightedTapsOn(v, ours.data(), x.data(), k.data(), taps, n);
        for (size_t i = 0; i < ours.size(); ++i)
          EXPECT_TRUE(sameBits(ours[i], want[i])) << simdVariantName(v) << " seed " << seed
                                                  << " taps " << taps << " n " << n << " at " << i;
      }
    }
}

// Each operation rounded on its own: a fused multiply-add would differ in most of these places.
TEST(Rescaled, EveryVariantRoundsEachStep) {
  const unsigned seed = 78;
  srand(seed);
  for (size_t n : {0, 1, 2, 3, 4, 5, 7, 9, 130}) {
    Vec in(n + 2);
    for (double& v : in) v = uniform(0, 1);
    const double mean = uniform(0.3, 0.6), scale = 0.25 / uniform(0.05, 0.3);
    Vec want(n + 2, -7);
    for (size_t i = 0; i < n; ++i) {
      const volatile double product = (in[i] - mean) * scale;
      want[i] = product + 0.5;
    }
    for (SimdVariant v : simdVariants()) {
      Vec ours(n + 2, -7);
      rescaledOn(v, ours.data(), in.data(), mean, scale, n);
      for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_TRUE(sameBits(ours[i], want[i]))
            << simdVariantName(v) << " seed " << seed << " n " << n << " at " << i;
    }
  }
}

// Samples of wide range, some left out and some of zero weight: every sum to the bit, in sample
// order with every product rounded first (a fused or reordered sum differs in many places).
TEST(WeightedGram4, EveryVariantAddsUpInSampleOrder) {
  const unsigned seed = 911;
  srand(seed);
  for (size_t n : {0, 1, 2, 5, 333}) {
    Vec A(4 * n), w(n), v;
    std::vector<char> ok(n);
    for (size_t l = 0; l < n; ++l) {
      for (int i = 0; i < 4; ++i) A[4 * l + i] = std::ldexp(uniform(-1, 1), rand() % 16 - 8);
      w[l] = l % 7 == 3 ? 0 : uniform(0, 1);
      ok[l] = l % 5 != 1;
      if (ok[l]) v.push_back(uniform(-1, 1));
    }
    double N[16], rhs[4];
    for (int i = 0; i < 16; ++i) N[i] = 0;
    for (int i = 0; i < 4; ++i) rhs[i] = 0;
    for (size_t l = 0, m = 0; l < n; ++l) {
      if (!ok[l]) continue;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
          const volatile double aw = A[4 * l + i] * w[l], product = aw * A[4 * l + j];
          N[i + 4 * j] = N[i + 4 * j] + product;
        }
      for (int i = 0; i < 4; ++i) {
        const volatile double aw = A[4 * l + i] * w[l], product = aw * v[m];
        rhs[i] = rhs[i] + product;
      }
      ++m;
    }
    for (SimdVariant variant : simdVariants()) {
      double ours[16], ourRhs[4];
      for (double& x : ours) x = NAN;  // every entry must be written
      for (double& x : ourRhs) x = NAN;
      weightedGram4On(variant, ours, ourRhs, A.data(), w.data(), ok.data(), v.data(), n);
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ours[i], N[i]) << simdVariantName(variant) << " seed " << seed << " n " << n
                                 << " N at " << i;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ourRhs[i], rhs[i])
            << simdVariantName(variant) << " seed " << seed << " n " << n << " rhs at " << i;
    }
  }
}

// Rows of wide range, a zero row among them, added onto sums already under way: every entry to
// the bit, in row order with every product rounded first.
TEST(AddNormalRows4, EveryVariantAddsUpInRowOrder) {
  const unsigned seed = 913;
  srand(seed);
  for (size_t m : {0, 1, 3, 4, 7, 1024}) {
    Vec rows(4 * m), r(m);
    for (size_t l = 0; l < m; ++l) {
      for (int c = 0; c < 4; ++c) rows[4 * l + c] = std::ldexp(uniform(-1, 1), rand() % 16 - 8);
      r[l] = uniform(-2, 2);
    }
    if (m > 2) rows[8] = rows[9] = rows[10] = rows[11] = 0;
    double start[16], gStart[4];
    for (double& x : start) x = uniform(-1, 1);
    for (double& x : gStart) x = uniform(-1, 1);
    double N[16], g[4];
    std::copy(start, start + 16, N);
    std::copy(gStart, gStart + 4, g);
    for (size_t l = 0; l < m; ++l)
      for (int c = 0; c < 4; ++c) {
        const volatile double b = -r[l], product = rows[4 * l + c] * b;
        g[c] = g[c] + product;
        for (int d = 0; d < 4; ++d) {
          const volatile double square = rows[4 * l + c] * rows[4 * l + d];
          N[4 * c + d] = N[4 * c + d] + square;
        }
      }
    for (SimdVariant v : simdVariants()) {
      double ours[16], ourG[4];
      std::copy(start, start + 16, ours);
      std::copy(gStart, gStart + 4, ourG);
      addNormalRows4On(v, ours, ourG, rows.data(), r.data(), m);
      for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ours[i], N[i]) << simdVariantName(v) << " seed " << seed << " m " << m << " N at "
                                 << i;
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ourG[i], g[i]) << simdVariantName(v) << " seed " << seed << " m " << m << " g at "
                                 << i;
    }
  }
}

// The two tables of geometry.cpp, filled the same way.
struct Tables {
  Vec atan, tan;
  Tables() : atan(10991), tan(1572) {
    for (unsigned k = 0; k < 10000; ++k) atan[k] = std::atan(k * 0.001);
    for (unsigned k = 10000; k < 10900; ++k) atan[k] = std::atan((k - 9900.0) * 0.1);
    for (unsigned k = 10900; k < 10991; ++k) atan[k] = std::atan(10.0 * (k - 10890.0));
    for (unsigned k = 0; k < 1572; ++k) tan[k] = std::tan(k * 0.001);
  }
};

// Line pairs with slopes in every segment of the arc tangent table, at and beside its edges (just
// below 1000 the index rounds onto the last entry), vertical lines of both signs, zero normals and
// lines that are not finite.
struct LinePairs {
  Vec l1, l2;
};

LinePairs edgeLines(size_t n) {
  const double edges[] = {0, 10, 100, 1000, std::nextafter(1000.0, 0.0), 999.99999, 1e300};
  LinePairs p{Vec(3 * n), Vec(3 * n)};
  for (size_t i = 0; i < 3 * n; i += 3)
    for (Vec* l : {&p.l1, &p.l2}) {
      const double slope = i % 4 == 1 ? edges[rand() % 7] * (rand() % 2 ? 1 : -1)
                                      : std::ldexp(uniform(-1, 1), rand() % 24 - 8);
      (*l)[i] = uniform(0.1, 1) * (rand() % 2 ? 1 : -1);
      (*l)[i + 1] = slope * (*l)[i];
      (*l)[i + 2] = uniform(-99, 99);
    }
  if (n > 4) {
    p.l1[3] = 0, p.l1[4] = 1;   // vertical
    p.l2[6] = 0, p.l2[7] = -1;  // vertical the other way
    p.l1[9] = p.l1[10] = 0;     // no normal
    p.l2[12] = NAN;             // not finite
    p.l1[13] = INFINITY;
  }
  return p;
}

using DistanceKernel = void (*)(SimdVariant, double*, const double*, const double*, size_t, double,
                                double, const double*, const double*);

// Both distance kernels of the line tables: every entry to the bit on every variant, and only the
// entries of each kernel written (the separated one leaves two of every four).
TEST(LineTableDistances, EveryVariantEqualsThePlainLoop) {
  const unsigned seed = 917;
  srand(seed);
  const Tables tables;
  const struct {
    const char* name;
    DistanceKernel kernel;
    size_t stride;
    std::vector<size_t> written;
  } kernels[] = {{"squared", squaredDistancesOn, 1, {0}},
                 {"separated", separatedDistancesOn, 4, {0, 2}}};
  for (const auto& k : kernels)
    for (size_t n : {0, 1, 3, 4, 5, 8, 301}) {
      const LinePairs lines = edgeLines(n);
      Vec plain(k.stride * n + 4, -5.0);
      k.kernel(SimdVariant::scalar, plain.data(), lines.l1.data(), lines.l2.data(), n, 70, 65,
               tables.atan.data(), tables.tan.data());
      for (size_t i = 0; i < plain.size(); ++i) {
        const bool written =
            i < k.stride * n && std::count(k.written.begin(), k.written.end(), i % k.stride) > 0;
        if (!written) {
          EXPECT_EQ(plain[i], -5.0) << k.name << " at " << i;
        }
      }
      for (SimdVariant v : simdVariants()) {
        Vec ours(k.stride * n + 4, -5.0);
        k.kernel(v, ours.data(), lines.l1.data(), lines.l2.data(), n, 70, 65, tables.atan.data(),
                 tables.tan.data());
        for (size_t i = 0; i < ours.size(); ++i)
          EXPECT_TRUE(sameBits(ours[i], plain[i]))
              << k.name << " " << simdVariantName(v) << " seed " << seed << " n " << n << " at "
              << i << ": " << ours[i] << " against " << plain[i];
      }
    }
}

using KnownKernel = void (*)(SimdVariant, double*, const double*, const double*, const double*,
                             size_t, double, double, const double*, const double*);
using ArcTangent = double (*)(double, const double*);

// Both distance kernels with the first lines' arc tangents given: the values of the kernel that
// works them out, to the bit, on every variant and on lines at the table's edges.
TEST(LineTableDistances, KnownArcTangentsGiveTheSameDistances) {
  const unsigned seed = 919;
  srand(seed);
  const Tables tables;
  const struct {
    const char* name;
    DistanceKernel plain;
    KnownKernel known;
    ArcTangent arcTangent;
    size_t stride;
  } kernels[] = {
      {"squared", squaredDistancesOn, squaredDistancesKnownOn, tabledAtan, 1},
      {"separated", separatedDistancesOn, separatedDistancesKnownOn, interpolatedAtan, 4}};
  for (const auto& k : kernels)
    for (size_t n : {0, 1, 3, 4, 5, 8, 301}) {
      const LinePairs lines = edgeLines(n);
      Vec known(n);
      for (size_t i = 0; i < n; ++i)
        known[i] = k.arcTangent(lines.l1[3 * i + 1] / lines.l1[3 * i], tables.atan.data());
      Vec plain(k.stride * n, -5.0);
      k.plain(SimdVariant::scalar, plain.data(), lines.l1.data(), lines.l2.data(), n, 70, 65,
              tables.atan.data(), tables.tan.data());
      for (SimdVariant v : simdVariants()) {
        Vec ours(k.stride * n, -5.0);
        k.known(v, ours.data(), known.data(), lines.l1.data(), lines.l2.data(), n, 70, 65,
                tables.atan.data(), tables.tan.data());
        for (size_t i = 0; i < ours.size(); ++i)
          EXPECT_TRUE(sameBits(ours[i], plain[i])) << k.name << " " << simdVariantName(v)
                                                   << " seed " << seed << " n " << n << " at " << i;
      }
    }
}

// Lines at random, some exactly aligned with their partner under p (where entries are 0/0 and
// must read 0) and one with a zero normal; every entry to the bit, nothing past 16n written.
TEST(LineFitJacobian, EveryVariantEqualsThePlainLoop) {
  const unsigned seed = 909;
  srand(seed);
  const double p[4] = {1.01, 0.03, 2.5, -1.5};
  const double K = p[0] * p[0] + p[1] * p[1], k = std::sqrt(K);
  const Tables tables;
  for (size_t n : {0, 1, 3, 4, 5, 9, 257}) {
    Vec L1(3 * n), L2(3 * n);
    for (size_t i = 0; i < n; ++i) {
      const double phi = uniform(-3.2, 3.2),
                   psi = i % 5 == 2 ? phi + std::atan2(p[1], p[0]) : uniform(-3.2, 3.2);
      L1[3 * i] = std::cos(phi), L1[3 * i + 1] = std::sin(phi), L1[3 * i + 2] = uniform(-99, 99);
      L2[3 * i] = std::cos(psi), L2[3 * i + 1] = std::sin(psi), L2[3 * i + 2] = uniform(-99, 99);
    }
    if (n > 3) L1[9] = L1[10] = 0;
    Vec plain(16 * n + 4, -5.0);
    lineFitJacobianOn(SimdVariant::scalar, plain.data(), L1.data(), L2.data(), n, p, 70, 65, K, k,
                      tables.tan.data());
    for (SimdVariant v : simdVariants()) {
      Vec ours(16 * n + 4, -5.0);
      lineFitJacobianOn(v, ours.data(), L1.data(), L2.data(), n, p, 70, 65, K, k,
                        tables.tan.data());
      for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], plain[i])
            << simdVariantName(v) << " seed " << seed << " n " << n << " at " << i;
      for (size_t i = 0; i < 16 * n; ++i) EXPECT_TRUE(std::isfinite(ours[i])) << i;
    }
  }
}

// The normal equations straight from the Jacobian against addNormalRows4 over lineFitJacobian's
// rows, on lines like those of the Jacobian's test (some aligned by p, some 1e-7 and 2e-7 off)
// with residuals at random: the plain loop to the bit, every variant within 1e-13 of the sum of
// the magnitudes of each entry's terms.
TEST(LineFitNormal, EveryVariantWithinRoundingOfTheRows) {
  const unsigned seed = 911;
  srand(seed);
  const double p[4] = {0.98, -0.04, -3, 4.5};
  const double K = p[0] * p[0] + p[1] * p[1], k = std::sqrt(K);
  const Tables tables;
  for (size_t n : {0, 1, 3, 4, 5, 9, 257}) {
    Vec L1(3 * n), L2(3 * n), r(4 * n);
    for (size_t i = 0; i < n; ++i) {
      const double phi = uniform(-3.2, 3.2),
                   psi = i % 5 == 2 ? phi + std::atan2(p[1], p[0]) + (i % 3) * 1e-7
                                    : uniform(-3.2, 3.2);
      L1[3 * i] = std::cos(phi), L1[3 * i + 1] = std::sin(phi), L1[3 * i + 2] = uniform(-99, 99);
      L2[3 * i] = std::cos(psi), L2[3 * i + 1] = std::sin(psi), L2[3 * i + 2] = uniform(-99, 99);
      for (int a = 0; a < 4; ++a) r[4 * i + a] = uniform(-3, 3);
    }
    if (n > 3) L1[9] = L1[10] = 0;
    Vec rows(16 * n), absRows(16 * n), absR(4 * n);
    lineFitJacobianOn(SimdVariant::scalar, rows.data(), L1.data(), L2.data(), n, p, 70, 65, K, k,
                      tables.tan.data());
    for (size_t i = 0; i < rows.size(); ++i) absRows[i] = std::fabs(rows[i]);
    for (size_t i = 0; i < r.size(); ++i) absR[i] = -std::fabs(r[i]);
    double N[16] = {}, g[4] = {}, scale[16] = {}, gScale[4] = {};
    addNormalRows4On(SimdVariant::scalar, N, g, rows.data(), r.data(), 4 * n);
    addNormalRows4On(SimdVariant::scalar, scale, gScale, absRows.data(), absR.data(), 4 * n);
    for (SimdVariant v : simdVariants()) {
      double ours[16], ourG[4];
      lineFitNormalOn(v, ours, ourG, L1.data(), L2.data(), r.data(), n, p, 70, 65, K, k,
                      tables.tan.data());
      const bool plain = v == SimdVariant::scalar;
      for (int i = 0; i < 16; ++i) {
        if (plain)
          EXPECT_TRUE(sameBits(ours[i], N[i])) << "seed " << seed << " n " << n << " N at " << i;
        else
          EXPECT_NEAR(ours[i], N[i], 1e-13 * scale[i])
              << simdVariantName(v) << " seed " << seed << " n " << n << " N at " << i;
      }
      for (int i = 0; i < 4; ++i) {
        if (plain)
          EXPECT_TRUE(sameBits(ourG[i], g[i])) << "seed " << seed << " n " << n << " g at " << i;
        else
          EXPECT_NEAR(ourG[i], g[i], 1e-13 * gScale[i])
              << simdVariantName(v) << " seed " << seed << " n " << n << " g at " << i;
      }
    }
  }
}

}  // namespace
