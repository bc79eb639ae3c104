/*
 * Runs the borderSegments module through the host harness and checks its outputs: three planes of
 * line coefficients a, b and c, with a * x + b * y + c = 0 at each marked pixel, and a count of
 * reversions. Most tests share 6x8 inputs, a gradient struct from stepEdgeGradient and a border
 * image from columnBorder. The later tests cover the number of outputs requested and the message
 * for each kind of bad input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gateway_test.h"
#include "geometry.h"

using namespace tracker::detail;

namespace {

using host::Array;
using host::matrix;
using Vec = std::vector<double>;
using Fields = std::vector<std::pair<std::string, Array>>;

const host::Module& module() {
  static host::Module m("borderSegments");
  return m;
}

// kM counts rows and kN columns; planes are column-major, so 0-based (r, c) is element r + c * kM.
const unsigned kM = 6, kN = 8;

// The gradient structure of a vertical step edge, bright from 1-based column 5 on: the pixels of
// columns 4 and 5 get x = 0.5.
Array stepEdgeGradient(bool withM = true) {
  Vec image(kM * kN), x(kM * kN), y(kM * kN), a(kM * kN), m(kM * kN);
  for (size_t c = 0; c < kN; ++c)
    for (size_t r = 0; r < kM; ++r) image[r + c * kM] = c < 4 ? 0 : 1;
  // The limits are 1-based, x before y: columns 1 to 8 and rows 1 to 6, the whole image.
  const unsigned limits[4] = {1, 1, kN, kM};
  getGradient(Gradient{x.data(), y.data(), a.data(), m.data()}, image.data(), kM, kN, limits);
  Fields f;
  f.emplace_back("x", matrix(kM, kN, x));
  f.emplace_back("y", matrix(kM, kN, y));
  if (withM) f.emplace_back("m", matrix(kM, kN, m));
  f.emplace_back("a", matrix(kM, kN, a));
  return host::structOf(std::move(f));
}

// Border pixels down 1-based column 5, rows 2 to 5, in the given class.
Array columnBorder(mxClassID cls) {
  Array b =
      cls == mxLOGICAL_CLASS ? Array(mxCreateLogicalMatrix(kM, kN)) : host::numeric(cls, {kM, kN});
  // Marks are written byte by byte, which fits only because logical, uint8 and int8 elements each
  // take one byte; a wider class would need its own element type here.
  unsigned char* bytes = static_cast<unsigned char*>(mxGetData(b.get()));
  // The byte 0xff is -1 as int8, so that class also checks that a negative value counts as a mark.
  // Rows 2 to 5 of column 5 are elements 25 to 28.
  for (size_t r = 1; r <= 4; ++r) bytes[r + 4 * kM] = cls == mxINT8_CLASS ? 0xff : 1;
  return b;
}

TEST(BorderSegmentsGateway, LinesOfAStepEdge) {
  const Array gr = stepEdgeGradient();
  for (mxClassID cls : {mxLOGICAL_CLASS, mxUINT8_CLASS, mxINT8_CLASS}) {
    const Array border = columnBorder(cls);
    host::Result r = module().call({&border, &gr}, 2);
    ASSERT_FALSE(r.failed) << r.error;
    const mxArray* lines = r.outputs[0].get();
    EXPECT_TRUE(mxIsDouble(lines));
    ASSERT_EQ(host::dims(lines), (std::vector<mwSize>{kM, kN, 3}));
    Vec want(kM * kN * 3, 0.0);
    for (size_t row = 1; row <= 4; ++row) {
      // For row = 1, i is 1 + 24 = 25, with b at 48 + 25 = 73 and c at 96 + 25 = 121; 1 * 5 + 0 *
      // 2 - 5 = 0 then holds for the pixel (5, 2).
      const size_t i = row + 4 * kM;
      want[i] = 1;                 // a
      want[kM * kN + i] = 0;       // b
      want[2 * kM * kN + i] = -5;  // c: the line x = 5
    }
    EXPECT_EQ(host::values(lines), want) << mxGetClassName(border.get());
    EXPECT_EQ(host::values(r.outputs[1].get()), Vec{0});
  }
}

// Clear stretches are passed a block of pixels at a time: marks at the first and last pixel of
// a block, in the short tail behind the last whole block, and everywhere are all found, and only
// they. Every pixel of a uniform gradient along x gets the line x = its column.
TEST(BorderSegmentsGateway, EveryMarkFoundWhereverItLies) {
  const size_t rows = 9, cols = 29, pixels = rows * cols;  // 4 blocks of 64 and a tail of 5
  Fields f;
  f.emplace_back("x", matrix(rows, cols, Vec(pixels, 1.0)));
  f.emplace_back("y", matrix(rows, cols, Vec(pixels, 0.0)));
  f.emplace_back("m", matrix(rows, cols, Vec(pixels, 1.0)));
  f.emplace_back("a", matrix(rows, cols, Vec(pixels, 0.0)));
  const Array gr = host::structOf(std::move(f));
  std::vector<size_t> all(pixels);
  for (size_t k = 0; k < pixels; ++k) all[k] = k;
  // With blocks of 64, pixels 63 and 64 lie on either side of the first boundary, 127 and 191 end
  // the second and third blocks, 255 ends the fourth, and 256 to 260 are the tail.
  const std::vector<std::vector<size_t>> cases = {
      {0}, {pixels - 1}, {63, 64}, {127, 191}, {256, 258, 260}, {65, 255, 259}, all};
  for (const auto& marked : cases) {
    const Array border(mxCreateLogicalMatrix(rows, cols));
    for (size_t k : marked) mxGetLogicals(border.get())[k] = true;
    host::Result r = module().call({&border, &gr}, 2);
    ASSERT_FALSE(r.failed) << r.error;
    Vec want(3 * pixels, 0.0);
    for (size_t k : marked) {
      want[k] = 1;
      // The integer division gives the 0-based column: pixel 63 with 9 rows is in column 63 / 9 +
      // 1 = 8, so its c is -8.
      want[2 * pixels + k] = -double(k / rows + 1);
    }
    EXPECT_EQ(host::values(r.outputs[0].get()), want)
        << marked.size() << " marks from " << marked[0];
  }
}

// One of the four marked pixels has its angle turned by pi while x and y stay as they were. Its
// line must come out negated, -x + 5 = 0 instead of x - 5 = 0, and be counted as one reversion.
TEST(BorderSegmentsGateway, ReversionsCounted) {
  const Array border = columnBorder(mxLOGICAL_CLASS);
  Fields f;
  const Array edge = stepEdgeGradient();
  for (const char* name : {"x", "y", "a"})
    f.emplace_back(name, Array(mxCreateDoubleMatrix(kM, kN, mxREAL)));
  for (int k = 0; k < 2; ++k) {
    Vec v = host::values(mxGetField(edge.get(), 0, k == 0 ? "x" : "y"));
    std::copy(v.begin(), v.end(), mxGetPr(f[k].second.get()));
  }
  mxGetPr(f[2].second.get())[2 + 4 * kM] = 3.141592653589793;  // (5, 3) points the other way
  const Array gr = host::structOf(std::move(f));               // and no field "m"
  host::Result r = module().call({&border, &gr}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(host::values(r.outputs[1].get()), Vec{1});
  const Vec lines = host::values(r.outputs[0].get());
  EXPECT_EQ(lines[2 + 4 * kM], -1.0);
  EXPECT_EQ(lines[2 * kM * kN + 2 + 4 * kM], 5.0);
}

TEST(BorderSegmentsGateway, NoBorderPixels) {
  const Array gr = stepEdgeGradient();
  const Array border(mxCreateLogicalMatrix(kM, kN));
  host::Result r = module().call({&border, &gr}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(host::values(r.outputs[0].get()), Vec(kM * kN * 3, 0.0));
  EXPECT_EQ(host::values(r.outputs[1].get()), Vec{0});
}

TEST(BorderSegmentsGateway, OneOutputSlotGetsTheLinesOnly) {
  const Array gr = stepEdgeGradient();
  const Array border = columnBorder(mxLOGICAL_CLASS);
  for (int nlhs : {0, 1}) {
    host::Result r = module().call({&border, &gr}, nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_EQ(host::dims(r.outputs[0].get()), (std::vector<mwSize>{kM, kN, 3}));
  }
}

// The count is made only for a call that asks for exactly the two outputs.
TEST(BorderSegmentsGateway, ReversionsOnlyForExactlyTwoOutputs) {
  const Array gr = stepEdgeGradient();
  const Array border = columnBorder(mxLOGICAL_CLASS);
  // With three slots the second must stay null, although it exists; the vector still has one entry
  // per requested slot.
  for (int nlhs : {2, 3}) {
    host::Result r = module().call({&border, &gr}, nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(nlhs));
    EXPECT_NE(r.outputs[0].get(), nullptr);
    EXPECT_EQ(r.outputs[1].get() != nullptr, nlhs == 2) << "nlhs " << nlhs;
  }
}

TEST(BorderSegmentsGateway, Messages) {
  const Array border = columnBorder(mxLOGICAL_CLASS);
  const Array doubles = matrix(kM, kN);
  const Array words = host::uint32s(kM, kN);
  const Array gr = stepEdgeGradient();
  const Array notStruct = matrix(kM, kN);
  const Array twoStructs(mxCreateStructMatrix(1, 2, 0, nullptr));
  // Leaves one field out. There is no case for a missing m, since ReversionsCounted passes a
  // struct without it and succeeds.
  auto without = [](const char* missing) {
    Fields f;
    for (const char* name : {"x", "y", "m", "a"})
      if (std::string(name) != missing) f.emplace_back(name, matrix(kM, kN));
    return host::structOf(std::move(f));
  };
  const Array noX = without("x"), noY = without("y"), noA = without("a");
  // Builds all four fields with one swapped for value. The move happens in the single pass whose
  // name matches, so value is not used again after it is moved from.
  auto replacing = [](const char* name, Array value) {
    Fields f;
    for (const char* n : {"x", "y", "m", "a"})
      f.emplace_back(n, std::string(n) == name ? std::move(value) : matrix(kM, kN));
    return host::structOf(std::move(f));
  };
  // An empty field gets the general structure message, not the one about size.
  const Array emptyX = replacing("x", matrix(0, 0));
  const Array singleX = replacing("x", host::singles(kM, kN));
  const Array complexA = replacing("a", host::complexMatrix(kM, kN));
  const Array narrowY = replacing("y", matrix(kM, kN - 1));
  const Array tallA = replacing("a", matrix(kM + 1, kN));
  const std::string usage = "usage: [lines, reversions] = borderSegments(border, gr)";
  // The cases hold raw pointers, so the arrays above must stay alive until expectMessages returns.
  const std::vector<MessageCase> cases = {
      {{}, usage},
      {{border.get()}, usage},
      {{doubles.get(), gr.get()}, "border must be a logical image (it is double)"},
      {{words.get(), gr.get()}, "border must be a logical image (it is uint32)"},
      {{border.get(), notStruct.get()}, "Invalid gradient structure!"},
      {{border.get(), twoStructs.get()}, "Invalid gradient structure!"},
      {{border.get(), noX.get()}, "Invalid gradient structure!"},
      {{border.get(), noY.get()}, "Invalid gradient structure!"},
      {{border.get(), noA.get()}, "Invalid gradient structure!"},
      {{border.get(), emptyX.get()}, "Invalid gradient structure!"},
      {{border.get(), singleX.get()}, "gr.x must be real double (it is single)"},
      {{border.get(), complexA.get()}, "gr.a must be real double (it is complex double)"},
      {{border.get(), narrowY.get()}, "gr.y must be 6x8 as border is (it is 6x7)"},
      {{border.get(), tallA.get()}, "gr.a must be 6x8 as border is (it is 7x8)"},
  };
  expectMessages(module(), cases, 2);
}

}  // namespace
