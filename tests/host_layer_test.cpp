// The host-layer behaviour the gateways rely on, as MATLAB and Octave show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing.h"

namespace {

using host::Array;

// The text mxGetScalar raises, or empty when it returns.
std::string scalarError(const mxArray* a) {
  try {
    mxGetScalar(a);
  } catch (const host::MexError& e) {
    return e.text();
  }
  return "";
}

TEST(HostLayer, ColumnCountOfAnNdArrayIsTheProductOfTheTrailingSizes) {
  // The trailing sizes fold into the column count, 3 * 4 = 12, so rows times columns still covers
  // all 24 elements. One zero among them makes the count 0.
  const Array a = host::numeric(mxDOUBLE_CLASS, {2, 3, 4});
  EXPECT_EQ(mxGetM(a.get()), 2u);
  EXPECT_EQ(mxGetN(a.get()), 12u);
  EXPECT_EQ(mxGetNumberOfDimensions(a.get()), 3u);
  const Array e = host::numeric(mxDOUBLE_CLASS, {3, 0, 2});
  EXPECT_EQ(mxGetN(e.get()), 0u);
}

TEST(HostLayer, CreatedSizes) {
  // No sizes give 0 x 0 and a single size gives a column. Trailing ones are dropped down to two
  // dimensions, while a one in the middle, as in 2 x 1 x 4, stays.
  const struct {
    std::vector<mwSize> in, out;
  } cases[] = {
      {{}, {0, 0}}, {{3}, {3, 1}}, {{2, 3, 1, 1}, {2, 3}}, {{2, 1, 4}, {2, 1, 4}}, {{0, 5}, {0, 5}},
  };
  for (const auto& c : cases) {
    const Array a = host::numeric(mxUINT32_CLASS, c.in);
    EXPECT_EQ(host::dims(a.get()), c.out) << c.in.size() << " dimensions";
  }
}

TEST(HostLayer, CreatedArraysAreZeroFilled) {
  const Array d(mxCreateDoubleMatrix(3, 4, mxREAL));
  const Array u(mxCreateNumericMatrix(2, 5, mxUINT32_CLASS, mxREAL));
  const mwSize dims[3] = {2, 2, 3};
  const Array n(mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL));
  const Array l(mxCreateLogicalMatrix(4, 3));
  for (const Array* a : {&d, &u, &n, &l})
    for (double v : host::values(a->get())) EXPECT_EQ(v, 0);
  // The loop above would also pass on an empty list, so the count 2 * 2 * 3 is checked too.
  EXPECT_EQ(host::values(n.get()).size(), 12u);
}

TEST(HostLayer, LogicalsAreOneBytePerElement) {
  const Array l = host::logicals(1, 3, {true, false, true});
  EXPECT_EQ(mxGetElementSize(l.get()), 1u);
  // Reading the raw bytes shows that true is stored as exactly 1, one byte after another.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(mxGetLogicals(l.get()));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_TRUE(mxIsLogicalScalar(host::logicals(1, 1, {false}).get()));
  EXPECT_FALSE(mxIsLogicalScalar(l.get()));
  // One element is not enough: a 1 x 1 double is no logical scalar.
  EXPECT_FALSE(mxIsLogicalScalar(host::scalar(1).get()));
}

TEST(HostLayer, StructFieldsKeepTheirOrderAndStartUnset) {
  // The names are out of alphabetical order, so a layout that sorted them would be noticed.
  const char* names[3] = {"y", "x", "m"};
  const Array s(mxCreateStructMatrix(1, 1, 3, names));
  ASSERT_EQ(mxGetNumberOfFields(s.get()), 3);
  for (int f = 0; f < 3; ++f) {
    EXPECT_STREQ(mxGetFieldNameByNumber(s.get(), f), names[f]);
    EXPECT_EQ(mxGetFieldByNumber(s.get(), 0, f), nullptr);
  }
  EXPECT_EQ(mxGetField(s.get(), 0, "a"), nullptr);
  // Asking an array that is no struct for a field gives null, just like an unknown name, and
  // raises nothing.
  EXPECT_EQ(mxGetField(host::scalar(1).get(), 0, "x"), nullptr);
}

TEST(HostLayer, ScalarIsTheFirstElementAndUndefinedForEmptyOrCompositeArrays) {
  EXPECT_EQ(mxGetScalar(host::matrix(1, 2, {2.5, 7}).get()), 2.5);
  EXPECT_EQ(mxGetScalar(host::singles(1, 1, {-1.5f}).get()), -1.5);
  // 4000000000 is above the signed 32-bit limit of 2147483647, so a conversion through a signed
  // type would turn negative.
  EXPECT_EQ(mxGetScalar(host::uint32s(1, 1, {4000000000u}).get()), 4000000000.0);
  EXPECT_EQ(mxGetScalar(host::logicals(1, 1, {true}).get()), 1);
  EXPECT_EQ(scalarError(host::matrix(0, 0).get()),
            "mxGetScalar: an empty array has no first element");
  EXPECT_EQ(scalarError(host::uint32s(0, 3).get()),
            "mxGetScalar: an empty array has no first element");
  const char* name = "x";
  const Array s(mxCreateStructMatrix(1, 1, 1, &name));
  EXPECT_EQ(scalarError(s.get()), "mxGetScalar: a struct or cell array has no scalar value");
}

}  // namespace
