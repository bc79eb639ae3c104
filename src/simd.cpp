#include "simd.h"

#include <cmath>
#include <cstring>

// The lane helpers are always inlined, so no vector value crosses a call and the
// calling-convention warnings of -Wpsabi do not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Lanes of doubles and their comparison masks (GCC/Clang vector extensions).
typedef double Lanes2 __attribute__((vector_size(16)));
typedef long long Mask2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef long long Mask4 __attribute__((vector_size(32)));

// A variant: its lanes, their masks and whether a multiply-add rounds once.
template <class L, class M, bool F>
struct Variant {
  using Lanes = L;
  using Mask = M;
  static constexpr bool kFused = F;
};
using Sse2 = Variant<Lanes2, Mask2, false>;
using Avx2 = Variant<Lanes4, Mask4, true>;
using Neon = Variant<Lanes2, Mask2, true>;

// A kernel is a struct with a static `scalar` (the plain loop) and a static, always inlined
// `lanes<V>` template; `run` calls the one for v. The AVX2 instance is inlined into a function
// compiled for AVX2, so the rest of the program stays free of AVX2 instructions.
#if defined(__x86_64__)
// The operating system's support for the wider registers is part of the test.
bool hasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

template <class Kernel, class... Args>
__attribute__((target("avx2,fma"))) auto onAvx2(Args... args) {
  return Kernel::template lanes<Avx2>(args...);
}
#endif

template <class Kernel, class... Args>
auto run(SimdVariant v, Args... args) {
  switch (v) {
#if defined(__x86_64__)
    case SimdVariant::avx2:
      return onAvx2<Kernel>(args...);
    case SimdVariant::sse2:
      return Kernel::template lanes<Sse2>(args...);
#elif defined(__aarch64__)
    case SimdVariant::neon:
      return Kernel::template lanes<Neon>(args...);
#endif
    default:
      return Kernel::scalar(args...);
  }
}

// Lane helpers for every kernel.

// a * b + c, rounded once when fused.
template <bool kFused, class Lanes>
__attribute__((always_inline)) inline Lanes madd(const Lanes& a, const Lanes& b, const Lanes& c) {
  if constexpr (kFused) {
    Lanes r;
    for (size_t j = 0; j < sizeof(Lanes) / sizeof(double); ++j) r[j] = std::fma(a[j], b[j], c[j]);
    return r;
  } else {
    return a * b + c;
  }
}

// c0 + c1 w
template <bool kFused, class Lanes>
__attribute__((always_inline)) inline Lanes linear(const Lanes& w, double c0, double c1) {
  return madd<kFused>(w, Lanes{} + c1, Lanes{} + c0);
}

// num - u den to about full precision, u being close to num / den.
template <bool kFused, class Lanes>
__attribute__((always_inline)) inline Lanes divisionRemainder(const Lanes& num, const Lanes& u,
                                                              const Lanes& den) {
  if constexpr (kFused) {
    return madd<true>(-u, den, num);
  } else {
    // Dekker's exact error of p = fl(u den) from Veltkamp's halves of both factors.
    const double kSplit = 134217729.0;  // 2^27 + 1
    const Lanes p = u * den;
    const Lanes ut = u * kSplit, u1 = ut - (ut - u), u2 = u - u1;
    const Lanes dt = den * kSplit, d1 = dt - (dt - den), d2 = den - d1;
    const Lanes pErr = ((u1 * d1 - p) + u1 * d2 + u2 * d1) + u2 * d2;
    return (num - p) - pErr;
  }
}

// The direction kernel.

