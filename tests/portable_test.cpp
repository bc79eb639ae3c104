#include "portable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace tracker::detail;

namespace {

#if defined(__SIZEOF_INT128__)
using Builtin = __int128;
using BuiltinBits = unsigned __int128;

// The fallback against the compiler's own type: every bit (each shifted into the sign by a
// wrapping product with a power of two, then read through the conversion to double), the rounding
// to double and the quotients.
void expectSame(const WideInt& w, Builtin b, const char* what, int step) {
  WideInt wShift = w;
  BuiltinBits bShift = static_cast<BuiltinBits>(b);
  for (int k = 0; k < 128; ++k) {
    ASSERT_EQ(static_cast<double>(wShift), static_cast<double>(static_cast<Builtin>(bShift)))
        << what << " step " << step << " times 2^" << k;
    wShift = wShift * WideInt(2);
    bShift *= 2;
  }
  for (std::int64_t d : {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{65537},
                         std::int64_t{4294967295}})
    ASSERT_EQ(static_cast<double>(w / d), static_cast<double>(b / d))
        << what << " step " << step << " over " << d;
}

// Sums of products of 64-bit numbers of every size and sign, as the polygon overlap forms them:
// the trapezoids (dx w (y0 + y1)) / 2, and full-width products that wrap.
TEST(WideInt, SameAsTheBuiltInType) {
  const unsigned seed = 20260101;
  std::mt19937_64 gen(seed);
  auto draw = [&]() {
    const int bits = static_cast<int>(gen() % 64);
    const std::int64_t v = static_cast<std::int64_t>(gen() >> (63 - bits) >> 1);
    return gen() % 2 ? v : -v;
  };
  const std::int64_t extremes[] = {0, 1, -1, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t a : extremes)
    for (std::int64_t b : extremes) {
      expectSame(WideInt(a) * WideInt(b), static_cast<Builtin>(a) * b, "extreme product", 0);
    }
  // Terms below 2^113, so that 2000 of them stay within the range.
  WideInt sum = 0;
  Builtin builtinSum = 0;
  for (int step = 0; step < 2000; ++step) {
    const std::int64_t dx = draw() >> 8, w = draw() >> 40, ys = draw() >> 28;
    sum += WideInt(dx) * w * ys / 2;
    builtinSum += static_cast<Builtin>(dx) * w * ys / 2;
    expectSame(sum, builtinSum, "trapezoid sum", step);
    const std::int64_t p = draw(), q = draw(), r = draw();
    const BuiltinBits wrapped =
        static_cast<BuiltinBits>(p) * static_cast<BuiltinBits>(q) * static_cast<BuiltinBits>(r);
    expectSame(WideInt(p) * q * r, static_cast<Builtin>(wrapped), "wrapping product", step);
  }
}
#endif

}  // namespace
