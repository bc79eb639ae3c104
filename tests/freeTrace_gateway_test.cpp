/*
 * Runs the freeTrace module on a small synthetic gradient with a single vertical edge, where the
 * place each point should end is known in advance. columnEdge() builds the gradient, module()
 * makes the call, and marked() turns the returned border into a list of positions that can be
 * compared directly. The tests cover moving points, a length of zero, an empty point array, fewer
 * outputs and the error messages. Points use one-based (x, y) positions, while the border is
 * checked by zero-based, column-major index, so the expected numbers convert between the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway_test.h"

namespace {

using host::Array;
using host::matrix;
using Vec = std::vector<double>;
using Points = std::vector<uint32_t>;

// Created on first use and kept for the rest of the process, so the tests share one module.
const host::Module& module() {
  static host::Module m("freeTrace");
  return m;
}

// The two sizes differ so that swapped rows and columns show up. A point (x, y) has the index (y -
// 1) + (x - 1) * kRows.
const size_t kRows = 12, kCols = 20;

// Direction 0 everywhere and magnitude 1 on column 10: the edge of the search's known case.
Array columnEdge() {
  Vec m(kRows * kCols, 0.0);
  // Zero-based column 9 is x = 10 in the one-based positions of the points.
  for (size_t r = 0; r < kRows; ++r) m[r + 9 * kRows] = 1;
  std::vector<std::pair<std::string, Array>> fields;
  fields.emplace_back("x", matrix(kRows, kCols));
  fields.emplace_back("y", matrix(kRows, kCols));
  fields.emplace_back("m", matrix(kRows, kCols, m));
  fields.emplace_back("a", matrix(kRows, kCols));
  return host::structOf(std::move(fields));
}

// Gives the indices in ascending order and each one once, so the expected lists must be sorted and
// points that end together count as one entry.
std::vector<size_t> marked(const mxArray* border) {
  std::vector<size_t> at;
  const Vec v = host::values(border);
  for (size_t k = 0; k < v.size(); ++k)
    if (v[k]) at.push_back(k);
  return at;
}

TEST(FreeTraceGateway, MovesPointsAndMarksWhereTheyEnd) {
  const Array gr = columnEdge();
  // Each group of four is one column of the array: the previous position in rows 1 and 2, the
  // current one in rows 3 and 4. The current points lie on both sides of the edge, at x = 7, 13
  // and 12.
  const Array points = host::uint32s(4, 3, {1, 2, 7, 5, 3, 4, 13, 9, 5, 6, 12, 9});
  const Array len = host::scalar(2);
  host::Result r = module().call({&points, &gr, &len}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  // Only the current x changes, to 10 in all three columns; the previous positions and the y
  // values come back as they went in.
  EXPECT_EQ(host::values(r.outputs[1].get()), (Vec{1, 2, 10, 5, 3, 4, 10, 9, 5, 6, 10, 9}));
  EXPECT_TRUE(mxIsUint32(r.outputs[1].get()));
  const mxArray* border = r.outputs[0].get();
  EXPECT_TRUE(mxIsLogical(border));
  EXPECT_EQ(host::dims(border), (std::vector<mwSize>{kRows, kCols}));
  // (10, 5) and (10, 9), the second reached by two points.
  EXPECT_EQ(marked(border), (std::vector<size_t>{4 + 9 * kRows, 8 + 9 * kRows}));
}

TEST(FreeTraceGateway, ZeroLengthKeepsEveryPoint) {
  const Array gr = columnEdge();
  const Points p = {1, 1, 7, 5, 1, 1, 9, 5};
  const Array points = host::uint32s(4, 2, p);
  const Array len = host::scalar(0);
  host::Result r = module().call({&points, &gr, &len}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(host::values(r.outputs[1].get()), (Vec{1, 1, 7, 5, 1, 1, 9, 5}));
  // With no movement the border marks the points where they already are, off the edge: (7, 5) is 4
  // + 6 * 12 = 76 and (9, 5) is 4 + 8 * 12 = 100.
  EXPECT_EQ(marked(r.outputs[0].get()), (std::vector<size_t>{4 + 6 * kRows, 4 + 8 * kRows}));
}

TEST(FreeTraceGateway, EmptyArray) {
  const Array gr = columnEdge();
  // An array with no columns still has the required four rows, so it is valid input; the result
  // keeps that 4 x 0 shape and the border has no marks.
  const Array points = host::uint32s(4, 0);
  const Array len = host::scalar(2);
  host::Result r = module().call({&points, &gr, &len}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(host::dims(r.outputs[1].get()), (std::vector<mwSize>{4, 0}));
  EXPECT_TRUE(marked(r.outputs[0].get()).empty());
}

TEST(FreeTraceGateway, OneOutputSlotGetsTheBorderOnly) {
  const Array gr = columnEdge();
  const Array points = host::uint32s(4, 1, {1, 2, 7, 5});
  const Array len = host::scalar(2);
  // Asking for no output still returns the border, as asking for one does.
  for (int nlhs : {0, 1}) {
    host::Result r = module().call({&points, &gr, &len}, nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), 1u);
    // The mark is at x = 10 and not at the starting 7, so the points are moved even when the moved
    // array is not returned.
    EXPECT_EQ(marked(r.outputs[0].get()), (std::vector<size_t>{4 + 9 * kRows}));
  }
}

TEST(FreeTraceGateway, Messages) {
  // The second point sits at (20, 12), the last column and row of the image, so this valid input
  // also shows that the upper bounds are inclusive.
  const Array ok = host::uint32s(4, 2, {1, 1, 1, 1, 1, 1, 20, 12});
  const Array doubles = matrix(4, 2, Vec(8, 1.0));
  const Array threeRows = host::uint32s(3, 2, {1, 1, 1, 1, 1, 1});
  // Has two faults, the wrong row count and the wrong class. The size message is expected for it,
  // which fixes the order of those two checks.
  const Array threeRowsDouble = matrix(3, 2, Vec(6, 1.0));
  const Array gr = columnEdge();
  const Array notStruct = matrix(kRows, kCols);
  // A struct array of two elements: it is a struct, but not the single one that is required.
  const Array twoStructs(mxCreateStructMatrix(1, 2, 0, nullptr));
  std::vector<std::pair<std::string, Array>> f;
  f.emplace_back("a", matrix(kRows, kCols));
  const Array noM = host::structOf(std::move(f));
  // The vector was moved from, which leaves its contents unspecified; clear() makes it certainly
  // empty before it is filled for the next struct.
  f.clear();
  f.emplace_back("m", matrix(kRows, kCols));
  const Array noA = host::structOf(std::move(f));
  f.clear();
  f.emplace_back("m", matrix(kRows, kCols));
  // A field that exists but is empty is reported with the same message as a missing one.
  f.emplace_back("a", matrix(0, 0));
  const Array emptyA = host::structOf(std::move(f));
  f.clear();
  f.emplace_back("m", host::singles(kRows, kCols));
  f.emplace_back("a", matrix(kRows, kCols));
  const Array singleM = host::structOf(std::move(f));
  f.clear();
  f.emplace_back("m", matrix(kRows, kCols));
  f.emplace_back("a", host::complexMatrix(kRows, kCols));
  const Array complexA = host::structOf(std::move(f));
  f.clear();
  // One column short, so m is 12 x 19 beside an a of 12 x 20.
  f.emplace_back("m", matrix(kRows, kCols - 1));
  f.emplace_back("a", matrix(kRows, kCols));
  const Array narrowM = host::structOf(std::move(f));
  const Array len = host::scalar(2), pair = matrix(1, 2, {2, 2}), empty = matrix(0, 0);
  const Array negative = host::scalar(-1), nan = host::scalar(NAN), inf = host::scalar(INFINITY);
  // Finite and positive, so it passes the first check on the length and is refused by the separate
  // one for size.
  const Array huge = host::scalar(1e10);
  // Each of the bad points breaks one bound: x = 0 here, in the second column, then x = 21 and y =
  // 13 below. The messages name the column counted from 1.
  const Array left = host::uint32s(4, 2, {1, 1, 1, 1, 1, 1, 0, 3});
  const Array right = host::uint32s(4, 2, {1, 1, 21, 1, 1, 1, 1, 1});
  const Array below = host::uint32s(4, 1, {1, 1, 1, 13});
  const Array previousOutside = host::uint32s(4, 1, {0, 99, 1, 1});  // rows 1 and 2 are not read
  const std::string usage = "usage: [border, correspFull] = freeTrace(correspFull, gr, biPrefLen)";
  // Several cases carry more than one fault and so pin the order of the checks: the size of
  // correspFull, then its class, then the gradient. A check moved ahead of another would change
  // the message these cases get.
  const std::vector<MessageCase> cases = {
      {{}, usage},
      {{ok.get(), gr.get()}, usage},
      {{threeRows.get(), gr.get(), len.get()}, "The \"correspFull\" array must be of size 4xLEN!"},
      {{threeRowsDouble.get(), notStruct.get(), len.get()},
       "The \"correspFull\" array must be of size 4xLEN!"},
      {{doubles.get(), notStruct.get(), len.get()},
       "The \"correspFull\" array must be of class UINT32!"},
      {{ok.get(), notStruct.get(), len.get()}, "Invalid gradient structure!"},
      {{ok.get(), twoStructs.get(), len.get()}, "Invalid gradient structure!"},
      {{ok.get(), noM.get(), len.get()}, "Invalid gradient structure!"},
      {{ok.get(), noA.get(), len.get()}, "Invalid gradient structure!"},
      {{ok.get(), emptyA.get(), len.get()}, "Invalid gradient structure!"},
      {{ok.get(), singleM.get(), len.get()}, "gr.m must be real double (it is single)"},
      {{ok.get(), complexA.get(), len.get()}, "gr.a must be real double (it is complex double)"},
      {{ok.get(), narrowM.get(), len.get()}, "gr.m must be 12x20 as gr.a is (it is 12x19)"},
      {{ok.get(), gr.get(), pair.get()}, "Preferred length must be scalar!"},
      {{ok.get(), gr.get(), empty.get()}, "Preferred length must be scalar!"},
      {{ok.get(), gr.get(), negative.get()},
       "biPrefLen must be finite and not negative (it is -1)"},
      {{ok.get(), gr.get(), nan.get()}, "biPrefLen must be finite and not negative (it is nan)"},
      {{ok.get(), gr.get(), inf.get()}, "biPrefLen must be finite and not negative (it is inf)"},
      {{ok.get(), gr.get(), huge.get()}, "biPrefLen 1e+10 is too large"},
      {{left.get(), gr.get(), len.get()},
       "correspFull column 2: the current position (0, 3) lies outside the 12x20 image"},
      {{right.get(), gr.get(), len.get()},
       "correspFull column 1: the current position (21, 1) lies outside the 12x20 image"},
      {{below.get(), gr.get(), len.get()},
       "correspFull column 1: the current position (1, 13) lies outside the 12x20 image"},
  };
  expectMessages(module(), cases, 2);
  // The counterpart to the range cases above: this call has to succeed, so it cannot be a row in
  // the table of messages.
  host::Result r = module().call({&previousOutside, &gr, &len}, 2);
  EXPECT_FALSE(r.failed) << r.error;
}

}  // namespace