// atan(u) = u + u w P(w) with w = u^2 for |u| <= 1/2; P from Chebyshev interpolation.
const double kAtanP[13] = {
    -0.3333333333333333,   0.19999999999999488, -0.14285714285599188, 0.11111111100917376,
    -0.09090908620322523,  0.07692294712540285, -0.06666435677235948, 0.05879578429582425,
    -0.05240099507994713,  0.04628024868570153, -0.03806653672057366, 0.025006503566489507,
    -0.009215792047089858,
};
// pi/4 as a head of 50 significant bits (three times it is exact) and its remainder.
const double kQuarterPiHi = 0.7853981633974483;
const double kQuarterPiLo = 3.061616997868383e-17;
// Within these magnitudes (or at 0) the exact products below neither overflow nor underflow.
const double kHuge = 0x1p500;
const double kTiny = 0x1p-500;

// atan2 of each lane by octant reduction: the angle is k pi/4 +- atan(u) with |u| <= 1/2, u carried
// as a double-double so that the result is within one unit in the last place. Lanes outside
// [kTiny, kHuge] (other than 0), infinities and NaNs are flagged in `unusual` for the caller.
template <bool kFused, class Lanes, class Mask>
__attribute__((always_inline)) inline Lanes atan2Lanes(const Lanes& y, const Lanes& x,
                                                       Mask& unusual) {
  const Lanes zero = {};
  const Mask magnitudeBits = Mask{} + static_cast<long long>(~0ULL >> 1), signBit = ~magnitudeBits;
  const Lanes ax = (Lanes)((Mask)x & magnitudeBits), ay = (Lanes)((Mask)y & magnitudeBits);
  const Mask yBigger = ay > ax;
  const Lanes mx = yBigger ? ay : ax, mn = yBigger ? ax : ay;
  unusual |= ~((mx <= kHuge) & ((mn >= kTiny) | ((mn == zero) & ((mx >= kTiny) | (mx == zero)))));

  // Ratio of the smaller to the larger below 1/2: u = mn / mx around 0 or pi/2. Otherwise
  // u = (ay - ax) / (ay + ax) around pi/4; that difference is exact, the sum has the error sumErr.
  const Mask middle = mn + mn > mx;
  const Lanes sum = mx + mn;
  const Lanes num = middle ? ay - ax : mn;
  const Lanes den = middle ? sum : mx;
  const Lanes sumErr = middle ? mn - (sum - mx) : zero;
  const Lanes inverse = 1.0 / den;
  const Lanes inv = den == zero ? zero : inverse;
  const Lanes u = num * inv;
  const Lanes uLow = madd<kFused>(-u, sumErr, divisionRemainder<kFused>(num, u, den)) * inv;

  const Lanes w = u * u, w2 = w * w, w4 = w2 * w2, w8 = w4 * w4;
  const double* c = kAtanP;
  const Lanes q03 = madd<kFused>(linear<kFused>(w, c[2], c[3]), w2, linear<kFused>(w, c[0], c[1]));
  const Lanes q47 = madd<kFused>(linear<kFused>(w, c[6], c[7]), w2, linear<kFused>(w, c[4], c[5]));
  const Lanes q8b =
      madd<kFused>(linear<kFused>(w, c[10], c[11]), w2, linear<kFused>(w, c[8], c[9]));
  const Lanes q8c = madd<kFused>(w4, zero + c[12], q8b);
  const Lanes q = madd<kFused>(q8c, w8, madd<kFused>(q47, w4, q03));
  // d atan(u) / du = 1 / (1 + w), to the order the low part needs.
  const Lanes tail = madd<kFused>(u * w, q, uLow * (1.0 - w * (1.0 - w)));

  // x >= 0: k = 0, 1 or 2 with the sign +, +, -; x < 0 mirrors to 4 - k with the other sign.
  const Mask negX = (Mask)x < 0;
  const Lanes k0 = middle ? zero + 1.0 : (yBigger ? zero + 2.0 : zero);
  const Lanes k = negX ? 4.0 - k0 : k0;
  const Mask flip = (negX ^ (yBigger & ~middle)) & signBit;
  const Lanes su = (Lanes)((Mask)u ^ flip), sTail = (Lanes)((Mask)tail ^ flip);
  const Lanes baseHi = k * kQuarterPiHi;
  const Lanes head = baseHi + su;  // Fast2Sum: |baseHi| >= |su| unless baseHi is 0
  const Lanes headErr = (baseHi - head) + su;
  const Lanes angle = head + ((headErr + k * kQuarterPiLo) + sTail);
  return (Lanes)((Mask)angle | ((Mask)y & signBit));
}

