#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "polish.h"
#include "testing.h"

using namespace tracker::detail;

namespace {

using host::Array;
using host::matrix;

// Built on the first call and then reused by the tests in this program.
const host::Module& module() {
  static host::Module m("polishAffine");
  return m;
}

const char kUsage[] = "usage: [A, score] = refineA(A, u, weightsField)!";
const char kSizeA[] = "Expected A of size 3x3!";
const char kSizeU[] = "Expected 'u' of size 2xLEN!";

// 60 x 50 field, zero but for a weight of 1 at column 30, row 40.
const unsigned kRows = 60, kCols = 50;
std::vector<double> peakField() {
  std::vector<double> W(kRows * kCols, 0.0);
  // Columns are stored one after another and positions count from 1, so row 40 of column 30 is
  // element 39 + 29 * 60 = 1779.
  W[(40 - 1) + (30 - 1) * kRows] = 1.0;
  return W;
}
// (2, 0, 10, 20) as a similarity takes that pixel to (70, 100); the shear is not read.
const std::vector<double> kSheared = {2, 0, 0, 0.5, 3, 0, 10, 20, 1};

// Column by column the matrix must read (a, b, 0), (-b, a, 0), (tx, ty, 1). The comparisons are
// exact because the entries should be copies or negations of each other, not separately computed
// values. The size is asserted first, as the lines after it index up to 8.
void expectSimilarityForm(const std::vector<double>& A) {
  ASSERT_EQ(A.size(), 9u);
  EXPECT_EQ(A[2], 0.0);
  EXPECT_EQ(A[5], 0.0);
  EXPECT_EQ(A[8], 1.0);
  EXPECT_EQ(A[3], -A[1]);
  EXPECT_EQ(A[4], A[0]);
}

TEST(PolishAffineGateway, RefinesOntoPeak) {
  const Array A = matrix(3, 3, kSheared);
  // The start takes (30, 40) to (2 * 30 + 10, 2 * 40 + 20) = (70, 100), so the point already sits
  // on the peak and the score must be the full weight of 1.
  const Array u = matrix(2, 1, {70, 100});
  const Array W = matrix(kRows, kCols, peakField());
  host::Result r = module().call({&A, &u, &W}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_EQ(host::dims(r.outputs[0].get()), (std::vector<mwSize>{3, 3}));
  EXPECT_EQ(host::dims(r.outputs[1].get()), (std::vector<mwSize>{1, 1}));
  expectSimilarityForm(host::values(r.outputs[0].get()));
  EXPECT_EQ(host::values(r.outputs[1].get())[0], 1.0);
  EXPECT_EQ(host::values(A.get()), kSheared) << "the input is never written";
}

TEST(PolishAffineGateway, MatchesLibrary) {
  const unsigned seed = 31337;
  srand(seed);
  for (int rep = 0; rep < 10; ++rep) {
    // The field has 10 to 59 rows and columns, and N may be 0, which the score check below treats
    // apart.
    const unsigned rows = 10 + rand() % 50, cols = 10 + rand() % 50, N = rand() % 40;
    std::vector<double> W(rows * cols), u(2 * N);
    for (double& w : W) w = 1.0 * rand() / RAND_MAX;
    // Points run from -5 to 65, so some can fall outside the field and exercise the handling of
    // its borders too.
    for (double& v : u) v = 70.0 * rand() / RAND_MAX - 5;
    std::vector<double> A = {1, 0.1, 0, -0.1, 1, 0, 2, -1, 1};
    const Array inA = matrix(3, 3, A), inU = matrix(2, N, u), inW = matrix(rows, cols, W);
    host::Result r = module().call({&inA, &inU, &inW}, 2);
    ASSERT_FALSE(r.failed) << r.error;
    double score = 0;
    // refineA overwrites A with its result, so the host arrays have to be made from A before this
    // call. Both paths get the same start and must agree to the last bit.
    refineA(A.data(), &score, u.data(), W.data(), rows, cols, N);
    const std::string where = "seed " + std::to_string(seed) + " rep " + std::to_string(rep);
    EXPECT_EQ(host::values(r.outputs[0].get()), A) << where;
    const double got = host::values(r.outputs[1].get())[0];
    // NaN is unequal to itself, so an equality check could not pass without points.
    if (N == 0)
      EXPECT_TRUE(std::isnan(got)) << where;
    else
      EXPECT_EQ(got, score) << where;
  }
}

TEST(PolishAffineGateway, NoPointsGiveNotANumberScore) {
  const Array A = matrix(3, 3, kSheared);
  // Two rows and no columns is a valid, empty list of points; the 0 x 0 array in the Messages test
  // is refused for its size.
  const Array u = matrix(2, 0);
  const Array W = matrix(kRows, kCols, peakField());
  host::Result r = module().call({&A, &u, &W}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  expectSimilarityForm(host::values(r.outputs[0].get()));
  EXPECT_TRUE(std::isnan(host::values(r.outputs[1].get())[0]));
}

TEST(PolishAffineGateway, FewerOutputsRequested) {
  const Array A = matrix(3, 3, kSheared);
  const Array u = matrix(2, 1, {70, 100});
  const Array W = matrix(kRows, kCols, peakField());
  // Only the first slot exists; writing a second would run off the host's array.
  for (int nlhs : {0, 1}) {
    host::Result r = module().call({&A, &u, &W}, nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_NE(r.outputs[0], nullptr);
    expectSimilarityForm(host::values(r.outputs[0].get()));
  }
}

TEST(PolishAffineGateway, Messages) {
  const Array A = matrix(3, 3, kSheared);
  const Array u = matrix(2, 1, {70, 100});
  const Array W = matrix(kRows, kCols, peakField());
  // Both hold the right nine numbers, so only a check of the shape, not of the element count, can
  // refuse them.
  const Array row9 = matrix(1, 9, kSheared), col9 = matrix(9, 1, kSheared);
  const Array stackedA = host::doubles({3, 3, 2});
  const Array u3 = matrix(3, 4), u1 = matrix(1, 2), empty = matrix(0, 0);
  const Array intA = host::numeric(mxINT32_CLASS, {3, 3});
  // The arrays of a wrong type mostly have an accepted shape, so that the size checks let them
  // through and the type message is the one reached.
  const Array complexA = host::complexMatrix(3, 3), complexU = host::complexMatrix(2, 5);
  const Array singleU = host::singles(2, 3);
  const Array uintW = host::uint32s(kRows, kCols), logicalW = host::logicals(4, 4);
  const Array noRows = matrix(0, 5), noCols = matrix(5, 0);
  // Elements run down the columns: the NaN is the second, A(2,1), and the infinity below is the
  // seventh, A(1,3). Both are among the four entries the search starts from.
  const Array nanStart = matrix(3, 3, {2, NAN, 0, 0.5, 3, 0, 10, 20, 1});
  const Array infStart = matrix(3, 3, {2, 0, 0, 0.5, 3, 0, INFINITY, 20, 1});
  struct Case {
    const char* name;
    std::vector<const mxArray*> in;
    std::string message;
  };
  // Where a case has two faults, as in "size of A before u", the message expected also fixes the
  // order of the checks.
  const Case cases[] = {
      {"no inputs", {}, kUsage},
      {"two inputs", {A.get(), u.get()}, kUsage},
      {"A as a row", {row9.get(), u.get(), W.get()}, kSizeA},
      {"A as a column", {col9.get(), u.get(), W.get()}, kSizeA},
      {"A of 3x3x2", {stackedA.get(), u.get(), W.get()}, kSizeA},
      {"A empty", {empty.get(), u.get(), W.get()}, kSizeA},
      {"size of A before u", {row9.get(), u3.get(), W.get()}, kSizeA},
      {"u with three rows", {A.get(), u3.get(), W.get()}, kSizeU},
      {"u with one row", {A.get(), u1.get(), W.get()}, kSizeU},
      {"u empty", {A.get(), empty.get(), W.get()}, kSizeU},
      {"A of int32", {intA.get(), u.get(), W.get()}, "A must be a real double array (it is int32)"},
      {"A complex",
       {complexA.get(), u.get(), W.get()},
       "A must be a real double array (it is complex double)"},
      {"u of single",
       {A.get(), singleU.get(), W.get()},
       "u must be a real double array (it is single)"},
      {"u complex",
       {A.get(), complexU.get(), W.get()},
       "u must be a real double array (it is complex double)"},
      {"field of uint32",
       {A.get(), u.get(), uintW.get()},
       "weightsField must be a real double array (it is uint32)"},
      {"field of logical",
       {A.get(), u.get(), logicalW.get()},
       "weightsField must be a real double array (it is logical)"},
      {"field empty", {A.get(), u.get(), empty.get()}, "weightsField must not be empty"},
      {"field without rows", {A.get(), u.get(), noRows.get()}, "weightsField must not be empty"},
      {"field without columns", {A.get(), u.get(), noCols.get()}, "weightsField must not be empty"},
      {"start of NaN",
       {nanStart.get(), u.get(), W.get()},
       "A(2,1), where the search starts, must be finite (it is nan)"},
      {"start of Inf",
       {infStart.get(), u.get(), W.get()},
       "A(1,3), where the search starts, must be finite (it is inf)"},
  };
  for (const Case& c : cases) {
    for (int nlhs : {1, 2}) {
      host::Result r = module().call(c.in, nlhs);
      EXPECT_TRUE(r.failed) << c.name;
      EXPECT_FALSE(r.escaped) << c.name;
      EXPECT_EQ(r.error, c.message) << c.name;
      // A failed call must leave its output slots null, whichever number of outputs was asked for.
      for (const Array& out : r.outputs) EXPECT_EQ(out, nullptr) << c.name;
    }
  }
}

}  // namespace
