/*
 * Checks the row-major routines mattr, rmmult and minv and the least-squares solver lsqPInv,
 * against small tables of known results and by algebraic identities on random matrices. Where a
 * routine accepts a scratch buffer, it is run with and without one and the two results must agree
 * to the bit. minv works in place, so its tests keep a copy of the matrix they pass. The random
 * tests seed rand() with a fixed number and draw in a fixed order, so the seed and trial in a
 * failure message identify the input.
 */
#include "ccmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "leastSquares.h"

using namespace tracker::detail;

namespace {

using Matrix = std::vector<double>;

// Spans -1 to 1, both ends included, and advances the shared rand() sequence, so adding or
// reordering draws changes all later matrices of a test.
double uniform() { return rand() / static_cast<double>(RAND_MAX) * 2 - 1; }

Matrix randomMatrix(int rows, int cols) {
  Matrix m(rows * cols);
  for (double& v : m) v = uniform();
  return m;
}

Matrix product(const Matrix& a, const Matrix& b, int n, int m, int l) {
  Matrix rm(n * l);
  rmmult(rm.data(), a.data(), b.data(), n, m, l);
  return rm;
}

// Equal to the bit, not-a-number included.
bool sameBits(const Matrix& a, const Matrix& b) {
  // Comparing bytes lets equal not-a-number patterns match, which == would refuse, and tells 0.0
  // from -0.0.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A scratch buffer of `size` doubles full of not-a-number, and one guard value after it that the
// routine must leave alone.
const double kGuard = 12345.678;
Matrix scratchOf(size_t size) {
  // Not-a-number spreads through arithmetic, so a routine that reads scratch before writing it is
  // likely to give a different result.
  Matrix s(size + 1, std::numeric_limits<double>::quiet_NaN());
  s[size] = kGuard;
  return s;
}

void expectMatrixNear(const Matrix& got, const Matrix& want, double tol, const char* what) {
  // ASSERT_EQ leaves only this helper, so the calling test goes on; the return keeps the loop from
  // indexing past the shorter matrix.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
}

TEST(Mattr, TransposesRowMajor) {
  const Matrix b = {1, 2, 3, 4, 5, 6};
  Matrix a(6);
  // The dimensions are those of the source: 2 x 3 in, 3 x 2 out.
  mattr(a.data(), b.data(), 2, 3);
  EXPECT_EQ(a, (Matrix{1, 4, 2, 5, 3, 6}));
}

TEST(Rmmult, MultipliesRowMajor) {
  const Matrix a = {1, 2, 3, 4, 5, 6};     // 2 x 3
  const Matrix b = {7, 8, 9, 10, 11, 12};  // 3 x 2
  EXPECT_EQ(product(a, b, 2, 3, 2), (Matrix{58, 64, 139, 154}));
  EXPECT_EQ(product(b, a, 3, 2, 3), (Matrix{39, 54, 69, 49, 68, 87, 59, 82, 105}));
}

TEST(Rmmult, EmptyInnerDimensionWritesZeros) {
  Matrix rm(6, 7.0);
  rmmult(rm.data(), nullptr, nullptr, 2, 0, 3);
  EXPECT_EQ(rm, Matrix(6, 0.0));
}

// The caller's scratch buffer changes nothing but where the column lives.
TEST(Rmmult, ScratchGivesTheSameProduct) {
  const unsigned seed = 77;
  srand(seed);
  for (int trial = 0; trial < 100; ++trial) {
    const int n = 1 + rand() % 6, m = rand() % 31, l = 1 + rand() % 6;
    const Matrix a = randomMatrix(n, m), b = randomMatrix(m, l);
    Matrix own(n * l), given(n * l), scratch = scratchOf(m);
    rmmult(own.data(), a.data(), b.data(), n, m, l);
    rmmult(given.data(), a.data(), b.data(), n, m, l, scratch.data());
    EXPECT_TRUE(sameBits(own, given)) << "seed " << seed << " trial " << trial;
    EXPECT_EQ(scratch[m], kGuard) << "seed " << seed << " trial " << trial;
  }
}

struct MinvCase {
  const char* name;
  int n;
  Matrix a;
  int status;
  Matrix inverse;  // checked only when status is 0
  double tol;
};

// The two tiny cases together require a pivot to be judged against the size of the matrix entries.
// 1e-20 must pass as regular, with a tolerance of 1e5 that is 1e-15 of the expected 1e20. In the
// negligible pivot case, elimination leaves about 4.4e-16 beside entries of 1, which is not zero
// but must count as singular.
const MinvCase kMinvCases[] = {
    {"row swap", 2, {0, 1, 1, 0}, 0, {0, 1, 1, 0}, 0},
    {"diagonal", 2, {4, 0, 0, 2}, 0, {0.25, 0, 0, 0.5}, 0},
    {"tiny but regular", 2, {1e-20, 0, 0, 1e-20}, 0, {1e20, 0, 0, 1e20}, 1e5},
    {"one by one", 1, {-8}, 0, {-0.125}, 0},
    {"pivoting in later column",
     3,
     {1, 2, 0, 2, 4, 1, 0, 1, 0},
     0,
     {1, 0, -2, 0, 0, 1, -2, 1, 0},
     1e-15},
    {"rank one", 2, {1, 2, 2, 4}, -1, {}, 0},
    {"zero first column", 2, {0, 1, 0, 1}, -1, {}, 0},
    {"zero first column, regular rest", 3, {0, 1, 0, 0, 0, 1, 0, 0, 0}, -1, {}, 0},
    {"zero", 1, {0}, -1, {}, 0},
    {"dependent third row", 3, {1, 0, 1, 0, 1, 1, 1, 1, 2}, -1, {}, 0},
    {"negligible pivot", 2, {1, 1, 1, 1 + 4e-16}, -1, {}, 0},
};

TEST(Minv, KnownInversesAndSingularMatrices) {
  for (const auto& c : kMinvCases) {
    Matrix a = c.a;
    EXPECT_EQ(minv(a.data(), c.n), c.status) << c.name;
    if (c.status == 0) expectMatrixNear(a, c.inverse, c.tol, c.name);
  }
}

// Regular and singular matrices alike: the same inverse, or the same partly overwritten array and
// status, with the caller's scratch as without it.
TEST(Minv, ScratchGivesTheSameResult) {
  for (const auto& c : kMinvCases) {
    // minv gets 2 * n doubles of scratch, so the guard sits at index 2 * n.
    Matrix own = c.a, given = c.a, scratch = scratchOf(2 * c.n);
    EXPECT_EQ(minv(given.data(), c.n, scratch.data()), minv(own.data(), c.n)) << c.name;
    EXPECT_TRUE(sameBits(own, given)) << c.name;
    EXPECT_EQ(scratch[2 * c.n], kGuard) << c.name;
  }
  const unsigned seed = 78;
  srand(seed);
  for (int trial = 0; trial < 100; ++trial) {
    const int n = 1 + trial % 8;
    Matrix own = randomMatrix(n, n);
    if (trial % 3 == 0) {  // a repeated row makes it singular
      // For n = 1 the row is copied onto itself and the matrix stays as drawn; the test still
      // holds, since it compares two runs and expects no particular status.
      for (int k = 0; k < n; ++k) own[(n - 1) * n + k] = own[k];
    }
    Matrix given = own, scratch = scratchOf(2 * n);
    EXPECT_EQ(minv(given.data(), n, scratch.data()), minv(own.data(), n))
        << "seed " << seed << " trial " << trial;
    EXPECT_TRUE(sameBits(own, given)) << "seed " << seed << " trial " << trial;
    EXPECT_EQ(scratch[2 * n], kGuard) << "seed " << seed << " trial " << trial;
  }
}

TEST(Minv, RandomMatricesTimesInverseGiveIdentity) {
  const unsigned seed = 4242;
  srand(seed);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + trial % 8;
    const Matrix a = randomMatrix(n, n);
    Matrix inv = a;
    ASSERT_EQ(minv(inv.data(), n), 0) << "seed " << seed << " trial " << trial;
    Matrix eye(n * n, 0.0);
    for (int i = 0; i < n; ++i) eye[i * n + i] = 1;
    expectMatrixNear(product(a, inv, n, n, n), eye, 1e-9, "a * inv(a)");
    expectMatrixNear(product(inv, a, n, n, n), eye, 1e-9, "inv(a) * a");
  }
}

// E equations in P unknowns. Mt is the coefficient matrix transposed, P x E, so its row p holds
// the factors of unknown p in all equations; r holds the E right-hand sides.
struct LsqCase {
  const char* name;
  uint32_t E, P;
  Matrix Mt, r;
  uint32_t status;
  Matrix x;  // checked only when status is 0
};

// Status 4294967295 is -1 as an unsigned 32-bit number. In the line case the points (0, 1), (1,
// 2), (2, 4) give slope 3 / 2 = 1.5 and intercept 7 / 3 - 1.5 = 5 / 6.
const LsqCase kLsqCases[] = {
    {"consistent overdetermined", 3, 2, {1, 0, 1, 0, 1, 1}, {1, 2, 3}, 0, {1, 2}},
    {"mean of repeated measurements", 4, 1, {1, 1, 1, 1}, {1, 2, 3, 6}, 0, {3}},
    {"line through three points", 3, 2, {0, 1, 2, 1, 1, 1}, {1, 2, 4}, 0, {1.5, 5.0 / 6}},
    {"more unknowns than equations", 2, 3, {1, 0, 0, 1, 1, 1}, {1, 2}, 4294967295u, {}},
    {"unknown without coefficients", 3, 2, {0, 0, 0, 1, 2, 3}, {1, 2, 3}, 4294967295u, {}},
};

TEST(LsqPInv, KnownSolutionsAndSingularSystems) {
  for (const auto& c : kLsqCases) {
    Matrix x(c.P, -1.0);
    EXPECT_EQ(lsqPInv(x.data(), c.Mt.data(), c.r.data(), c.E, c.P), c.status) << c.name;
    if (c.status == 0) expectMatrixNear(x, c.x, 1e-12, c.name);
  }
}

TEST(LsqPInv, DoesNotModifyItsInputs) {
  const Matrix Mt = {1, 0, 1, 0, 1, 1};
  const Matrix r = {1, 2, 3.5};
  Matrix MtCopy = Mt, rCopy = r, x(2);
  lsqPInv(x.data(), MtCopy.data(), rCopy.data(), 3, 2);
  EXPECT_EQ(MtCopy, Mt);
  EXPECT_EQ(rCopy, r);
}

// Over the sizes this system fits and beyond, singular systems included: the caller's scratch of
// lsqPInvScratchSize doubles gives the same solution and status and is not overrun.
TEST(LsqPInv, ScratchGivesTheSameSolution) {
  const unsigned seed = 79;
  srand(seed);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t P = 1 + trial % 5;
    const uint32_t E = 1 + rand() % 31;
    Matrix Mt = randomMatrix(P, E);
    if (trial % 4 == 0) {  // an unknown without coefficients
      for (uint32_t e = 0; e < E; ++e) Mt[(P - 1) * E + e] = 0;
    }
    const Matrix r = randomMatrix(E, 1);
    const size_t size = lsqPInvScratchSize(E, P);
    // Both solutions start as zeros, so they also compare equal where a failing call leaves them
    // unwritten.
    Matrix own(P), given(P), scratch = scratchOf(size);
    const uint32_t status = lsqPInv(own.data(), Mt.data(), r.data(), E, P);
    EXPECT_EQ(lsqPInv(given.data(), Mt.data(), r.data(), E, P, scratch.data()), status)
        << "seed " << seed << " trial " << trial;
    EXPECT_TRUE(sameBits(own, given)) << "seed " << seed << " trial " << trial;
    EXPECT_EQ(scratch[size], kGuard) << "seed " << seed << " trial " << trial;
  }
}

