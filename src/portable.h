// The compiler-specific constructs of the library in one place, each with a portable fallback: a
// compiler without GCC's extensions (MSVC) builds every unit as it is, and the kernels of simd.h
// take their plain loops there, the same loops every build offers and tests as its first variant.
#pragma once

#include <cmath>
#include <cstdint>

// Vector lanes of doubles (the vector extensions of GCC and Clang), over which the vector variants
// of the kernels are written. TRACKER_PLAIN_ONLY builds the plain loops alone, as MSVC would.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(TRACKER_PLAIN_ONLY)
#define TRACKER_VECTOR_LANES 1
#else
#define TRACKER_VECTOR_LANES 0
#endif
// The vector variants of the processor: SSE2 and AVX2 on x86-64, NEON on aarch64.
#if TRACKER_VECTOR_LANES && defined(__x86_64__)
#define TRACKER_LANES_X86_64 1
#else
#define TRACKER_LANES_X86_64 0
#endif
#if TRACKER_VECTOR_LANES && defined(__aarch64__)
#define TRACKER_LANES_NEON 1
#else
#define TRACKER_LANES_NEON 0
#endif

// Inlined into every caller: the lane helpers, so that no vector value crosses a call.
#if defined(__GNUC__) || defined(__clang__)
#define TRACKER_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define TRACKER_ALWAYS_INLINE __forceinline
#else
#define TRACKER_ALWAYS_INLINE inline
#endif

namespace tracker::detail {

// A signed 128-bit integer of the operations the polygon overlap needs, in two 64-bit words (two's
// complement): what Int128 is where the compiler has no 128-bit type of its own.
class WideInt {
 public:
  // Implicit, as the built-in type converts.
  WideInt(std::int64_t v = 0)
      : lo_(static_cast<std::uint64_t>(v)), hi_(v < 0 ? ~std::uint64_t{0} : 0) {}

  // The product modulo 2^128, as the built-in type wraps.
  friend WideInt operator*(const WideInt& a, const WideInt& b) {
    WideInt r = product(a.lo_, b.lo_);
    r.hi_ += a.hi_ * b.lo_ + a.lo_ * b.hi_;
    return r;
  }
  // Rounded towards zero; d from 1 to 2^32 - 1.
  friend WideInt operator/(const WideInt& a, std::int64_t d) {
    const bool negative = a.negative();
    const WideInt m = negative ? -a : a;
    const std::uint32_t limbs[4] = {
        static_cast<std::uint32_t>(m.hi_ >> 32), static_cast<std::uint32_t>(m.hi_),
        static_cast<std::uint32_t>(m.lo_ >> 32), static_cast<std::uint32_t>(m.lo_)};
    std::uint64_t q[4], rest = 0;
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t part = rest << 32 | limbs[k];
      q[k] = part / static_cast<std::uint64_t>(d);
      rest = part % static_cast<std::uint64_t>(d);
    }
    WideInt r;
    r.hi_ = q[0] << 32 | q[1];
    r.lo_ = q[2] << 32 | q[3];
    return negative ? -r : r;
  }
  WideInt& operator+=(const WideInt& b) {
    lo_ += b.lo_;
    hi_ += b.hi_ + (lo_ < b.lo_ ? 1 : 0);
    return *this;
  }
  WideInt operator-() const {
    WideInt r;
    r.lo_ = ~lo_ + 1;
    r.hi_ = ~hi_ + (r.lo_ == 0 ? 1 : 0);
    return r;
  }
  // Rounded to the nearest double, ties to even, as the built-in conversion rounds.
  explicit operator double() const {
    const WideInt m = negative() ? -*this : *this;
    double magnitude;
    if (m.hi_ == 0) {
      magnitude = static_cast<double>(m.lo_);
    } else {
      // The top 64 bits, with every bit below them folded into the lowest one, round as the
      // whole number does.
      int shift = 64;
      while ((m.hi_ >> (shift - 1)) == 0) --shift;
      const std::uint64_t top = shift == 64 ? m.hi_ : m.hi_ << (64 - shift) | m.lo_ >> shift;
      const bool below = (shift == 64 ? m.lo_ : m.lo_ << (64 - shift)) != 0;
      magnitude = std::ldexp(static_cast<double>(top | (below ? 1 : 0)), shift);
    }
    return negative() ? -magnitude : magnitude;
  }

 private:
  bool negative() const { return (hi_ >> 63) != 0; }
  // The full product of two words, from their 32-bit halves.
  static WideInt product(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    WideInt r;
    r.lo_ = (middle << 32) | (p00 & 0xffffffffu);
    r.hi_ = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return r;
  }

  std::uint64_t lo_, hi_;
};

#if defined(__SIZEOF_INT128__) && !defined(TRACKER_PLAIN_ONLY)
using Int128 = __int128;
#else
using Int128 = WideInt;
#endif

#if TRACKER_VECTOR_LANES
// The lane helpers are always inlined, so no vector value crosses a call and the
// calling-convention warnings of -Wpsabi do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Lanes of two and four doubles, their comparison masks, and as many 32-bit integers.
typedef double Lanes2 __attribute__((vector_size(16)));
typedef long long Mask2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef long long Mask4 __attribute__((vector_size(32)));
typedef int Ints2 __attribute__((vector_size(8)));
typedef int Ints4 __attribute__((vector_size(16)));

// Each lane of v converted as static_cast converts one value, into the lanes To.
template <class To, class From>
TRACKER_ALWAYS_INLINE To convertLanes(const From& v) {
  return __builtin_convertvector(v, To);
}
#else
// Without lanes, the vector variants' templates are never instantiated: declared for them alone.
template <class To, class From>
To convertLanes(const From& v);
#endif

#if TRACKER_LANES_X86_64
// Compiled for AVX2 with fused multiply-adds, whatever the rest of the program is compiled for.
#define TRACKER_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
// The processor runs AVX2 and FMA instructions, the operating system's support for the wider
// registers included.
inline bool cpuHasAvx2Fma() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

}  // namespace tracker::detail
