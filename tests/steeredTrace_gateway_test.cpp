/*
 * Calls the steeredTrace module with eight arguments and checks the border mask, the updated
 * correspondences and the error texts. A default set of inputs is built so that one of its two
 * points has a magnitude peak to move to and the other has none. Tests change single members of
 * that set, or swap one pointer in the argument list, so that a different outcome can be traced to
 * that change. Positions are 1-based x, y pairs on a column-major image of 20 rows and 24 columns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "testing.h"

namespace {

using host::Array;
using host::matrix;

const host::Module& module() {
  static host::Module m("steeredTrace");
  return m;
}

// The two sides differ so that exchanged rows and columns are noticed; the appearance arrays need
// one column per pixel, 480 in all.
const mwSize kRows = 20, kCols = 24, kPixels = kRows * kCols;
const double kPi = std::acos(-1.0);

// Turns a 1-based column x and row y into a 0-based column-major index: (14, 10) becomes 9 + 13 *
// 20 = 269. Both arguments must be at least 1, since size_t would wrap.
size_t at(size_t x, size_t y) { return (y - 1) + (x - 1) * kRows; }

// grOld's direction 0 everywhere; grNew without agreement but at one peak of magnitude at (14, 10).
Array gradient(bool isNew) {
  // Directions of pi in the new image against 0 in the old are exactly opposite, the largest
  // possible disagreement, and with zero magnitude nothing but the peak stands out.
  std::vector<double> a(kPixels, isNew ? kPi : 0.0), m(kPixels, 0.0);
  if (isNew) a[at(14, 10)] = 0, m[at(14, 10)] = 1;
  std::vector<std::pair<std::string, Array>> fields;
  fields.emplace_back("x", matrix(kRows, kCols));
  fields.emplace_back("y", matrix(kRows, kCols));
  fields.emplace_back("m", matrix(kRows, kCols, m));
  fields.emplace_back("a", matrix(kRows, kCols, a));
  return host::structOf(std::move(fields));
}

struct Inputs {
  // Each column holds the previous x, y and then the current x, y. The first point is predicted at
  // (12, 10), two columns from the peak; the second, at (5, 6), is far from it.
  Array cf = host::uint32s(4, 2, {12, 10, 12, 10, 5, 5, 5, 6});
  Array grOld = gradient(false), grNew = gradient(true);
  Array imOld = matrix(2, kPixels), imNew = matrix(2, kPixels);
  Array A = matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  Array biPrefLen = host::scalar(2);
  Array repair = host::logicals(1, 1, {false});
  // Lists the arguments in the order the module expects. The pointers still belong to this object,
  // so it must outlive the call, and replacing a member afterwards requires calling all() again.
  std::vector<const mxArray*> all() const {
    return {cf.get(),    grOld.get(), grNew.get(),     imOld.get(),
            imNew.get(), A.get(),     biPrefLen.get(), repair.get()};
  }
};

TEST(SteeredTraceGateway, MovesOntoThePeakAndMarksTheBorder) {
  const Inputs in;
  for (int nlhs : {0, 1, 2}) {
    host::Result r = module().call(in.all(), nlhs);
    ASSERT_FALSE(r.failed) << r.error;
    // Asking for no outputs still returns one, hence the lower bound of 1.
    ASSERT_EQ(r.outputs.size(), static_cast<size_t>(std::max(nlhs, 1)));
    EXPECT_EQ(host::dims(r.outputs[0].get()), (std::vector<mwSize>{kRows, kCols}));
    EXPECT_EQ(mxGetClassID(r.outputs[0].get()), mxLOGICAL_CLASS);
    std::vector<double> border(kPixels, 0.0);
    border[at(14, 10)] = 1;
    border[at(5, 6)] = 1;  // no candidate: the prediction stays and is marked
    EXPECT_EQ(host::values(r.outputs[0].get()), border);
    if (nlhs == 2) {
      EXPECT_EQ(mxGetClassID(r.outputs[1].get()), mxUINT32_CLASS);
      // Only the current x of the first column changes, from 12 to 14; previous positions are
      // passed through unchanged.
      EXPECT_EQ(host::values(r.outputs[1].get()),
                (std::vector<double>{12, 10, 14, 10, 5, 5, 5, 6}));
    }
  }
  Inputs empty;
  // No points at all is valid input: the border is full size but all false, and the second output
  // keeps its 4x0 shape.
  empty.cf = host::uint32s(4, 0);
  host::Result r = module().call(empty.all(), 2);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(host::values(r.outputs[0].get()), std::vector<double>(kPixels, 0.0));
  EXPECT_EQ(host::dims(r.outputs[1].get()), (std::vector<mwSize>{4, 0}));
}

TEST(SteeredTraceGateway, DegenerateButValidInputs) {
  // No appearance channels, and a map that is not a similarity (only its rotation, 0, is read).
  Inputs in;
  in.imOld = matrix(0, kPixels);
  in.imNew = matrix(0, kPixels);
  // Values are column-major, so A(1,1) = 2, A(2,1) = 0, A(1,2) = 0.5 and A(2,2) = 1. The angle is
  // asin(0 / sqrt(2 * 1 - 0.5 * 0)) = 0, and the huge translation in the third column must not
  // disturb the result.
  in.A = matrix(3, 3, {2, 0, 0, 0.5, 1, 0, 1e300, -1e300, 1});
  host::Result r = module().call(in.all(), 2);
  ASSERT_FALSE(r.failed) << r.error;
  // With these inputs the first point keeps its prediction (12, 10), although the same peak is
  // present at (14, 10).
  EXPECT_EQ(host::values(r.outputs[1].get()), (std::vector<double>{12, 10, 12, 10, 5, 5, 5, 6}));
}

// Builds a gradient structure with one field left out or, when a replacement is given, exchanged
// in its usual place. The names are distinct, so the replacement is moved from at most once.
Array withField(const char* drop, Array replacement = nullptr) {
  std::vector<std::pair<std::string, Array>> fields;
  for (const char* name : {"x", "y", "m", "a"}) {
    if (std::string(name) != drop)
      fields.emplace_back(name, matrix(kRows, kCols));
    else if (replacement)
      fields.emplace_back(name, std::move(replacement));
  }
  return host::structOf(std::move(fields));
}

TEST(SteeredTraceGateway, Messages) {
  const std::string usage =
      "usage: [border, correspFull] = steeredTrace(correspFull, grOld, grNew, imOld, imNew, A, "
      "biPrefLen, repair)";
  const std::string corresp = "The \"correspFull\" array must be UINT32 of size 4xLEN!";
  // Two of the cases below reach this through different steps: for the reflection, 0 * 0 - 1 * 1 =
  // -1 has no real square root; for the other, 1 / sqrt(0.1 * 0.1) = 10 lies outside the domain of
  // asin.
  const std::string kNoRotation =
      "A must be a map with a rotation angle: asin(A(2,1) / sqrt(A(1,1) A(2,2) - A(1,2) A(2,1))) "
      "is not a number";
  const char* names[] = {"a"};
  struct Case {
    int slot;  // 0-based input replaced, -1 for the argument count
    Array value;
    std::string message;
  };
  // Each entry gets past the checks that come before the one it names. The single A has nine
  // elements, so it passes the size test and fails on its class; imOld may have any number of
  // rows, but imNew must match its 2.
  Case cases[] = {
      {-1, nullptr, usage},
      {0, matrix(4, 1, {1, 1, 1, 1}), corresp},
      {0, host::uint32s(3, 1), corresp},
      {0, host::uint32s(4, 2, {1, 1, 1, 1, 0, 5, 1, 1}),
       "correspFull column 2: the previous position (0, 5) lies outside the 20x24 image"},
      {0, host::uint32s(4, 1, {1, 21, 1, 1}),
       "correspFull column 1: the previous position (1, 21) lies outside the 20x24 image"},
      {0, host::uint32s(4, 1, {1, 1, 25, 1}),
       "correspFull column 1: the current position (25, 1) lies outside the 20x24 image"},
      {1, matrix(kRows, kCols), "Invalid gradient structure (grOld)!"},
      {1, Array(mxCreateStructMatrix(1, 2, 1, names)), "Invalid gradient structure (grOld)!"},
      {1, withField("a"), "Invalid gradient structure (grOld)!"},
      {1, withField("a", matrix(0, 0)), "Invalid gradient structure (grOld)!"},
      {1, withField("a", host::singles(kRows, kCols)),
       "grOld.a must be real double (it is single)"},
      {2, withField("m"), "Invalid gradient structure (grNew)!"},
      {2, withField("a"), "Invalid gradient structure (grNew)!"},
      {2, withField("a", host::singles(kRows, kCols)),
       "grNew.a must be real double (it is single)"},
      {2, withField("m", host::complexMatrix(kRows, kCols)),
       "grNew.m must be real double (it is complex double)"},
      {2, withField("m", matrix(kRows - 1, kCols)),
       "grNew.m must be 20x24 as grOld.a is (it is 19x24)"},
      {2, withField("a", matrix(kRows, kCols + 1)),
       "grNew.a must be 20x24 as grOld.a is (it is 20x25)"},
      {3, matrix(2, kPixels - 1), "Invalid image size (imOld)!\n  (Expected ICx480, got 2x479!)"},
      {3, host::singles(2, kPixels), "imOld must be a real double array (it is single)"},
      {4, matrix(3, kPixels), "Invalid image size (imNew)!\n  (Expected 2x480, got 3x480!)"},
      {4, matrix(2, 1), "Invalid image size (imNew)!\n  (Expected 2x480, got 2x1!)"},
      {4, host::numeric(mxUINT8_CLASS, {2, kPixels}),
       "imNew must be a real double array (it is uint8)"},
      {5, matrix(2, 4), "Invalid A size!"},
      {5, host::singles(9, 1), "A must be a real double array (it is single)"},
      {5, matrix(3, 3, {NAN, 0, 0, 0, 1, 0, 0, 0, 1}), kNoRotation},
      {5, matrix(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, 1}), kNoRotation},      // a reflection
      {5, matrix(3, 3, {0.1, 1, 0, 0, 0.1, 0, 0, 0, 1}), kNoRotation},  // asin of 10
      {6, matrix(1, 2, {2, 2}), "Preferred length must be scalar!"},
      {6, host::scalar(0), "biPrefLen must be positive and finite (it is 0)"},
      {6, host::scalar(-1), "biPrefLen must be positive and finite (it is -1)"},
      {6, host::scalar(NAN), "biPrefLen must be positive and finite (it is nan)"},
      {6, host::scalar(INFINITY), "biPrefLen must be positive and finite (it is inf)"},
      {6, host::scalar(1e9), "biPrefLen 1e+09 is too large"},
      {7, host::scalar(1), "Repair flag must be logical scalar!"},
      {7, host::logicals(1, 2), "Repair flag must be logical scalar!"},
  };
  for (Case& c : cases) {
    // Fresh valid inputs for each case, so one replaced argument is the sole cause of the failure.
    Inputs in;
    std::vector<const mxArray*> args = in.all();
    // Slot -1 drops the last argument, leaving seven, which must produce the usage text.
    if (c.slot < 0)
      args.pop_back();
    else
      args[c.slot] = c.value.get();
    host::Result r = module().call(args, 2);
    EXPECT_TRUE(r.failed) << c.message;
    EXPECT_FALSE(r.escaped);
    EXPECT_EQ(r.error, c.message);
    // A failed call still has an entry for its first output, and that entry must be null rather
    // than a half-filled array.
    EXPECT_EQ(r.outputs[0], nullptr);
  }
}

}  // namespace
