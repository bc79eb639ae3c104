/*
 * Checks the output matrix and the error texts of the trustDecay module against values worked out
 * here. One test follows old values and added evidence through an identity map, one changes single
 * arguments and compares the messages, and one uses maps that lead nowhere. They share one module
 * object and small helpers that build the inputs in column-major order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gateway_test.h"

namespace {

using host::Array;
using host::doubles;
using host::matrix;

const host::Module& module() {
  static host::Module m("trustDecay");
  return m;
}

// The sides differ, so a mix-up of rows and columns shows: x may run to 7 but y only to 5.
const mwSize M = 5, N = 7;

// Turns a 1-based position, x for the column and y for the row, into a 0-based column-major index:
// (3, 2) gives 1 + 2 * 5 = 11 and (6, 4) gives 3 + 5 * 5 = 28. Neither argument may be 0, as the
// unsigned subtraction would wrap.
size_t at(size_t x, size_t y) { return (y - 1) + (x - 1) * M; }

Array ramp() {
  std::vector<double> q(M * N);
  for (size_t i = 0; i < q.size(); ++i) q[i] = static_cast<double>(i);
  return matrix(M, N, q);
}

Array identity() { return matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }

// Under the identity an old value stays in place and is only scaled, so the rest is evidence. The
// old 11 at (3, 2) becomes 0.5 * 11 + 0.5 * 10 = 10.5, and the old 28 at (6, 4) becomes 0.5 * 28 +
// 10 = 24.
TEST(TrustDecayGateway, CarriesAndAddsEvidence) {
  const Array old = ramp();
  const Array cf = host::uint32s(4, 2, {3, 2, 0, 0, 6, 4, 0, 0});
  // The line image holds the normal (0, 1) at (3, 2), (1, 0) at (6, 4) and junk elsewhere.
  std::vector<double> l(M * N * 3, 7.0);
  // The planes follow each other, M * N = 35 values apiece, so the two parts of this normal sit at
  // 11 and 46. The third plane keeps its 7s, which must not change the result.
  l[at(3, 2)] = 0, l[M * N + at(3, 2)] = 1;
  l[at(6, 4)] = 1, l[M * N + at(6, 4)] = 0;
  const Array lines = doubles({M, N, 3}, l);
  std::vector<double> e(M * N * 2, 0.0);  // direction 0 everywhere
  e[at(3, 2)] = 10, e[at(6, 4)] = 10;
  const Array evid = doubles({M, N, 2}, e);
  const Array dec = host::scalar(0.5), A = identity();
  // The result is expected in outputs[0] even when no output is asked for, as MATLAB can still
  // assign it to ans.
  for (int nlhs : {0, 1}) {
    host::Result r = module().call({&old, &cf, &lines, &A, &dec, &evid}, nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(host::dims(r.outputs[0].get()), (std::vector<mwSize>{M, N}));
    const std::vector<double> q = host::values(r.outputs[0].get());
    for (size_t x = 1; x <= N; ++x)
      for (size_t y = 1; y <= M; ++y) {
        // The last column and row are expected to be 0 even under the identity: (7, 5) held 34 and
        // still comes out as 0.
        double want = x < N && y < M ? 0.5 * static_cast<double>(at(x, y)) : 0.0;
        if (x == 3 && y == 2) want += 0.5 * 10;  // a quarter turn from the evidence
        if (x == 6 && y == 4) want += 10;        // along it
        EXPECT_EQ(q[at(x, y)], want) << x << "," << y;
      }
  }
}

// From the third case on, one argument differs from a valid call, so the message can be traced to
// it. The cases hold raw pointers, so the arrays declared here must outlive them.
TEST(TrustDecayGateway, Messages) {
  const Array old = ramp(), A = identity(), dec = host::scalar(0.9);
  const Array cf = host::uint32s(4, 1, {2, 3, 0, 0});
  const Array lines = doubles({M, N, 3}), evid = doubles({M, N, 2});
  const Array oldSingle = host::singles(M, N), oldComplex = host::complexMatrix(M, N);
  const Array cfDouble = matrix(4, 1, {2, 3, 0, 0}), cf3 = host::uint32s(3, 2);
  // The first column is valid and the second is not, so the message has to name column 2.
  const Array cfX0 = host::uint32s(4, 2, {2, 3, 0, 0, 0, 3, 0, 0});
  const Array cfXBig = host::uint32s(4, 2, {2, 3, 0, 0, N + 1, 3, 0, 0});
  // M + 1 = 6 would still be a valid x, so this is refused only if y is held against the 5 rows.
  const Array cfYBig = host::uint32s(4, 1, {2, M + 1, 1, 1});
  const Array lines2 = doubles({M, N, 2}), linesFlat = matrix(M, N);
  const Array linesSingle = host::numeric(mxSINGLE_CLASS, {M, N, 3});
  const Array linesWide = doubles({M, N + 1, 3}), linesTall = doubles({M + 1, N, 3});
  // A9 has nine values but not the 3x3 shape, and ASingle has the shape but not the class.
  const Array A2 = matrix(3, 2), ASingle = host::singles(3, 3), A9 = matrix(9, 1);
  const Array evid3 = doubles({M, N, 3}), evidFlat = matrix(M, N);
  const Array evidWide = doubles({M, N - 1, 2}), evidU32 = host::numeric(mxUINT32_CLASS, {M, N, 2});
  // The empty matrix fails as a non-scalar, while NaN and -infinity are scalars and need the
  // separate check for finite values.
  const Array noDec = matrix(0, 0), nanDec = host::scalar(NAN), infDec = host::scalar(-INFINITY);
  const std::string usage =
      "usage: [ptQuality] = updatePtQuality(ptQualityOld, correspFull, lines, A, ptQualityDec, "
      "evid)\nNeed 6 arguments, got only ";
  const std::string corresp =
      "Invalid array of correspondences!\nExpected 4xLEN of class UINT32, got ";
  const std::string outside = "correspFull column 2: the previous position ";
  const std::string range = " lies outside the 5x7 image";
  const std::string lines3 = "Invalid evid array!\nExpected 5x7x3 of class DOUBLE, got ";
  const std::string evid2 = "Invalid evid array!\nExpected 5x7x2 of class DOUBLE, got ";
  const std::vector<MessageCase> cases = {
      {{}, usage + "0!\n"},
      {{old.get(), cf.get(), lines.get(), A.get(), dec.get()}, usage + "5!\n"},
      {{oldSingle.get(), cf.get(), lines.get(), A.get(), dec.get(), evid.get()},
       "ptQualityOld must be a real double array (it is single)"},
      {{oldComplex.get(), cf.get(), lines.get(), A.get(), dec.get(), evid.get()},
       "ptQualityOld must be a real double array (it is complex double)"},
      {{old.get(), cfDouble.get(), lines.get(), A.get(), dec.get(), evid.get()},
       corresp + "4x1 of class double!"},
      {{old.get(), cf3.get(), lines.get(), A.get(), dec.get(), evid.get()},
       corresp + "3x2 of class uint32!"},
      {{old.get(), cfX0.get(), lines.get(), A.get(), dec.get(), evid.get()},
       outside + "(0, 3)" + range},
      {{old.get(), cfXBig.get(), lines.get(), A.get(), dec.get(), evid.get()},
       outside + "(8, 3)" + range},
      {{old.get(), cfYBig.get(), lines.get(), A.get(), dec.get(), evid.get()},
       "correspFull column 1: the previous position (2, 6)" + range},
      {{old.get(), cf.get(), lines2.get(), A.get(), dec.get(), evid.get()},
       lines3 + "5x7x2 of class double!"},
      {{old.get(), cf.get(), linesFlat.get(), A.get(), dec.get(), evid.get()},
       lines3 + "5x7x1 of class double!"},
      {{old.get(), cf.get(), linesSingle.get(), A.get(), dec.get(), evid.get()},
       lines3 + "5x7x3 of class single!"},
      {{old.get(), cf.get(), linesWide.get(), A.get(), dec.get(), evid.get()},
       lines3 + "5x8x3 of class double!"},
      {{old.get(), cf.get(), linesTall.get(), A.get(), dec.get(), evid.get()},
       lines3 + "6x7x3 of class double!"},
      {{old.get(), cf.get(), lines.get(), A2.get(), dec.get(), evid.get()},
       "Invalid transformation matrix A!"},
      {{old.get(), cf.get(), lines.get(), ASingle.get(), dec.get(), evid.get()},
       "Invalid transformation matrix A!"},
      {{old.get(), cf.get(), lines.get(), A9.get(), dec.get(), evid.get()},
       "Invalid transformation matrix A!"},
      {{old.get(), cf.get(), lines.get(), A.get(), dec.get(), evid3.get()},
       evid2 + "5x7x3 of class double!"},
      {{old.get(), cf.get(), lines.get(), A.get(), dec.get(), evidFlat.get()},
       evid2 + "5x7x1 of class double!"},
      {{old.get(), cf.get(), lines.get(), A.get(), dec.get(), evidWide.get()},
       evid2 + "5x6x2 of class double!"},
      {{old.get(), cf.get(), lines.get(), A.get(), dec.get(), evidU32.get()},
       evid2 + "5x7x2 of class uint32!"},
      {{old.get(), cf.get(), lines.get(), A.get(), noDec.get(), evid.get()},
       "ptQualityDec must be a real double scalar"},
      {{old.get(), cf.get(), lines.get(), A.get(), nanDec.get(), evid.get()},
       "ptQualityDec must be finite"},
      {{old.get(), cf.get(), lines.get(), A.get(), infDec.get(), evid.get()},
       "ptQualityDec must be finite"},
  };
  expectMessages(module(), cases, 1);
}

// A map that leads outside the image or to no position must give zeros, not an error. With a
// factor of 1 and evidence of 1, anything carried or added would show as a nonzero value.
TEST(TrustDecayGateway, FarOrUndefinedMapsGiveZeros) {
  const Array old = ramp(), dec = host::scalar(1);
  const Array cf = host::uint32s(4, 1, {2, 3, 0, 0});
  const Array lines = doubles({M, N, 3}, std::vector<double>(M * N * 3, 1.0));
  const Array evid = doubles({M, N, 2}, std::vector<double>(M * N * 2, 1.0));
  // In column-major order 3e9 and -5e18 are the top of the third column, the shift of a map on
  // homogeneous points. Both exceed the 32-bit integer range, so a mapped position can't be
  // narrowed to such an integer before its bounds are checked.
  for (const std::vector<double>& a : {std::vector<double>{1, 0, 0, 0, 1, 0, 3e9, -5e18, 1},
                                       std::vector<double>{NAN, 0, 0, 0, 1, 0, 0, 0, 1}}) {
    const Array A = matrix(3, 3, a);
    host::Result r = module().call({&old, &cf, &lines, &A, &dec, &evid}, 1);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(host::values(r.outputs[0].get()), std::vector<double>(M * N, 0.0));
  }
}

}  // namespace
