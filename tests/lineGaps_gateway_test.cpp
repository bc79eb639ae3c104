/*
 * Drives the lineGaps gateway through the host harness, as a caller with array arguments would,
 * and checks its distances, output shapes and error messages. The helpers build column-major
 * inputs, and gaps() runs a call that should succeed and unpacks its single output. Hand-computed
 * cases fix the meaning of the distance, and a seeded random case then compares the gateway with
 * aLineDistSq called directly. The last test feeds one bad argument at a time and expects the
 * message naming it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway_test.h"
#include "geometry.h"

using namespace tracker::detail;

namespace {

using host::Array;
using host::matrix;
using Vec = std::vector<double>;

const host::Module& module() {
  // Built on the first call and shared by the tests after that, so the module is set up once per
  // process.
  static host::Module m("lineGaps");
  return m;
}

// Expected whenever fewer than four inputs are given, before any of them is examined.
const char kUsage[] = "usage: [d] = lineGaps(A, l1, l2, win). Lines have to be already normalised!";

// Values run down the columns: the window's pairs are the corners (0,0), (10,0), (10,10), (0,10).
Array identity() { return matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }
Array window() { return matrix(2, 4, {0, 0, 10, 0, 10, 10, 0, 10}); }

// d of a successful call, with its dimensions.
Vec gaps(const std::vector<const mxArray*>& in, std::vector<mwSize>* dims = nullptr) {
  host::Result r = module().call(in, 1);
  EXPECT_FALSE(r.failed) << r.error;
  // Without this return a failed call would go on to read an output it may not have; dims then
  // keeps its previous contents.
  if (r.failed) return {};
  if (dims) *dims = host::dims(r.outputs[0].get());
  return host::values(r.outputs[0].get());
}

TEST(LineGapsGateway, KnownDistances) {
  const Array A = identity(), win = window();
  // Columns are lines (a, b, c) with a unit normal: x = 5 and 0.6x + 0.8y = 7. Only the first one
  // is shifted in parallel, to x = 6.
  const Array l1 = matrix(3, 2, {1, 0, -5, 0.6, 0.8, -7});
  const Array parallel = matrix(3, 2, {1, 0, -6, 0.6, 0.8, -7});
  std::vector<mwSize> dims;
  EXPECT_EQ(gaps({A.get(), l1.get(), l1.get(), win.get()}, &dims), (Vec{0, 0}));
  EXPECT_EQ(dims, (std::vector<mwSize>{1, 2}));
  // One unit apart in both frames gives 1 + 1 = 2; the unchanged second line gives 0.
  EXPECT_EQ(gaps({A.get(), l1.get(), parallel.get(), win.get()}), (Vec{2, 0}));

  // Twice as far apart in the second frame under a scale of 2.
  const Array scale2 = matrix(3, 3, {2, 0, 0, 0, 2, 0, 0, 0, 1});
  // x = 5 maps to x = 10, two short of x = 12. Mapped back, x = 12 becomes x = 6, one away from x
  // = 5, so the result is 4 + 1 = 5.
  const Array x5 = matrix(3, 1, {1, 0, -5}), x12 = matrix(3, 1, {1, 0, -12});
  EXPECT_EQ(gaps({scale2.get(), x5.get(), x12.get(), win.get()}), (Vec{5}));
}

TEST(LineGapsGateway, EmptyWiderAndExtraInputs) {
  const Array A = identity(), win = window(), none = matrix(3, 0);
  std::vector<mwSize> dims;
  // No lines is valid input and yields a 1 x 0 result, not an error.
  EXPECT_TRUE(gaps({A.get(), none.get(), none.get(), win.get()}, &dims).empty());
  EXPECT_EQ(dims, (std::vector<mwSize>{1, 0}));

  // l2 may hold more columns than l1, the window may have any shape, and later inputs are
  // ignored.
  const Array l1 = matrix(3, 1, {1, 0, -5}), l2 = matrix(3, 3, {1, 0, -6, 0, 1, 0, 0, 1, 0});
  const Array row = matrix(1, 8, {0, 0, 10, 0, 10, 10, 0, 10});
  const Array extra = host::text("ignored");
  // The output follows l1's single column, so only l2's first line, x = 6, counts and gives 2 as
  // before.
  EXPECT_EQ(gaps({A.get(), l1.get(), l2.get(), row.get(), extra.get()}, &dims), (Vec{2}));
  EXPECT_EQ(dims, (std::vector<mwSize>{1, 1}));
}

TEST(LineGapsGateway, SameAsTheLibrary) {
  const unsigned seed = 61, n = 50;
  std::srand(seed);
  // The product is already a double when it is divided, so no integer division takes place.
  auto uniform = [](double lo, double hi) { return lo + (hi - lo) * std::rand() / RAND_MAX; };
  Vec A = {1.1, 0.2, 0, -0.2, 1.1, 0, uniform(-9, 9), uniform(-9, 9), 1}, l1, l2;
  for (unsigned i = 0; i < n; ++i) {
    const double a = uniform(-3.2, 3.2), b = uniform(-3.2, 3.2);
    // Braced lists evaluate left to right, which keeps the sequence of draws fixed; cosine and
    // sine supply the unit normals the gateway demands.
    l1.insert(l1.end(), {std::cos(a), std::sin(a), uniform(-20, 20)});
    l2.insert(l2.end(), {std::cos(b), std::sin(b), uniform(-20, 20)});
  }
  const Vec win = {1, 2, 30, 1, 31, 25, 2, 27};
  Vec want(n);
  aLineDistSq(want.data(), A.data(), l1.data(), l2.data(), n, win.data(), nullptr);
  const Array mA = matrix(3, 3, A), m1 = matrix(3, n, l1), m2 = matrix(3, n, l2);
  const Array mWin = matrix(2, 4, win);
  // Compared exactly, without tolerance: the gateway must pass the data through unaltered.
  EXPECT_EQ(gaps({mA.get(), m1.get(), m2.get(), mWin.get()}), want) << "seed " << seed;
}

TEST(LineGapsGateway, Messages) {
  const Array A = identity(), win = window(), l = matrix(3, 2, {1, 0, -5, 0, 1, -5});
  const Array small = matrix(2, 2, {1, 0, 0, 1});
  const Array big = matrix(4, 4);
  const Array single = host::singles(3, 3);
  const Array complex = host::complexMatrix(3, 2);
  const Array chars = host::text("abc");
  // Six values would fill two lines of three, so this shows that the row count is checked, not
  // just the total.
  const Array twoRows = matrix(2, 3);
  // Has three rows but a third dimension, which must be refused too.
  const Array cube = host::doubles({3, 2, 2});
  const Array oneLine = matrix(3, 1, {1, 0, -5});
  const Array shortWin = matrix(1, 7);
  const Array closedWin = matrix(2, 5);
  // Holds the right eight elements, leaving the type as the only fault.
  const Array intWin = host::uint32s(2, 4);
  const std::vector<MessageCase> cases = {
      {{}, kUsage},
      {{A.get()}, kUsage},
      {{A.get(), l.get()}, kUsage},
      {{A.get(), l.get(), l.get()}, kUsage},
      {{single.get(), l.get(), l.get(), win.get()}, "A must be a real double array (it is single)"},
      {{small.get(), l.get(), l.get(), win.get()}, "A must hold 9 doubles (it holds 4)"},
      {{big.get(), l.get(), l.get(), win.get()}, "A must hold 9 doubles (it holds 16)"},
      {{A.get(), chars.get(), l.get(), win.get()}, "l1 must be a real double array (it is char)"},
      {{A.get(), complex.get(), l.get(), win.get()},
       "l1 must be a real double array (it is complex double)"},
      {{A.get(), twoRows.get(), l.get(), win.get()}, "l1 must be a real double matrix with 3 rows"},
      {{A.get(), cube.get(), l.get(), win.get()}, "l1 must be a real double matrix with 3 rows"},
      {{A.get(), l.get(), single.get(), win.get()},
       "l2 must be a real double array (it is single)"},
      {{A.get(), l.get(), twoRows.get(), win.get()}, "l2 must be a real double matrix with 3 rows"},
      {{A.get(), l.get(), oneLine.get(), win.get()},
       "l2 must have at least as many columns as l1 (it has 1, l1 has 2)"},
      {{A.get(), l.get(), l.get(), shortWin.get()}, "win must hold 8 doubles (it holds 7)"},
      {{A.get(), l.get(), l.get(), closedWin.get()}, "win must hold 8 doubles (it holds 10)"},
      {{A.get(), l.get(), l.get(), intWin.get()}, "win must be a real double array (it is uint32)"},
  };
  expectMessages(module(), cases, 1);
}

}  // namespace