// For random full-rank tall M, the columns of pinv(M) are the solutions for the unit right-hand
// sides; pinv must satisfy M pinv M = M and pinv M = I, and solutions must leave residuals
// orthogonal to the columns of M.
TEST(LsqPInv, PseudoInverseOfRandomTallMatrices) {
  const unsigned seed = 1234;
  srand(seed);
  for (int trial = 0; trial < 100; ++trial) {
    const int P = 1 + trial % 4;
    // E starts at P, so square systems are covered along with tall ones.
    const int E = P + trial % 27;
    const Matrix Mt = randomMatrix(P, E);
    Matrix M(E * P);
    mattr(M.data(), Mt.data(), P, E);

    Matrix pinv(P * E);  // P x E
    Matrix x(P), unit(E, 0.0);
    for (int e = 0; e < E; ++e) {
      unit[e] = 1;
      ASSERT_EQ(lsqPInv(x.data(), Mt.data(), unit.data(), E, P), 0u)
          << "seed " << seed << " trial " << trial;
      // Clearing the entry again keeps unit a single 1 for the next column.
      unit[e] = 0;
      for (int p = 0; p < P; ++p) pinv[p * E + e] = x[p];
    }
    const Matrix mpm = product(product(M, pinv, E, P, E), M, E, E, P);
    expectMatrixNear(mpm, M, 1e-9, "M * pinv * M");
    Matrix eye(P * P, 0.0);
    for (int p = 0; p < P; ++p) eye[p * P + p] = 1;
    expectMatrixNear(product(pinv, M, P, E, P), eye, 1e-9, "pinv * M");

    const Matrix r = randomMatrix(E, 1);
    ASSERT_EQ(lsqPInv(x.data(), Mt.data(), r.data(), E, P), 0u);
    // A least-squares solution satisfies Mt * (M * x - r) = 0, so the residual itself may be large
    // while its product with Mt must vanish.
    Matrix residual = product(M, x, E, P, 1);
    for (int e = 0; e < E; ++e) residual[e] -= r[e];
    expectMatrixNear(product(Mt, residual, P, E, 1), Matrix(P, 0.0), 1e-9, "Mt * residual");
  }
}

}  // namespace
