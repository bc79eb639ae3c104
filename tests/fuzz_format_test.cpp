/*
 * Checks the byte format that turns fuzz input into a module call, meaning an output count and a
 * list of arrays. Most tests describe arrays as nodes, pass them through encode() and decode(),
 * and inspect the arrays that come out; two of them feed raw bytes instead, to reach short and
 * oversized input. The last one checks that a fingerprint follows an array's contents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "format.h"
#include "testing.h"

namespace {

using fuzz::array;

// Lets a test pass a vector, or a braced list of bytes, where decode() takes a pointer and a
// length.
fuzz::Call decoded(const std::vector<uint8_t>& bytes) {
  return fuzz::decode(bytes.data(), bytes.size());
}

TEST(FuzzFormat, EmptyAndShortInputs) {
  const fuzz::Call none = decoded({});
  EXPECT_EQ(none.nlhs, 0);
  EXPECT_TRUE(none.inputs.empty());
  // nlhs 13 mod 7, 27 inputs mod 12, every missing byte read as 0: three empty doubles.
  const fuzz::Call c = decoded({13, 27});
  EXPECT_EQ(c.nlhs, 6);
  ASSERT_EQ(c.inputs.size(), 3u);
  for (const host::Array& a : c.inputs) {
    EXPECT_TRUE(mxIsDouble(a.get()));
    EXPECT_EQ(host::dims(a.get()), (std::vector<mwSize>{0, 0}));
  }
}

TEST(FuzzFormat, ValuesTakeTheClassRules) {
  const double nan = NAN;
  struct Case {
    fuzz::Kind kind;
    mxClassID cls;
    std::vector<double> in, out;
  };
  // Integer classes saturate and round halves away from zero, so 200 becomes 127 and -2.5 becomes
  // -3 in an int8. NaN turns into 0 as a uint32 but into true as a logical, and 1e300 overflows to
  // infinity as a single.
  const Case cases[] = {
      {fuzz::kDouble, mxDOUBLE_CLASS, {-32, 207, 0.25, 1e300}, {-32, 207, 0.25, 1e300}},
      {fuzz::kUint32, mxUINT32_CLASS, {-5, 1e12, nan, 7.5}, {0, 4294967295.0, 0, 8}},
      {fuzz::kInt8, mxINT8_CLASS, {200, -200, -2.5, 3}, {127, -128, -3, 3}},
      {fuzz::kUint8, mxUINT8_CLASS, {300, -1, 254.4, 1}, {255, 0, 254, 1}},
      {fuzz::kLogical, mxLOGICAL_CLASS, {0, 2, nan, -1}, {0, 1, 1, 1}},
      {fuzz::kChar, mxCHAR_CLASS, {65, 70000, -3, 0}, {65, 65535, 0, 0}},
      {fuzz::kSingle, mxSINGLE_CLASS, {1e300, -1e300, 0.5, 2}, {HUGE_VAL, -HUGE_VAL, 0.5, 2}},
  };
  for (const Case& c : cases) {
    const fuzz::Call call = decoded(fuzz::encode(2, {array(c.kind, {2, 2}, c.in)}));
    ASSERT_EQ(call.inputs.size(), 1u);
    const mxArray* a = call.inputs[0].get();
    EXPECT_EQ(mxGetClassID(a), c.cls) << mxGetClassName(a);
    // Characters are 16-bit units and are read here straight from the data pointer.
    if (c.cls == mxCHAR_CLASS) {
      const uint16_t* p = static_cast<const uint16_t*>(mxGetData(a));
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p[i], c.out[i]) << i;
    } else {
      EXPECT_EQ(host::values(a), c.out) << mxGetClassName(a);
    }
  }
  const fuzz::Call complex = decoded(fuzz::encode(1, {array(fuzz::kComplex, {1, 3}, {1, 2, 3})}));
  EXPECT_TRUE(mxIsComplex(complex.inputs[0].get()));
}

TEST(FuzzFormat, StructsKeepTheirFields) {
  const fuzz::Node gr = fuzz::structOf({{"m", array(fuzz::kDouble, {2, 3}, {1, 2, 3, 4, 5, 6})},
                                        {"a", fuzz::scalar(0.5)},
                                        {"grad", fuzz::structOf({{"x", fuzz::scalar(1)}})}});
  // The 4 x 0 array comes after the nested struct, so it reads back correctly only if decoding the
  // struct used up exactly its own bytes.
  const fuzz::Call call = decoded(fuzz::encode(1, {gr, array(fuzz::kUint32, {4, 0})}));
  ASSERT_EQ(call.inputs.size(), 2u);
  const mxArray* s = call.inputs[0].get();
  ASSERT_TRUE(mxIsStruct(s));
  EXPECT_EQ(mxGetNumberOfFields(s), 3);
  EXPECT_EQ(host::values(mxGetField(s, 0, "m")), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(host::values(mxGetField(s, 0, "a")), (std::vector<double>{0.5}));
  EXPECT_TRUE(mxIsStruct(mxGetField(s, 0, "grad")));
  EXPECT_EQ(host::dims(call.inputs[1].get()), (std::vector<mwSize>{4, 0}));
  // Below the deepest level a struct kind reads as a double array.
  const fuzz::Node deep =
      fuzz::structOf({{"x", fuzz::structOf({{"y", fuzz::structOf({{"z", fuzz::scalar(1)}})}})}});
  // The struct under y is the third level down, so it is the one that turns into a double array;
  // the outer two stay structs.
  const fuzz::Call d = decoded(fuzz::encode(1, {deep}));
  const mxArray* inner = mxGetField(mxGetField(d.inputs[0].get(), 0, "x"), 0, "y");
  EXPECT_TRUE(mxIsDouble(inner));
}

TEST(FuzzFormat, SizesStayBounded) {
  // Ten arrays of every kind, four dimensions of 4096 each, zero-filled (or no struct fields).
  std::vector<uint8_t> bytes = {0, 10};
  for (int k = 0; k < 10; ++k) bytes.insert(bytes.end(), {uint8_t(k), 2, 255, 255, 255, 255, 0});
  const fuzz::Call call = decoded(bytes);
  size_t total = 0;
  for (const host::Array& a : call.inputs) {
    // Structs have a cap of their own and are left out of the total, which counts only the other
    // arrays.
    EXPECT_LE(mxGetNumberOfElements(a.get()), mxIsStruct(a.get()) ? fuzz::kStructCap : fuzz::kCap);
    if (!mxIsStruct(a.get())) total += mxGetNumberOfElements(a.get());
  }
  // The dimensions are cut down evenly: 8 * 8 * 8 * 8 is 4096 elements.
  EXPECT_EQ(host::dims(call.inputs[0].get()), (std::vector<mwSize>{8, 8, 8, 8}));
  // Equality, not just an upper bound: together the arrays ask for more than the budget, and the
  // decoder hands out all of it and no more.
  EXPECT_EQ(total, fuzz::kBudget);
}

TEST(FuzzFormat, FingerprintSeesEveryChange) {
  const std::vector<uint8_t> bytes =
      fuzz::encode(1, {fuzz::structOf({{"x", array(fuzz::kDouble, {2, 2}, {1, 2, 3, 4})}})});
  // Two separate decodes of the same bytes give distinct arrays, so equal fingerprints show that
  // addresses play no part.
  const fuzz::Call a = decoded(bytes), b = decoded(bytes);
  EXPECT_EQ(fuzz::fingerprint(a.inputs[0].get()), fuzz::fingerprint(b.inputs[0].get()));
  // Changes the last element of an array inside the struct, in b alone, so the fingerprint must go
  // down into fields and cover their values to the end.
  mxGetPr(mxGetField(b.inputs[0].get(), 0, "x"))[3] = 5;
  EXPECT_NE(fuzz::fingerprint(a.inputs[0].get()), fuzz::fingerprint(b.inputs[0].get()));
}

}  // namespace
