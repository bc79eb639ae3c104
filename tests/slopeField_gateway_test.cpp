/*
 * Calls the slopeField module with host arrays and checks the structure it returns, its handling
 * of limits and its error texts. The planes are compared with a direct getGradient call on the
 * same image, or with a second module call whose limits should mean the same. Images are
 * column-major, 4 rows by 5 columns, and limits are 1-based [xMin, yMin, xMax, yMax] with both
 * ends included. Success tests assert that a call did not fail before they read its outputs.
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
  // Created on the first call and then shared by all tests here, so the module is constructed once
  // and the reference stays valid between tests.
  static host::Module m("slopeField");
  return m;
}

// Rows and columns differ on purpose in size, so exchanged dimensions or x and y limits show up as
// a wrong shape or a wrong message.
const size_t kM = 4, kN = 5;

Vec randomValues(size_t n) {
  Vec v(n);
  // Whole numbers from 0 to 255, which double holds exactly.
  for (double& x : v) x = rand() % 256;
  return v;
}

Vec field(const mxArray* gr, const char* name) { return host::values(mxGetField(gr, 0, name)); }

TEST(SlopeFieldGateway, StructureOfTheLibraryPlanes) {
  srand(3);
  const Vec image = randomValues(kM * kN);
  const Array img = matrix(kM, kN, image);
  host::Result r = module().call({&img}, 1);
  ASSERT_FALSE(r.failed) << r.error;
  const mxArray* gr = r.outputs[0].get();
  ASSERT_TRUE(mxIsStruct(gr));
  EXPECT_EQ(mxGetNumberOfElements(gr), 1u);
  ASSERT_EQ(mxGetNumberOfFields(gr), 4);
  // The field order is part of the contract: code that reads fields by number depends on it, so it
  // is checked apart from the lookup by name below.
  const char* order[4] = {"x", "y", "m", "a"};
  for (int f = 0; f < 4; ++f) {
    EXPECT_STREQ(mxGetFieldNameByNumber(gr, f), order[f]);
    const mxArray* plane = mxGetFieldByNumber(gr, 0, f);
    EXPECT_TRUE(mxIsDouble(plane) && !mxIsComplex(plane));
    EXPECT_EQ(host::dims(plane), (std::vector<mwSize>{kM, kN}));
  }
  // Value-initialised to zero, so an element getGradient left alone would be expected as 0 in the
  // module's plane too.
  Vec x(kM * kN), y(kM * kN), a(kM * kN), m(kM * kN);
  const unsigned limits[4] = {1, 1, kN, kM};
  // Gradient takes its planes as x, y, a, m, while the structure lists x, y, m, a; swapping the
  // last two would compare angles with magnitudes. The limits put kN before kM because x counts
  // columns.
  getGradient(Gradient{x.data(), y.data(), a.data(), m.data()}, image.data(), kM, kN, limits);
  EXPECT_EQ(field(gr, "x"), x);
  EXPECT_EQ(field(gr, "y"), y);
  EXPECT_EQ(field(gr, "m"), m);
  EXPECT_EQ(field(gr, "a"), a);
}

TEST(SlopeFieldGateway, LimitsAreTruncatedAndDefaultToTheWholeImage) {
  srand(5);
  const Array img = matrix(kM, kN, randomValues(kM * kN));
  struct Case {
    Vec given, same;
  };
  // Each given set must act like its partner: 1.9, 1.2, 4.7, 3.99 drop their fractions to become
  // 1, 1, 4, 3. An empty partner stands for a call without limits, so 1, 1, 5, 4 must equal the
  // default for this 4x5 image.
  const Case cases[] = {
      {{1, 1, 5, 4}, {}},
      {{1.9, 1.2, 4.7, 3.99}, {1, 1, 4, 3}},
      {{2, 2, 3, 3, 99}, {2, 2, 3, 3}},  // only the first four are read
  };
  for (const Case& c : cases) {
    const Array given = matrix(1, c.given.size(), c.given), same = matrix(1, 4, c.same);
    host::Result r = c.same.empty() ? module().call({&img}, 1) : module().call({&img, &same}, 1);
    host::Result g = module().call({&img, &given}, 1);
    ASSERT_FALSE(r.failed || g.failed) << r.error << g.error;
    for (const char* name : {"x", "y", "m", "a"})
      EXPECT_EQ(field(g.outputs[0].get(), name), field(r.outputs[0].get(), name)) << name;
  }
}

TEST(SlopeFieldGateway, ZeroOutsideTheRectangleAndItsStrips) {
  srand(9);
  const Array img = matrix(kM, kN, randomValues(kM * kN));
  const Array limits = matrix(1, 4, {2, 2, 3, 3});  // touches no side
  // Zero requested outputs still yield the structure in outputs[0], as the lines below rely on.
  host::Result r = module().call({&img, &limits}, 0);
  ASSERT_FALSE(r.failed) << r.error;
  for (const char* name : {"x", "y", "m", "a"}) {
    const Vec v = field(r.outputs[0].get(), name);
    size_t written = 0;
    for (size_t c = 0; c < kN; ++c)
      for (size_t row = 0; row < kM; ++row) {
        // The limits 2 to 3 are 1-based and inclusive, so in 0-based terms columns 1 and 2 and
        // rows 1 and 2 are inside; the element for row 2, column 1 is 2 + 1 * 4 = 6.
        const bool inside = c >= 1 && c <= 2 && row >= 1 && row <= 2;
        if (inside) {
          // Inside values are only counted, because a difference of two random pixels may be zero;
          // one non-zero value per plane is enough.
          written += v[row + c * kM] != 0.0;
        } else {
          EXPECT_EQ(v[row + c * kM], 0.0) << name << " " << row << "," << c;
        }
      }
    EXPECT_GT(written, 0u) << name;
  }
}

TEST(SlopeFieldGateway, Messages) {
  // A valid image, so the cases that pair it with bad limits get as far as the limits check.
  const Array ok = matrix(kM, kN, Vec(kM * kN, 1.0));
  const Array cube = host::doubles({2, 2, 2}, Vec(8, 1.0));
  const Array bytes = host::numeric(mxUINT8_CLASS, {kM, kN});
  const Array complex = host::complexMatrix(kM, kN);
  const Array row = matrix(1, 5, Vec(5, 1.0));
  const Array column = matrix(3, 1, Vec(3, 1.0));
  const Array three = matrix(1, 3, {1, 1, 2});
  // The values themselves fit the image, leaving the class as the one thing wrong.
  const Array intLimits = host::uint32s(1, 4, {1, 1, 2, 2});
  const Array zeroMin = matrix(1, 4, {0, 1, 5, 4});
  // Fractions are dropped in valid limits, but 0.5 lies below the first pixel and must be refused,
  // and the message shows it untruncated.
  const Array halfMin = matrix(1, 4, {1, 0.5, 5, 4});
  const Array wideMax = matrix(1, 4, {1, 1, 6, 4});
  const Array tallMax = matrix(1, 4, {1, 1, 5, 5});
  const Array nanLimit = matrix(1, 4, {1, NAN, 5, 4});
  const Array negative = matrix(1, 4, {-1, 1, 5, 4});
  const std::string usage =
      "Usage: [gr] = slopeField(img [, limits])\n  ('limits' are in format [xMin, yMin, xMax, "
      "yMax])";
  // The cases hold plain pointers from get(), so the arrays above must stay alive until
  // expectMessages returns.
  const std::vector<MessageCase> cases = {
      {{}, usage},
      {{cube.get()}, "Grayscale image not supplied!"},
      {{bytes.get()}, "img must be a real double array (it is uint8)"},
      {{complex.get()}, "img must be a real double array (it is complex double)"},
      {{row.get()}, "img must be at least 2x2 (it is 1x5)"},
      {{column.get()}, "img must be at least 2x2 (it is 3x1)"},
      {{ok.get(), three.get()}, "limits must hold at least 4 doubles (it holds 3)"},
      {{ok.get(), intLimits.get()}, "limits must be a real double array (it is uint32)"},
      {{ok.get(), zeroMin.get()}, "limits [0, 1, 5, 4] lie outside the 4x5 image"},
      {{ok.get(), halfMin.get()}, "limits [1, 0.5, 5, 4] lie outside the 4x5 image"},
      {{ok.get(), wideMax.get()}, "limits [1, 1, 6, 4] lie outside the 4x5 image"},
      {{ok.get(), tallMax.get()}, "limits [1, 1, 5, 5] lie outside the 4x5 image"},
      {{ok.get(), nanLimit.get()}, "limits [1, nan, 5, 4] lie outside the 4x5 image"},
      {{ok.get(), negative.get()}, "limits [-1, 1, 5, 4] lie outside the 4x5 image"},
  };
  expectMessages(module(), cases, 1);
}

}  // namespace