// The scalar form of the lanes' range test.
bool usual(double x, double y) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  const double mx = ay > ax ? ay : ax, mn = ay > ax ? ax : ay;
  return mx <= kHuge && (mn >= kTiny || (mn == 0.0 && (mx >= kTiny || mx == 0.0)));
}

template <bool kFused, class Lanes, class Mask>
__attribute__((always_inline)) inline void polarRun(double* a, double* m, const double* x,
                                                    const double* y, size_t n) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  Mask unusual = {};
  Lanes xv, yv, av, sq, mv;
  size_t i = 0;
  for (; i + width <= n; i += width) {
    std::memcpy(&xv, x + i, sizeof xv);
    std::memcpy(&yv, y + i, sizeof yv);
    av = atan2Lanes<kFused>(yv, xv, unusual);
    sq = xv * xv + yv * yv;
    for (size_t j = 0; j < width; ++j) mv[j] = std::sqrt(sq[j]);
    std::memcpy(a + i, &av, sizeof av);
    std::memcpy(m + i, &mv, sizeof mv);
  }
  if (i < n) {  // the last few, in zero-padded lanes
    xv = yv = Lanes{};
    std::memcpy(&xv, x + i, (n - i) * sizeof(double));
    std::memcpy(&yv, y + i, (n - i) * sizeof(double));
    av = atan2Lanes<kFused>(yv, xv, unusual);
    std::memcpy(a + i, &av, (n - i) * sizeof(double));
    for (size_t j = i; j < n; ++j) m[j] = std::sqrt(x[j] * x[j] + y[j] * y[j]);
  }
  long long anyUnusual = 0;
  for (size_t j = 0; j < width; ++j) anyUnusual |= unusual[j];
  if (anyUnusual)
    for (size_t j = 0; j < n; ++j)
      if (!usual(x[j], y[j])) a[j] = std::atan2(y[j], x[j]);
}

struct Polar {
  static void scalar(double* a, double* m, const double* x, const double* y, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      a[i] = std::atan2(y[i], x[i]);
      m[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
    }
  }
  template <class V>
  __attribute__((always_inline)) static void lanes(double* a, double* m, const double* x,
                                                   const double* y, size_t n) {
    polarRun<V::kFused, typename V::Lanes, typename V::Mask>(a, m, x, y, n);
  }
};

}  // namespace

std::vector<SimdVariant> simdVariants() {
  std::vector<SimdVariant> v = {SimdVariant::scalar};
#if defined(__x86_64__)
  v.push_back(SimdVariant::sse2);
  if (hasAvx2()) v.push_back(SimdVariant::avx2);
#elif defined(__aarch64__)
  v.push_back(SimdVariant::neon);
#endif
  return v;
}

SimdVariant bestSimdVariant() {
#if defined(__x86_64__)
  return hasAvx2() ? SimdVariant::avx2 : SimdVariant::sse2;
#elif defined(__aarch64__)
  return SimdVariant::neon;
#else
  return SimdVariant::scalar;
#endif
}

const char* simdVariantName(SimdVariant v) {
  switch (v) {
    case SimdVariant::sse2:
      return "sse2";
    case SimdVariant::avx2:
      return "avx2";
    case SimdVariant::neon:
      return "neon";
    default:
      return "scalar";
  }
}

void gradientPolar(double* a, double* m, const double* x, const double* y, size_t n) {
  run<Polar>(bestSimdVariant(), a, m, x, y, n);
}

void gradientPolarOn(SimdVariant v, double* a, double* m, const double* x, const double* y,
                     size_t n) {
  run<Polar>(v, a, m, x, y, n);
}
