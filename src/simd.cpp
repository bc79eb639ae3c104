#include "simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "lineRecord.h"
#include "portable.h"

namespace tracker::detail {

namespace {

// A variant: its lanes, their masks (portable.h) and whether a multiply-add rounds once.
template <class L, class M, bool F>
struct Variant {
  using Lanes = L;
  using Mask = M;
  static constexpr bool kFused = F;
};
#if TRACKER_VECTOR_LANES
using Sse2 = Variant<Lanes2, Mask2, false>;
using Avx2 = Variant<Lanes4, Mask4, true>;
using Neon = Variant<Lanes2, Mask2, true>;
#endif
#if TRACKER_LANES_X86_64
// Eight lanes, for the kernels that have an AVX-512 form.
typedef double Lanes8 __attribute__((vector_size(64)));
typedef long long Mask8 __attribute__((vector_size(64)));
using Avx512 = Variant<Lanes8, Mask8, true>;

// The processor runs AVX-512 (foundation and doubleword and quadword instructions) as well as
// AVX2 and FMA, the operating system's support for the wider registers included.
bool cpuHasAvx512() {
  return cpuHasAvx2Fma() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

// A kernel is a struct with a static `scalar` (the plain loop) and a static, always inlined
// `lanes<V>` template; `run` calls the one for v. The AVX2 instance is inlined into a function
// compiled for AVX2, so the rest of the program stays free of AVX2 instructions; likewise the
// AVX-512 one, which only kernels with kEightLanes have (the others run their AVX2 form there).
#if TRACKER_LANES_X86_64
template <class Kernel, class... Args>
TRACKER_TARGET_AVX2_FMA auto onAvx2(Args... args) {
  return Kernel::template lanes<Avx2>(args...);
}

template <class Kernel, class... Args>
__attribute__((target("avx512f,avx512dq,avx2,fma"))) auto onAvx512(Args... args) {
  return Kernel::template lanes<Avx512>(args...);
}
#endif

template <class Kernel, class = void>
struct OnEightLanes : std::false_type {};
template <class Kernel>
struct OnEightLanes<Kernel, std::void_t<decltype(Kernel::kEightLanes)>>
    : std::bool_constant<Kernel::kEightLanes> {};

template <class Kernel, class... Args>
auto run(SimdVariant v, Args... args) {
  switch (v) {
#if TRACKER_LANES_X86_64
    case SimdVariant::avx512:
      if constexpr (OnEightLanes<Kernel>::value) return onAvx512<Kernel>(args...);
      return onAvx2<Kernel>(args...);
    case SimdVariant::avx2:
      return onAvx2<Kernel>(args...);
    case SimdVariant::sse2:
      return Kernel::template lanes<Sse2>(args...);
#elif TRACKER_LANES_NEON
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
TRACKER_ALWAYS_INLINE Lanes madd(const Lanes& a, const Lanes& b, const Lanes& c) {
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
TRACKER_ALWAYS_INLINE Lanes linear(const Lanes& w, double c0, double c1) {
  return madd<kFused>(w, Lanes{} + c1, Lanes{} + c0);
}

// num - u den to about full precision, u being close to num / den.
template <bool kFused, class Lanes>
TRACKER_ALWAYS_INLINE Lanes divisionRemainder(const Lanes& num, const Lanes& u, const Lanes& den) {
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
// With x^2 + y^2 below kSquareHuge (so both below 2^511) and the smaller of |x|, |y| at 0 or from
// kTiny up, the exact products below neither overflow nor underflow.
const double kSquareHuge = 0x1p1022;
const double kTiny = 0x1p-500;

// The bits of v as an unsigned integer.
inline unsigned long long bitsOf(double v) {
  unsigned long long b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Unsigned 64-bit integers, as many as a Mask holds.
template <class Mask>
struct UnsignedLanes;
#if TRACKER_VECTOR_LANES
typedef unsigned long long Bits2 __attribute__((vector_size(16)));
typedef unsigned long long Bits4 __attribute__((vector_size(32)));
template <>
struct UnsignedLanes<Mask2> {
  using type = Bits2;
};
template <>
struct UnsignedLanes<Mask4> {
  using type = Bits4;
};
#endif
#if TRACKER_LANES_X86_64
typedef unsigned long long Bits8 __attribute__((vector_size(64)));
template <>
struct UnsignedLanes<Mask8> {
  using type = Bits8;
};
#endif
template <class Mask>
using UnsignedOf = typename UnsignedLanes<Mask>::type;

// Per lane, the sign bit set where square is from kSquareHuge up or not a number (its sign bit then
// may be set too), or 0 < mn < kTiny: the bits of doubles that are not negative order as the
// numbers do, and differences of them carry the comparisons in their sign bits. No comparisons:
// GCC 12 takes those of this test lane by lane on eight lanes.
template <class Mask, class Lanes>
TRACKER_ALWAYS_INLINE Mask outsideRange(const Lanes& square, const Lanes& mn) {
  using Bits = UnsignedOf<Mask>;
  const Bits s = (Bits)square, b = (Bits)mn;
  const Bits belowHuge = s - bitsOf(kSquareHuge), aboveZero = b - 1, belowTiny = b - bitsOf(kTiny);
  return (Mask)(~(belowHuge & ~s) | (belowTiny & ~aboveZero));
}

// atan2 of each lane by octant reduction: the angle is k pi/4 +- atan(u) with |u| <= 1/2, u carried
// as a double-double so that the result is within one unit in the last place. Lanes outside the
// range above, infinities and NaNs get the sign bit of their lane in `unusual` set, for the caller.
template <bool kFused, class Lanes, class Mask>
TRACKER_ALWAYS_INLINE Lanes atan2Lanes(const Lanes& y, const Lanes& x, Mask& unusual) {
  const Lanes zero = {};
  const Mask magnitudeBits = Mask{} + static_cast<long long>(~0ULL >> 1), signBit = ~magnitudeBits;
  const Lanes ax = (Lanes)((Mask)x & magnitudeBits), ay = (Lanes)((Mask)y & magnitudeBits);
  const Mask yBigger = ay > ax;
  const Lanes mx = yBigger ? ay : ax, mn = yBigger ? ax : ay;
  const Lanes square = x * x + y * y;  // the magnitude's, shared with the caller's
  unusual |= outsideRange<Mask>(square, mn);

  // In the first quadrant, (|x|, |y|), the angle is k0 pi/4 + atan(u). Ratio of the smaller to the
  // larger below 1/2: u = |y| / |x| with k0 = 0 or u = -|x| / |y| with k0 = 2. Otherwise
  // u = (|y| - |x|) / (|y| + |x|) with k0 = 1; that difference is exact, the sum has the error
  // sumErr.
  const Mask middle = mn + mn > mx;
  const Lanes sum = ax + ay;
  const Lanes num = middle ? ay - ax : (yBigger ? -ax : ay);
  const Lanes den = middle ? sum : mx;
  const Lanes sumErr = middle ? mn - (sum - mx) : zero;
  const Lanes inverse = 1.0 / den;
  // Below kTiny only where the smaller is 0, so is the numerator: u = 0.
  const Lanes inv = den < kTiny ? zero : inverse;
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
  // d atan(u) / du = 1 / (1 + w) taken as 1 - w, off by w^2 <= 1/16 of the low part.
  const Lanes tail = madd<kFused>(u * w, q, madd<kFused>(-uLow, w, uLow));

  // x < 0 (its sign bit set) mirrors the angle to pi minus it: 4 - k0 and the other sign.
  const Mask negX = (Mask)x < 0, flip = (Mask)x & signBit;
  const Lanes k0 = middle ? zero + 1.0 : (yBigger ? zero + 2.0 : zero);
  const Lanes k = negX ? 4.0 - k0 : k0;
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
  const double mn = ay > ax ? ax : ay;
  return x * x + y * y < kSquareHuge && !(mn < kTiny && mn != 0.0);
}

template <bool kFused, class Lanes, class Mask>
TRACKER_ALWAYS_INLINE void polarRun(double* a, double* m, const double* x, const double* y,
                                    size_t n) {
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
  for (size_t j = 0; j < width; ++j) anyUnusual |= unusual[j] < 0;
  if (anyUnusual)
    for (size_t j = 0; j < n; ++j)
      if (!usual(x[j], y[j])) a[j] = std::atan2(y[j], x[j]);
}

struct Polar {
  static constexpr bool kEightLanes = true;
  static void scalar(double* a, double* m, const double* x, const double* y, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      a[i] = std::atan2(y[i], x[i]);
      m[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
    }
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* a, double* m, const double* x, const double* y,
                                          size_t n) {
    polarRun<V::kFused, typename V::Lanes, typename V::Mask>(a, m, x, y, n);
  }
};

// The derivatives and the polar form in one pass: the differences are formed in registers while
// the divisions and roots of the polar form keep their unit busy.

inline void differencesTail(double* x, double* y, const double* image, size_t from, size_t n,
                            Difference dx, Difference dy) {
  // The pixels behind are reached from pointers moved back once: i - behind would wrap for the
  // first pixels of a run, which image points into the middle of.
  const double *xAhead = image + dx.ahead, *xBehind = image - dx.behind;
  const double *yAhead = image + dy.ahead, *yBehind = image - dy.behind;
  for (size_t i = from; i < n; ++i) {
    x[i] = (xAhead[i] - xBehind[i]) * dx.factor;
    y[i] = (yAhead[i] - yBehind[i]) * dy.factor;
  }
}

template <bool kFused, class Lanes, class Mask>
TRACKER_ALWAYS_INLINE void gradientRunLanes(double* x, double* y, double* a, double* m,
                                            const double* image, size_t n, Difference dx,
                                            Difference dy) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  Mask unusual = {};
  const double *xAhead = image + dx.ahead, *xBehind = image - dx.behind;
  const double *yAhead = image + dy.ahead, *yBehind = image - dy.behind;
  size_t i = 0;
  for (; i + width <= n; i += width) {
    Lanes xa, xb, ya, yb, mv;
    std::memcpy(&xa, xAhead + i, sizeof xa);
    std::memcpy(&xb, xBehind + i, sizeof xb);
    std::memcpy(&ya, yAhead + i, sizeof ya);
    std::memcpy(&yb, yBehind + i, sizeof yb);
    const Lanes xv = (xa - xb) * dx.factor, yv = (ya - yb) * dy.factor;
    std::memcpy(x + i, &xv, sizeof xv);
    std::memcpy(y + i, &yv, sizeof yv);
    const Lanes av = atan2Lanes<kFused>(yv, xv, unusual);
    const Lanes sq = xv * xv + yv * yv;
    for (size_t j = 0; j < width; ++j) mv[j] = std::sqrt(sq[j]);
    std::memcpy(a + i, &av, sizeof av);
    std::memcpy(m + i, &mv, sizeof mv);
  }
  long long anyUnusual = 0;
  for (size_t j = 0; j < width; ++j) anyUnusual |= unusual[j] < 0;
  if (anyUnusual)
    for (size_t j = 0; j < i; ++j)
      if (!usual(x[j], y[j])) a[j] = std::atan2(y[j], x[j]);
  differencesTail(x, y, image, i, n, dx, dy);
  polarRun<kFused, Lanes, Mask>(a + i, m + i, x + i, y + i, n - i);
}

struct GradientRun {
  static constexpr bool kEightLanes = true;
  static void scalar(double* x, double* y, double* a, double* m, const double* image, size_t n,
                     Difference dx, Difference dy) {
    differencesTail(x, y, image, 0, n, dx, dy);
    Polar::scalar(a, m, x, y, n);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* x, double* y, double* a, double* m,
                                          const double* image, size_t n, Difference dx,
                                          Difference dy) {
    gradientRunLanes<V::kFused, typename V::Lanes, typename V::Mask>(x, y, a, m, image, n, dx, dy);
  }
};

// The evidence kernel.

// Nearest 1-based pixel along one axis, halves up, clamped to 1..size, as a 0-based index; the
// first test also sends not-a-number to the last pixel.
inline unsigned evidencePixel(double v, unsigned size) {
  const double c = v < size ? v : size;
  return c > 1 ? static_cast<unsigned>((c - 1) + 0.5) : 0;
}

// cos(x) for |x| <= kCosRange: x = k pi/2 + r with pi/2 in three parts (Cody and Waite), then the
// Taylor-like minimax polynomials of cos and sin on |r| <= pi/4 chosen and signed by k mod 4.
const double kCosRange = 1e5;
const double kInvHalfPi = 0.6366197723675814;
const double kHalfPi1 = 1.5707963267341256;      // 33 bits: k times it is exact
const double kHalfPi2 = 6.077100506303966e-11;   // the next 33 bits
const double kHalfPi3 = 2.0222662487959506e-21;  // the rest
const double kSinP[6] = {-1.66666666666666324348e-01, 8.33333333332248946124e-03,
                         -1.98412698298579493134e-04, 2.75573137070700676789e-06,
                         -2.50507602534068634195e-08, 1.58969099521155010221e-10};
const double kCosP[6] = {4.16666666666666019037e-02, -1.38888888888741095749e-03,
                         2.48015872894767294178e-05, -2.75573143513906633035e-07,
                         2.08757232129817482790e-09, -1.13596475577881948265e-11};

template <bool kFused, class Lanes, class Mask>
TRACKER_ALWAYS_INLINE Lanes cosLanes(const Lanes& x) {
  // Adding 1.5 * 2^52 rounds to an integer, which then stands in the low bits of the sum.
  const double kRound = 6755399441055744.0;
  const Lanes shifted = x * kInvHalfPi + kRound;
  const Lanes k = shifted - kRound;
  const Mask quadrant = (Mask)shifted;
  const Lanes r =
      madd<kFused>(-k, Lanes{} + kHalfPi3, madd<kFused>(-k, Lanes{} + kHalfPi2, x - k * kHalfPi1));
  // Both polynomials by Estrin's scheme, whose short chains overlap better than Horner's.
  const Lanes z = r * r, z2 = z * z, z4 = z2 * z2;
  const Lanes sinPoly = madd<kFused>(z4, linear<kFused>(z, kSinP[4], kSinP[5]),
                                     madd<kFused>(z2, linear<kFused>(z, kSinP[2], kSinP[3]),
                                                  linear<kFused>(z, kSinP[0], kSinP[1])));
  const Lanes sine = madd<kFused>(r * z, sinPoly, r);
  const Lanes cosPoly = madd<kFused>(z4, linear<kFused>(z, kCosP[4], kCosP[5]),
                                     madd<kFused>(z2, linear<kFused>(z, kCosP[2], kCosP[3]),
                                                  linear<kFused>(z, kCosP[0], kCosP[1])));
  const Lanes hz = 0.5 * z, w = 1.0 - hz;
  const Lanes cosine = w + madd<kFused>(z2, cosPoly, (1.0 - w) - hz);
  // k mod 4: 0 cos r, 1 -sin r, 2 -cos r, 3 sin r.
  const Mask odd = (quadrant & 1) != 0;
  const Lanes value = odd ? sine : cosine;
  const Mask signBit = Mask{} + static_cast<long long>(1ULL << 63);
  const Mask negate = (((quadrant + 1) & 2) != 0) & signBit;
  return (Lanes)((Mask)value ^ negate);
}

// The point of a record carried by A, (X, Y).
inline void carry(double* X, double* Y, const double* A, const double* rec) {
  const double x = rec[record::kPoint], y = rec[record::kPoint + 1], w = rec[record::kPoint + 2];
  const double w2 = A[2] * x + A[5] * y + A[8] * w;
  *X = (A[0] * x + A[3] * y + A[6] * w) / w2;
  *Y = (A[1] * x + A[4] * y + A[7] * w) / w2;
}

// Records [from, n) as the plain loop adds them to sum.
inline double evidenceTail(double sum, size_t from, const double* A, const double* u, size_t stride,
                           const double* columns, double theta, const double* evidDist,
                           const double* evidAng, unsigned nr, unsigned nc, size_t n, bool repair) {
  for (size_t i = from; i < n; ++i) {
    const double* rec = u + i * stride;
    double X, Y;
    carry(&X, &Y, A, rec);
    const size_t p = evidencePixel(X, nc) * static_cast<size_t>(nr) + evidencePixel(Y, nr);
    const double direction =
        columns ? columns[i] : std::atan2(rec[record::kFirstLine + 1], rec[record::kFirstLine]);
    const double delta = direction + theta - evidAng[p];
    const double agreement = repair ? std::fabs(std::cos(delta)) : std::cos(delta) * 0.5 + 0.5;
    sum += agreement * evidDist[p];
  }
  return sum;
}

// Lanes from base[0], base[step], ...: built in registers, not through memory, which would stall
// the load of the whole vector behind the stores of its parts.
template <class Lanes>
TRACKER_ALWAYS_INLINE Lanes strided(const double* base, size_t step) {
  if constexpr (sizeof(Lanes) == 2 * sizeof(double)) {
    return Lanes{base[0], base[step]};
  } else {
    return Lanes{base[0], base[step], base[2 * step], base[3 * step]};
  }
}

// 32-bit integers, as many as a Lanes holds doubles.
template <class Lanes>
struct IntsOf;
#if TRACKER_VECTOR_LANES
template <>
struct IntsOf<Lanes2> {
  using type = Ints2;
};
template <>
struct IntsOf<Lanes4> {
  using type = Ints4;
};
#endif
template <class Lanes>
using IntLanes = typename IntsOf<Lanes>::type;

// Lanes from base[at[0]], base[at[1]], ...
template <class Lanes>
TRACKER_ALWAYS_INLINE Lanes gathered(const double* base, const IntLanes<Lanes>& at) {
  if constexpr (sizeof(Lanes) == 2 * sizeof(double)) {
    return Lanes{base[at[0]], base[at[1]]};
  } else {
    return Lanes{base[at[0]], base[at[1]], base[at[2]], base[at[3]]};
  }
}

// Points (x, y) stored in pairs, from base on: the x lanes and the y lanes.
template <class Lanes>
TRACKER_ALWAYS_INLINE void pairs(Lanes& x, Lanes& y, const double* base) {
  Lanes a, b;
  std::memcpy(&a, base, sizeof a);
  std::memcpy(&b, base + sizeof(Lanes) / sizeof(double), sizeof b);
  if constexpr (sizeof(Lanes) == 2 * sizeof(double)) {
    x = Lanes{a[0], b[0]};
    y = Lanes{a[1], b[1]};
  } else {
    x = Lanes{a[0], a[2], b[0], b[2]};
    y = Lanes{a[1], a[3], b[1], b[3]};
  }
}

// Truncated towards zero, for lanes the caller has brought within the range of int.
template <class Lanes>
TRACKER_ALWAYS_INLINE IntLanes<Lanes> toInt(const Lanes& v) {
  return convertLanes<IntLanes<Lanes>>(v);
}

// X / w and Y / w, the divisions left out where every w is 1 (the maps are similarities and the
// points finite, mostly), as they would change nothing.
template <class Lanes>
TRACKER_ALWAYS_INLINE void divideUnlessOne(Lanes& X, Lanes& Y, const Lanes& w) {
  const auto one = w == 1.0;
  // Without a branch per lane, which would keep the test out of the registers.
  long long all = -1;
  for (size_t j = 0; j < sizeof(Lanes) / sizeof(double); ++j) all &= one[j];
  if (all) return;
  X /= w;
  Y /= w;
}

// evidencePixel of each lane; what lies below the first pixel (minus infinity too) reads 0.
template <class Lanes>
TRACKER_ALWAYS_INLINE IntLanes<Lanes> evidencePixels(const Lanes& v, unsigned size) {
  const Lanes s = Lanes{} + static_cast<double>(size);
  const Lanes c = v < s ? v : s;
  return toInt(c > 1.0 ? (c - 1.0) + 0.5 : Lanes{});
}

// The terms of records whose points (x, y, w) and directions stand in lanes.
template <bool kFused, class Lanes, class Mask>
TRACKER_ALWAYS_INLINE Lanes evidenceTerms(const Lanes& x, const Lanes& y, const Lanes& w,
                                          const Lanes& dir, const double* A, double theta,
                                          const double* evidDist, const double* evidAng,
                                          unsigned nr, unsigned nc, bool repair) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  const Lanes w2 = A[2] * x + A[5] * y + A[8] * w;
  Lanes X = A[0] * x + A[3] * y + A[6] * w, Y = A[1] * x + A[4] * y + A[7] * w;
  divideUnlessOne(X, Y, w2);
  const IntLanes<Lanes> p = evidencePixels(X, nc) * static_cast<int>(nr) + evidencePixels(Y, nr);
  const Lanes ang = gathered<Lanes>(evidAng, p), dist = gathered<Lanes>(evidDist, p);
  const Lanes delta = (dir + theta) - ang;
  const Mask magnitudeBits = Mask{} + static_cast<long long>(~0ULL >> 1);
  const Lanes absDelta = (Lanes)((Mask)delta & magnitudeBits);
  Lanes c = cosLanes<kFused, Lanes, Mask>(delta);
  // Far-off angles (and not-a-number, which the lanes give as well) take the library's cosine.
  const Mask far = ~(absDelta <= kCosRange);
  long long anyFar = 0;
  for (size_t j = 0; j < width; ++j) anyFar |= far[j];
  if (anyFar)
    for (size_t j = 0; j < width; ++j)
      if (far[j]) c[j] = std::cos(delta[j]);
  const Lanes agreement = repair ? (Lanes)((Mask)c & magnitudeBits) : c * 0.5 + 0.5;
  return agreement * dist;
}

// The points and directions of the records first, first + 1, ... (of n), from the columns when
// given, else from the records; lanes from `count` on repeat the record `first`, so that they read
// valid pixels, and are not to be added.
template <class Lanes>
TRACKER_ALWAYS_INLINE void evidenceInputs(Lanes& x, Lanes& y, Lanes& w, Lanes& dir, size_t first,
                                          size_t count, const double* u, size_t stride,
                                          const double* columns, size_t n) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  if (columns && count == width) {
    std::memcpy(&dir, columns + first, sizeof dir);
    std::memcpy(&x, columns + n + first, sizeof x);
    std::memcpy(&y, columns + 2 * n + first, sizeof y);
    std::memcpy(&w, columns + 3 * n + first, sizeof w);
    return;
  }
  const double* rec = u + first * stride;
  if (count == width) {
    x = strided<Lanes>(rec + record::kPoint, stride);
    y = strided<Lanes>(rec + record::kPoint + 1, stride);
    w = strided<Lanes>(rec + record::kPoint + 2, stride);
  } else {
    for (size_t j = 0; j < width; ++j) {
      const double* r = rec + (j < count ? j : 0) * stride;
      x[j] = r[record::kPoint];
      y[j] = r[record::kPoint + 1];
      w[j] = r[record::kPoint + 2];
    }
  }
  for (size_t j = 0; j < width; ++j) {
    const size_t at = j < count ? j : 0;
    const double* line = rec + at * stride + record::kFirstLine;
    dir[j] = columns ? columns[first + at] : std::atan2(line[1], line[0]);
  }
}

template <bool kFused, class Lanes, class Mask>
TRACKER_ALWAYS_INLINE double evidenceRun(const double* A, const double* u, size_t stride,
                                         const double* columns, double theta,
                                         const double* evidDist, const double* evidAng, unsigned nr,
                                         unsigned nc, size_t n, bool repair) {
  // The pixel indices are formed in 32-bit integers.
  if (!(static_cast<double>(nr) * nc <= 2147483647.0))
    return evidenceTail(0, 0, A, u, stride, columns, theta, evidDist, evidAng, nr, nc, n, repair);
  const size_t width = sizeof(Lanes) / sizeof(double);
  double sum = 0;
  size_t i = 0;
  // The sum in record order is one long chain of additions. The terms of the next vector are
  // formed between the additions of the last one's, so that the chain runs beside that work.
  Lanes pending = {};
  bool havePending = false;
  for (; i + width <= n; i += width) {
    Lanes x, y, w, dir;
    evidenceInputs(x, y, w, dir, i, width, u, stride, columns, n);
    const Lanes terms = evidenceTerms<kFused, Lanes, Mask>(x, y, w, dir, A, theta, evidDist,
                                                           evidAng, nr, nc, repair);
    if (havePending)
      for (size_t j = 0; j < width; ++j) sum += pending[j];
    pending = terms;
    havePending = true;
  }
  if (havePending)
    for (size_t j = 0; j < width; ++j) sum += pending[j];
  for (; i < n; i += width) {
    const size_t count = n - i < width ? n - i : width;
    Lanes x, y, w, dir;
    evidenceInputs(x, y, w, dir, i, count, u, stride, columns, n);
    const Lanes terms = evidenceTerms<kFused, Lanes, Mask>(x, y, w, dir, A, theta, evidDist,
                                                           evidAng, nr, nc, repair);
    for (size_t j = 0; j < count; ++j) sum += terms[j];
  }
  return sum;
}

struct Evidence {
  static double scalar(const double* A, const double* u, size_t stride, const double* columns,
                       double theta, const double* evidDist, const double* evidAng, unsigned nr,
                       unsigned nc, size_t n, bool repair) {
    return evidenceTail(0, 0, A, u, stride, columns, theta, evidDist, evidAng, nr, nc, n, repair);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static double lanes(const double* A, const double* u, size_t stride,
                                            const double* columns, double theta,
                                            const double* evidDist, const double* evidAng,
                                            unsigned nr, unsigned nc, size_t n, bool repair) {
    return evidenceRun<V::kFused, typename V::Lanes, typename V::Mask>(
        A, u, stride, columns, theta, evidDist, evidAng, nr, nc, n, repair);
  }
};

// The polish kernel.

// 1-based pixel index of a position, rounded half up and clamped to [1, count]; clamped as a
// double first, as far-off or not-a-number positions do not fit an integer.
inline uint32_t clampedPixel(double position, uint32_t count) {
  const double rounded = position + 0.5;
  if (!(rounded >= 1.0)) return 1;
  if (rounded > count) return count;
  return static_cast<uint32_t>(rounded);
}

// Points [from, N) as the plain loop adds them to sum.
inline double pulledBackTail(double sum, size_t from, const double* K, const double* u, size_t N,
                             const double* W, unsigned rows, unsigned cols) {
  for (size_t k = from; k < N; ++k) {
    const double px = u[2 * k], py = u[2 * k + 1];
    const double w = K[2] * px + K[5] * py + K[8];
    const double X = (K[0] * px + K[3] * py + K[6]) / w;
    const double Y = (K[1] * px + K[4] * py + K[7]) / w;
    const size_t column = clampedPixel(X, cols), row = clampedPixel(Y, rows);
    sum += W[(row - 1) + (column - 1) * rows];
  }
  return sum;
}

// clampedPixel of each lane; the first test also sends not-a-number to 1.
template <class Lanes>
TRACKER_ALWAYS_INLINE IntLanes<Lanes> clampedPixels(const Lanes& position, unsigned count) {
  const Lanes c = Lanes{} + static_cast<double>(count);
  const Lanes rounded = position + 0.5;
  const Lanes low = rounded >= 1.0 ? rounded : Lanes{} + 1.0;
  return toInt(low > c ? c : low);
}

template <class Lanes>
TRACKER_ALWAYS_INLINE double pulledBackRun(const double* K, const double* u, size_t N,
                                           const double* W, unsigned rows, unsigned cols) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  double sum = 0;
  size_t k = 0;
  // The indices are formed in 32-bit integers.
  const bool lanesFit = static_cast<double>(rows) * cols <= 2147483647.0;
  // With the last row (0, 0, 1) of the inverted similarities, w is exactly 1 for finite points and
  // not a number for others: X / w is then X plus 0 * px + 0 * py, which is 0 or not a number.
  const bool lastRowPlain = K[2] == 0 && K[5] == 0 && K[8] == 1;
  Lanes pending = {};
  bool havePending = false;
  for (; lanesFit && k + width <= N; k += width) {
    Lanes px, py;
    pairs(px, py, u + 2 * k);
    Lanes X = K[0] * px + K[3] * py + K[6], Y = K[1] * px + K[4] * py + K[7];
    if (lastRowPlain) {
      const Lanes offFinite = px * 0.0 + py * 0.0;
      X += offFinite;
      Y += offFinite;
    } else {
      divideUnlessOne(X, Y, K[2] * px + K[5] * py + K[8]);
    }
    const IntLanes<Lanes> at =
        (clampedPixels(Y, rows) - 1) + (clampedPixels(X, cols) - 1) * static_cast<int>(rows);
    const Lanes weights = gathered<Lanes>(W, at);
    // The last vector's weights are added after this one is read, so that the chain of
    // additions runs beside the work.
    if (havePending)
      for (size_t j = 0; j < width; ++j) sum += pending[j];
    pending = weights;
    havePending = true;
  }
  if (havePending)
    for (size_t j = 0; j < width; ++j) sum += pending[j];
  return pulledBackTail(sum, k, K, u, N, W, rows, cols);
}

struct PulledBack {
  static double scalar(const double* K, const double* u, size_t N, const double* W, unsigned rows,
                       unsigned cols) {
    return pulledBackTail(0, 0, K, u, N, W, rows, cols);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static double lanes(const double* K, const double* u, size_t N,
                                            const double* W, unsigned rows, unsigned cols) {
    return pulledBackRun<typename V::Lanes>(K, u, N, W, rows, cols);
  }
};

// The scaled sum, lane by lane: a product and a sum, each rounded, as the plain loop does.

inline void addScaledTail(double* sum, const double* x, double k, size_t from, size_t n) {
  for (size_t t = from; t < n; ++t) sum[t] = sum[t] + k * x[t];
}

struct AddScaled {
  static void scalar(double* sum, const double* x, double k, size_t n) {
    addScaledTail(sum, x, k, 0, n);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* sum, const double* x, double k, size_t n) {
    using Lanes = typename V::Lanes;
    const size_t width = sizeof(Lanes) / sizeof(double);
    size_t t = 0;
    for (; t + width <= n; t += width) {
      Lanes a, b;
      std::memcpy(&a, sum + t, sizeof a);
      std::memcpy(&b, x + t, sizeof b);
      const Lanes product = b * k;
      a = a + product;
      std::memcpy(sum + t, &a, sizeof a);
    }
    addScaledTail(sum, x, k, t, n);
  }
};

// The taps' weighted sum: four vectors of lanes at a time, so that four chains of sums overlap.

inline void weightedTapsTail(double* out, const double* const* x, const double* k, size_t taps,
                             size_t from, size_t n) {
  for (size_t t = from; t < n; ++t) {
    double s = 0;
    for (size_t j = 0; j < taps; ++j) s = s + k[j] * x[j][t];
    out[t] = s;
  }
}

// The lanes at x times k: a plain function, not a lambda, whose closure the undefined-behaviour
// checks took for a null object in the AVX2 instance.
template <class Lanes>
TRACKER_ALWAYS_INLINE Lanes scaledLanes(const double* x, double k) {
  Lanes v;
  std::memcpy(&v, x, sizeof v);
  return v * k;
}

struct WeightedTaps {
  static void scalar(double* out, const double* const* x, const double* k, size_t taps, size_t n) {
    weightedTapsTail(out, x, k, taps, 0, n);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* out, const double* const* x, const double* k,
                                          size_t taps, size_t n) {
    using Lanes = typename V::Lanes;
    constexpr size_t width = sizeof(Lanes) / sizeof(double);
    size_t t = 0;
    for (; t + 4 * width <= n; t += 4 * width) {
      Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
      for (size_t j = 0; j < taps; ++j) {
        s0 = s0 + scaledLanes<Lanes>(x[j] + t, k[j]);
        s1 = s1 + scaledLanes<Lanes>(x[j] + t + width, k[j]);
        s2 = s2 + scaledLanes<Lanes>(x[j] + t + 2 * width, k[j]);
        s3 = s3 + scaledLanes<Lanes>(x[j] + t + 3 * width, k[j]);
      }
      std::memcpy(out + t, &s0, sizeof s0);
      std::memcpy(out + t + width, &s1, sizeof s1);
      std::memcpy(out + t + 2 * width, &s2, sizeof s2);
      std::memcpy(out + t + 3 * width, &s3, sizeof s3);
    }
    for (; t + width <= n; t += width) {
      Lanes s = {};
      for (size_t j = 0; j < taps; ++j) s = s + scaledLanes<Lanes>(x[j] + t, k[j]);
      std::memcpy(out + t, &s, sizeof s);
    }
    weightedTapsTail(out, x, k, taps, t, n);
  }
};

// The rescaling, lane by lane: a difference, a product and a sum, each rounded.

inline void rescaledTail(double* out, const double* in, double mean, double scale, size_t from,
                         size_t n) {
  for (size_t i = from; i < n; ++i) out[i] = (in[i] - mean) * scale + 0.5;
}

struct Rescaled {
  static void scalar(double* out, const double* in, double mean, double scale, size_t n) {
    rescaledTail(out, in, mean, scale, 0, n);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* out, const double* in, double mean, double scale,
                                          size_t n) {
    using Lanes = typename V::Lanes;
    const size_t width = sizeof(Lanes) / sizeof(double);
    size_t i = 0;
    for (; i + width <= n; i += width) {
      Lanes v;
      std::memcpy(&v, in + i, sizeof v);
      const Lanes product = (v - mean) * scale;
      const Lanes r = product + 0.5;
      std::memcpy(out + i, &r, sizeof r);
    }
    rescaledTail(out, in, mean, scale, i, n);
  }
};

// The kernel of the normal equations: a column of N in 4 / width vectors of lanes, rows down.

struct WeightedGram4 {
  static void scalar(double* N, double* rhs, const double* A, const double* w, const char* ok,
                     const double* v, size_t n) {
    std::fill(N, N + 16, 0.0);
    std::fill(rhs, rhs + 4, 0.0);
    for (size_t l = 0, m = 0; l < n; ++l) {
      if (!ok[l]) continue;
      const double* a = A + 4 * l;
      const double aw[4] = {a[0] * w[l], a[1] * w[l], a[2] * w[l], a[3] * w[l]};
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) N[i + 4 * j] = N[i + 4 * j] + aw[i] * a[j];
      for (int i = 0; i < 4; ++i) rhs[i] = rhs[i] + aw[i] * v[m];
      ++m;
    }
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* N, double* rhs, const double* A, const double* w,
                                          const char* ok, const double* v, size_t n) {
    using Lanes = typename V::Lanes;
    constexpr size_t width = sizeof(Lanes) / sizeof(double), parts = 4 / width;
    Lanes cols[4][parts] = {}, r[parts] = {};
    for (size_t l = 0, m = 0; l < n; ++l) {
      if (!ok[l]) continue;
      const double* a = A + 4 * l;
      Lanes aw[parts];
      for (size_t p = 0; p < parts; ++p) {
        std::memcpy(&aw[p], a + p * width, sizeof(Lanes));
        aw[p] = aw[p] * w[l];
      }
      for (int j = 0; j < 4; ++j)
        for (size_t p = 0; p < parts; ++p) {
          const Lanes product = aw[p] * a[j];
          cols[j][p] = cols[j][p] + product;
        }
      for (size_t p = 0; p < parts; ++p) {
        const Lanes product = aw[p] * v[m];
        r[p] = r[p] + product;
      }
      ++m;
    }
    for (int j = 0; j < 4; ++j)
      for (size_t p = 0; p < parts; ++p)
        std::memcpy(N + 4 * j + p * width, &cols[j][p], sizeof(Lanes));
    for (size_t p = 0; p < parts; ++p) std::memcpy(rhs + p * width, &r[p], sizeof(Lanes));
  }
};

// The kernel of the line fit's normal equations: a row of N in 4 / width vectors of lanes.

inline void normalRowsTail(double* N, double* g, const double* rows, const double* r, size_t from,
                           size_t m) {
  for (size_t l = from; l < m; ++l) {
    const double* a = rows + 4 * l;
    const double b = -r[l];
    for (int c = 0; c < 4; ++c) {
      g[c] += a[c] * b;
      for (int d = 0; d < 4; ++d) N[4 * c + d] += a[c] * a[d];
    }
  }
}

struct NormalRows4 {
  static void scalar(double* N, double* g, const double* rows, const double* r, size_t m) {
    normalRowsTail(N, g, rows, r, 0, m);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* N, double* g, const double* rows, const double* r,
                                          size_t m) {
    using Lanes = typename V::Lanes;
    constexpr size_t width = sizeof(Lanes) / sizeof(double), parts = 4 / width;
    Lanes sums[4][parts], gs[parts];
    for (size_t p = 0; p < parts; ++p) {
      for (int c = 0; c < 4; ++c) std::memcpy(&sums[c][p], N + 4 * c + p * width, sizeof(Lanes));
      std::memcpy(&gs[p], g + p * width, sizeof(Lanes));
    }
    for (size_t l = 0; l < m; ++l) {
      const double* a = rows + 4 * l;
      const double b = -r[l];
      Lanes row[parts];
      for (size_t p = 0; p < parts; ++p) std::memcpy(&row[p], a + p * width, sizeof(Lanes));
      for (size_t p = 0; p < parts; ++p) {
        const Lanes product = row[p] * b;
        gs[p] = gs[p] + product;
      }
      for (int c = 0; c < 4; ++c)
        for (size_t p = 0; p < parts; ++p) {
          const Lanes product = row[p] * a[c];
          sums[c][p] = sums[c][p] + product;
        }
    }
    for (size_t p = 0; p < parts; ++p) {
      for (int c = 0; c < 4; ++c) std::memcpy(N + 4 * c + p * width, &sums[c][p], sizeof(Lanes));
      std::memcpy(g + p * width, &gs[p], sizeof(Lanes));
    }
  }
};

// The line kernel.

inline void normaliseTail(double* lines, size_t from, size_t n) {
  for (size_t k = from; k < n; ++k) {
    double* l = lines + 3 * k;
    const double s = std::sqrt(l[0] * l[0] + l[1] * l[1]);
    l[0] /= s;
    l[1] /= s;
    l[2] /= s;
  }
}

template <class Lanes>
TRACKER_ALWAYS_INLINE void normaliseRun(double* lines, size_t n) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  size_t k = 0;
  for (; k + width <= n; k += width) {
    double* l = lines + 3 * k;
    const Lanes a = strided<Lanes>(l, 3), b = strided<Lanes>(l + 1, 3);
    const Lanes c = strided<Lanes>(l + 2, 3);
    const Lanes sq = a * a + b * b;
    Lanes s;
    for (size_t j = 0; j < width; ++j) s[j] = std::sqrt(sq[j]);
    const Lanes na = a / s, nb = b / s, nc = c / s;
    for (size_t j = 0; j < width; ++j) {
      l[3 * j] = na[j];
      l[3 * j + 1] = nb[j];
      l[3 * j + 2] = nc[j];
    }
  }
  normaliseTail(lines, k, n);
}

// Lines through the transpose of a 3 x 3 matrix, then normalised: the product and the
// normalisation of normaliseTail in one pass.

inline void carryTail(double* out, const double* M, const double* in, size_t from, size_t n) {
  for (size_t k = from; k < n; ++k) {
    const double* s = in + 3 * k;
    double* o = out + 3 * k;
    o[0] = M[0] * s[0] + M[1] * s[1] + M[2] * s[2];
    o[1] = M[3] * s[0] + M[4] * s[1] + M[5] * s[2];
    o[2] = M[6] * s[0] + M[7] * s[1] + M[8] * s[2];
  }
  normaliseTail(out, from, n);
}

template <class Lanes>
TRACKER_ALWAYS_INLINE void carryRun(double* out, const double* M, const double* in, size_t n) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  size_t k = 0;
  for (; k + width <= n; k += width) {
    const double* s = in + 3 * k;
    const Lanes s0 = strided<Lanes>(s, 3), s1 = strided<Lanes>(s + 1, 3);
    const Lanes s2 = strided<Lanes>(s + 2, 3);
    const Lanes a = M[0] * s0 + M[1] * s1 + M[2] * s2;
    const Lanes b = M[3] * s0 + M[4] * s1 + M[5] * s2;
    const Lanes c = M[6] * s0 + M[7] * s1 + M[8] * s2;
    const Lanes sq = a * a + b * b;
    Lanes root;
    for (size_t j = 0; j < width; ++j) root[j] = std::sqrt(sq[j]);
    const Lanes na = a / root, nb = b / root, nc = c / root;
    double* o = out + 3 * k;
    for (size_t j = 0; j < width; ++j) {
      o[3 * j] = na[j];
      o[3 * j + 1] = nb[j];
      o[3 * j + 2] = nc[j];
    }
  }
  carryTail(out, M, in, k, n);
}

struct Carry {
  static void scalar(double* out, const double* M, const double* in, size_t n) {
    carryTail(out, M, in, 0, n);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* out, const double* M, const double* in,
                                          size_t n) {
    carryRun<typename V::Lanes>(out, M, in, n);
  }
};

struct Normalise {
  static void scalar(double* lines, size_t n) { normaliseTail(lines, 0, n); }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* lines, size_t n) {
    normaliseRun<typename V::Lanes>(lines, n);
  }
};

// The line fit's Jacobian, written once for doubles and for lanes.

// f of each value: of a double, or lane by lane.
template <class T, class F>
TRACKER_ALWAYS_INLINE T eachLane(const T& v, F f) {
  if constexpr (std::is_same_v<T, double>) {
    return f(v);
  } else {
    T r;
    for (size_t j = 0; j < sizeof(T) / sizeof(double); ++j) r[j] = f(v[j]);
    return r;
  }
}

template <class T>
TRACKER_ALWAYS_INLINE T rootOf(const T& v) {
  return eachLane(v, [](double x) { return std::sqrt(x); });
}

template <class T>
TRACKER_ALWAYS_INLINE T absOf(const T& v) {
  return eachLane(v, [](double x) { return std::fabs(x); });
}

// The tangent of half the angle whose cosine is c, interpolated in the tangent table as
// geometry.h's lutInterpTan does (the half angle lies in [0, pi/2]: nothing to reduce); not a
// number for a cosine outside [-1, 1].
inline double halfTanOf(double c, const double* tanTable) {
  if (!(c >= -1.0 && c <= 1.0)) return NAN;
  const double d = 1000 * (0.5 * std::acos(c));
  const unsigned i = static_cast<unsigned>(d);
  return tanTable[i] * (1 - (d - i)) + (1 - (i + 1 - d)) * tanTable[i + 1];
}

// |halfTanOf(c)| of each value: the arc cosine lane by lane, the table read on lanes.
template <class T>
TRACKER_ALWAYS_INLINE T absHalfTan(const T& c, const double* tanTable) {
  if constexpr (std::is_same_v<T, double>) {
    return std::fabs(halfTanOf(c, tanTable));
  } else {
    const auto inRange = (c >= -1.0) & (c <= 1.0);
    T d;
    for (size_t j = 0; j < sizeof(T) / sizeof(double); ++j)
      d[j] = inRange[j] ? 1000 * (0.5 * std::acos(c[j])) : 0.0;
    const IntLanes<T> i = toInt(d);
    const T di = convertLanes<T>(i);
    const T t = gathered<T>(tanTable, i) * (1.0 - (d - di)) +
                (1.0 - ((di + 1.0) - d)) * gathered<T>(tanTable + 1, i);
    return inRange ? absOf(t) : T{} + NAN;
  }
}

// absHalfTan on the table given. A function object rather than a lambda, so that it is inlined
// into the AVX2 instances too.
struct LibraryHalfTan {
  const double* table;
  template <class T>
  TRACKER_ALWAYS_INLINE T operator()(const T& c) const {
    return absHalfTan(c, table);
  }
};

// 1, -1 or 0 by the sign of each value.
template <class T>
TRACKER_ALWAYS_INLINE T signOf(const T& v) {
  if constexpr (std::is_same_v<T, double>) {
    return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
  } else {
    const T zero = {}, one = zero + 1.0;
    return v > zero ? one : (v < zero ? -one : zero);
  }
}

// a where the test holds, b elsewhere, value by value.
template <class T, class M>
TRACKER_ALWAYS_INLINE T select(const M& test, const T& a, const T& b) {
  return test ? a : b;
}

// v where it is finite, else 0: an entry that is 0/0 or not a number (a residual of exactly zero,
// a cosine rounded past 1) contributes nothing, so that data the map already explains converges
// instead of feeding not-a-number to the solve.
template <class T>
TRACKER_ALWAYS_INLINE T finiteOr0(const T& v) {
  if constexpr (std::is_same_v<T, double>) {
    return std::isfinite(v) ? v : 0.0;
  } else {
    const T magnitude = absOf(v);
    return magnitude <= 1.7976931348623157e308 ? v : T{};
  }
}

// The 16 entries of the block of correspondences with lines (a1, b1, c1) and (a2, b2, c2);
// halfTan(c) is absHalfTan(c, tanTable) or a function within rounding of it.
template <class T, class HalfTan>
TRACKER_ALWAYS_INLINE void jacobianEntries(T* e, const T& a1, const T& b1, const T& c1, const T& a2,
                                           const T& b2, const T& c2, const double* p, double cx,
                                           double cy, double K, double k, const HalfTan& halfTan) {
  const double s = p[0], r = p[1], tx = p[2], ty = p[3];
  const T N1 = a1 * a1 + b1 * b1, N2 = a2 * a2 + b2 * b2;
  const T sN1 = rootOf(N1), sN2 = rootOf(N2);
  const T D = a1 * cx + b1 * cy + c1;
  const T U = a2 * cx + b2 * cy, V = a2 * cy - b2 * cx;
  const T c2t = c2 + tx * a2 + ty * b2;  // the second line with the translation applied
  const T E = c2t + s * U - r * V;
  const T dot = a1 * a2 + b1 * b2, crs = a1 * b2 - a2 * b1;
  const T P = s * dot + r * crs, R = r * dot - s * crs;
  const T cos0 = (P / rootOf(K * N2)) / sN1;
  const T cos1 = P * rootOf(N1 / K) / (N1 * sN2);
  const T t0 = halfTan(cos0), t1 = halfTan(cos1);
  // The signs of S2 and S3 (0 for 0 or not a number, whose entries end as 0 all the same).
  const T S2 = sN1 * E - k * sN2 * D, sigma2 = signOf(S2);
  const T S3 = rootOf(N1 / K) * E - sN2 * D, sigma3 = signOf(S3);

  const T rootNN = rootOf(N1 * N2);
  // Both angle rows are 100 sign(R) / (K (1 + c)) for exact tangents, as |R| = k sqrt(N1 N2) sin 2h
  // and 1 - c = 2 sin^2 h. As written they divide rounding noise by powers of R where the lines
  // are nearly aligned: below an angle of about 1e-8, 1 - c is all rounding and acos loses the
  // half angle. Below 1e-10 the form without cancellation is taken; above, the tables' form.
  const T aligned = 100.0 / (K * (1.0 + cos0));
  const auto nearlyAligned = absOf(R) < 1e-10 * k * rootNN;
  const T angle0 = select(nearlyAligned, signOf(R) * aligned, 100.0 * t0 * rootNN / (k * R));
  const T angle1 =
      select(nearlyAligned, signOf(R) * aligned,
             100.0 * k * (N1 * N2 * rootNN) * (1.0 - cos1) * (1.0 - cos1) / (R * R * R * t1));
  // The position rows' divisions as products with two reciprocals: they only steer the step.
  const T over1 = 1.0 / sN1, over2 = 1.0 / sN2;
  const T overK3 = over2 * (1 / (K * k)), overK2 = over2 * (1 / k), overK1 = over1 * (1 / k);
  const T zero = T{} + 0.0;
  const T rows[16] = {
      -r * angle0,
      s * angle0,
      zero,
      zero,
      -r * angle1,
      s * angle1,
      zero,
      zero,
      sigma2 * (r * r * U - s * (c2t - r * V)) * overK3,
      -sigma2 * (r * (c2t + s * U) + s * s * V) * overK3,
      sigma2 * a2 * overK2,
      sigma2 * b2 * overK2,
      sigma3 * (U * over2 - s * D * overK1),
      -sigma3 * (V * over2 + r * D * overK1),
      sigma3 * a2 * over2,
      sigma3 * b2 * over2,
  };
  for (int i = 0; i < 16; ++i) e[i] = finiteOr0(rows[i]);
}

inline void jacobianTail(double* out, const double* L1, const double* L2, size_t from, size_t n,
                         const double* p, double cx, double cy, double K, double k,
                         const double* tanTable) {
  for (size_t i = from; i < n; ++i) {
    const double* l1 = L1 + 3 * i;
    const double* l2 = L2 + 3 * i;
    jacobianEntries(out + 16 * i, l1[0], l1[1], l1[2], l2[0], l2[1], l2[2], p, cx, cy, K, k,
                    LibraryHalfTan{tanTable});
  }
}

template <class Lanes>
TRACKER_ALWAYS_INLINE void jacobianRun(double* out, const double* L1, const double* L2, size_t n,
                                       const double* p, double cx, double cy, double K, double k,
                                       const double* tanTable) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  size_t i = 0;
  for (; i + width <= n; i += width) {
    const double* l1 = L1 + 3 * i;
    const double* l2 = L2 + 3 * i;
    Lanes e[16];
    jacobianEntries(e, strided<Lanes>(l1, 3), strided<Lanes>(l1 + 1, 3), strided<Lanes>(l1 + 2, 3),
                    strided<Lanes>(l2, 3), strided<Lanes>(l2 + 1, 3), strided<Lanes>(l2 + 2, 3), p,
                    cx, cy, K, k, LibraryHalfTan{tanTable});
    for (size_t j = 0; j < width; ++j)
      for (int c = 0; c < 16; ++c) out[16 * (i + j) + c] = e[c][j];
  }
  jacobianTail(out, L1, L2, i, n, p, cx, cy, K, k, tanTable);
}

struct Jacobian {
  static void scalar(double* out, const double* L1, const double* L2, size_t n, const double* p,
                     double cx, double cy, double K, double k, const double* tanTable) {
    jacobianTail(out, L1, L2, 0, n, p, cx, cy, K, k, tanTable);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* out, const double* L1, const double* L2, size_t n,
                                          const double* p, double cx, double cy, double K, double k,
                                          const double* tanTable) {
    jacobianRun<typename V::Lanes>(out, L1, L2, n, p, cx, cy, K, k, tanTable);
  }
};

// The line fit's normal equations straight from its Jacobian, no rows kept beyond a vector's.

// absHalfTan of each lane with the half angle from the lanes' arc tangent, atan2(sqrt(1 - c),
// sqrt(1 + c)), a few units in the last place from acos(c) / 2 (1 - c is exact near 1 and 1 + c
// near -1; the two roots, whose squares add up to 2, are never outside the arc tangent's usual
// range).
template <bool kFused, class Lanes, class Mask>
TRACKER_ALWAYS_INLINE Lanes absHalfTanLanes(const Lanes& c, const double* tanTable) {
  const auto inRange = (c >= -1.0) & (c <= 1.0);
  const Lanes within = inRange ? c : Lanes{};
  Mask unusual = {};
  const Lanes half =
      atan2Lanes<kFused, Lanes, Mask>(rootOf(1.0 - within), rootOf(1.0 + within), unusual);
  const Lanes d = 1000.0 * half;
  const IntLanes<Lanes> i = toInt(d);
  const Lanes di = convertLanes<Lanes>(i);
  const Lanes t = gathered<Lanes>(tanTable, i) * (1.0 - (d - di)) +
                  (1.0 - ((di + 1.0) - d)) * gathered<Lanes>(tanTable + 1, i);
  return inRange ? absOf(t) : Lanes{} + NAN;
}

// absHalfTanLanes on the table given.
template <bool kFused, class Mask>
struct LanesHalfTan {
  const double* table;
  template <class Lanes>
  TRACKER_ALWAYS_INLINE Lanes operator()(const Lanes& c) const {
    return absHalfTanLanes<kFused, Lanes, Mask>(c, table);
  }
};

// The rows of each vector of correspondences go through a small buffer into the sums of
// addNormalRows4, which add them in row order as before.
template <class V>
TRACKER_ALWAYS_INLINE void normalRun(double* N, double* g, const double* L1, const double* L2,
                                     const double* r, size_t n, const double* p, double cx,
                                     double cy, double K, double k, const double* tanTable) {
  using Lanes = typename V::Lanes;
  const size_t width = sizeof(Lanes) / sizeof(double);
  std::fill(N, N + 16, 0.0);
  std::fill(g, g + 4, 0.0);
  size_t i = 0;
  for (; i + width <= n; i += width) {
    const double* l1 = L1 + 3 * i;
    const double* l2 = L2 + 3 * i;
    Lanes e[16];
    jacobianEntries(e, strided<Lanes>(l1, 3), strided<Lanes>(l1 + 1, 3), strided<Lanes>(l1 + 2, 3),
                    strided<Lanes>(l2, 3), strided<Lanes>(l2 + 1, 3), strided<Lanes>(l2 + 2, 3), p,
                    cx, cy, K, k, LanesHalfTan<V::kFused, typename V::Mask>{tanTable});
    double rows[16 * width];
    for (size_t j = 0; j < width; ++j)
      for (int c = 0; c < 16; ++c) rows[16 * j + c] = e[c][j];
    NormalRows4::lanes<V>(N, g, rows, r + 4 * i, 4 * width);
  }
  double rows[16];
  for (; i < n; ++i) {
    jacobianTail(rows, L1 + 3 * i, L2 + 3 * i, 0, 1, p, cx, cy, K, k, tanTable);
    normalRowsTail(N, g, rows, r + 4 * i, 0, 4);
  }
}

struct Normal {
  static void scalar(double* N, double* g, const double* L1, const double* L2, const double* r,
                     size_t n, const double* p, double cx, double cy, double K, double k,
                     const double* tanTable) {
    std::fill(N, N + 16, 0.0);
    std::fill(g, g + 4, 0.0);
    double rows[16];
    for (size_t i = 0; i < n; ++i) {
      jacobianTail(rows, L1 + 3 * i, L2 + 3 * i, 0, 1, p, cx, cy, K, k, tanTable);
      normalRowsTail(N, g, rows, r + 4 * i, 0, 4);
    }
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* N, double* g, const double* L1, const double* L2,
                                          const double* r, size_t n, const double* p, double cx,
                                          double cy, double K, double k, const double* tanTable) {
    normalRun<V>(N, g, L1, L2, r, n, p, cx, cy, K, k, tanTable);
  }
};

// The line fit's separated distances: arc tangents interpolated in the segmented table, the
// folded angle's tangent interpolated in the tangent table.

const double kPi = 3.141592653589793;
const double kHalfPiExact = 1.5707963267948966;
// The arc tangent table's last entry, which has no successor.
const unsigned kLastAtan = 10990;

inline double interpAtan(double x, const double* atanTable) {
  if (x < 0) return -interpAtan(-x, atanTable);
  if (x >= 1000) return kHalfPiExact;
  if (std::isnan(x)) return x;
  double d;
  if (x < 10) {
    d = 1000 * x;
  } else if (x < 100) {
    d = (10 * x + 10000) - 100;
  } else {
    d = (0.1 * x + 10900) - 10;
  }
  const unsigned i = static_cast<unsigned>(d);
  if (i >= kLastAtan) return atanTable[kLastAtan];
  return (i + 1 - d) * atanTable[i] + (d - i) * atanTable[i + 1];
}

// known, when not null, holds interpAtan(a[1] / a[0]) of each l1 line.
inline void separatedTail(double* out, const double* known, const double* l1, const double* l2,
                          size_t from, size_t n, double cx, double cy, const double* atanTable,
                          const double* tanTable) {
  for (size_t i = from; i < n; ++i) {
    const double* a = l1 + 3 * i;
    const double* b = l2 + 3 * i;
    const double first = known ? known[i] : interpAtan(a[1] / a[0], atanTable);
    double delta = first - interpAtan(b[1] / b[0], atanTable);
    if (delta < 0) delta += kPi;
    if (delta > kHalfPiExact) delta = kPi - delta;
    const double f = (delta * 0.5) * 1000;
    double angle = f;  // not-a-number stays so
    if (!std::isnan(f)) {
      const unsigned k = static_cast<unsigned>(f);
      angle = std::fabs(100 * ((k + 1 - f) * tanTable[k] + (f - k) * tanTable[k + 1]));
    }
    out[4 * i] = angle;
    out[4 * i + 2] = std::fabs((a[0] * cx + a[1] * cy + a[2]) - (b[0] * cx + b[1] * cy + b[2]));
  }
}

// interpAtan of each lane: every branch worked out, the one the plain loop takes selected.
template <class Lanes>
TRACKER_ALWAYS_INLINE Lanes interpAtanLanes(const Lanes& x, const double* atanTable) {
  using Ints = IntLanes<Lanes>;
  const Lanes zero = {};
  const auto negative = x < zero;
  const Lanes ax = negative ? -x : x;
  const auto big = ax >= 1000.0;
  const auto notANumber = ax != ax;
  const Lanes d = ax < 10.0    ? 1000.0 * ax
                  : ax < 100.0 ? (10.0 * ax + 10000.0) - 100.0
                               : (0.1 * ax + 10900.0) - 10.0;
  const Lanes within = (big | notANumber) ? zero : d;
  const Ints i = toInt(within);
  const auto lastIndex = i >= static_cast<int>(kLastAtan);
  const auto last = convertLanes<decltype(big)>(lastIndex);
  const Ints at = lastIndex ? Ints{} : i;
  const Lanes di = convertLanes<Lanes>(at);
  const Lanes interpolated = ((di + 1.0) - within) * gathered<Lanes>(atanTable, at) +
                             (within - di) * gathered<Lanes>(atanTable + 1, at);
  Lanes r = last ? zero + atanTable[kLastAtan] : interpolated;
  r = big ? zero + kHalfPiExact : r;
  r = notANumber ? x : r;
  return negative ? -r : r;
}

template <class Lanes>
TRACKER_ALWAYS_INLINE void separatedRun(double* out, const double* known, const double* l1,
                                        const double* l2, size_t n, double cx, double cy,
                                        const double* atanTable, const double* tanTable) {
  using Ints = IntLanes<Lanes>;
  const size_t width = sizeof(Lanes) / sizeof(double);
  size_t i = 0;
  for (; i + width <= n; i += width) {
    const double* a = l1 + 3 * i;
    const double* b = l2 + 3 * i;
    const Lanes a0 = strided<Lanes>(a, 3), a1 = strided<Lanes>(a + 1, 3);
    const Lanes a2 = strided<Lanes>(a + 2, 3);
    const Lanes b0 = strided<Lanes>(b, 3), b1 = strided<Lanes>(b + 1, 3);
    const Lanes b2 = strided<Lanes>(b + 2, 3);
    Lanes first;
    if (known)
      std::memcpy(&first, known + i, sizeof first);
    else
      first = interpAtanLanes(a1 / a0, atanTable);
    Lanes delta = first - interpAtanLanes(b1 / b0, atanTable);
    delta = delta < 0.0 ? delta + kPi : delta;
    delta = delta > kHalfPiExact ? kPi - delta : delta;
    const Lanes f = (delta * 0.5) * 1000.0;
    const auto notANumber = f != f;
    const Lanes within = notANumber ? Lanes{} : f;
    const Ints k = toInt(within);
    const Lanes dk = convertLanes<Lanes>(k);
    const Lanes t = 100.0 * (((dk + 1.0) - within) * gathered<Lanes>(tanTable, k) +
                             (within - dk) * gathered<Lanes>(tanTable + 1, k));
    const Lanes angle = notANumber ? f : absOf(t);
    const Lanes gap = (a0 * cx + a1 * cy + a2) - (b0 * cx + b1 * cy + b2);
    const Lanes distance = absOf(gap);
    for (size_t j = 0; j < width; ++j) {
      out[4 * (i + j)] = angle[j];
      out[4 * (i + j) + 2] = distance[j];
    }
  }
  separatedTail(out, known, l1, l2, i, n, cx, cy, atanTable, tanTable);
}

// The estimator's squared distances: arc tangents read from the segmented table at the grid
// argument below, the folded angle's tangent read likewise.

inline double tableAtan(double x, const double* atanTable) {
  if (x < 0) return -tableAtan(-x, atanTable);
  if (x >= 1000) return kHalfPiExact;
  if (x < 10) return atanTable[static_cast<unsigned>(1000 * x)];
  if (x < 100) return atanTable[static_cast<unsigned>(10 * x) + 9900];
  if (x < 1000) return atanTable[static_cast<unsigned>(0.1 * x) + 10890];
  return x;  // only not-a-number gets here
}

// known, when not null, holds tableAtan(a[1] / a[0]) of each l1 line.
inline void squaredTail(double* out, const double* known, const double* l1, const double* l2,
                        size_t from, size_t n, double cx, double cy, const double* atanTable,
                        const double* tanTable) {
  for (size_t i = from; i < n; ++i) {
    const double* a = l1 + 3 * i;
    const double* b = l2 + 3 * i;
    const double first = known ? known[i] : tableAtan(a[1] / a[0], atanTable);
    double delta = first - tableAtan(b[1] / b[0], atanTable);
    if (delta < 0) delta += kPi;
    if (delta > kHalfPiExact) delta = kPi - delta;
    const double t = std::isnan(delta) ? delta : 100 * tanTable[static_cast<unsigned>(delta * 500)];
    const double p = (a[0] * cx + a[1] * cy + a[2]) - (b[0] * cx + b[1] * cy + b[2]);
    out[i] = p * p + t * t;
  }
}

// tableAtan of each lane: every branch worked out, the one the plain loop takes selected.
template <class Lanes>
TRACKER_ALWAYS_INLINE Lanes tableAtanLanes(const Lanes& x, const double* atanTable) {
  using Ints = IntLanes<Lanes>;
  const Lanes zero = {};
  const auto negative = x < zero;
  const Lanes ax = negative ? -x : x;
  const auto big = ax >= 1000.0;
  const auto notANumber = ax != ax;
  const Lanes within = (big | notANumber) ? zero : ax;
  const auto low = convertLanes<Ints>(within < 10.0);
  const auto middle = convertLanes<Ints>(within < 100.0);
  const Ints at = low ? toInt(1000.0 * within)
                      : (middle ? toInt(10.0 * within) + 9900 : toInt(0.1 * within) + 10890);
  Lanes r = gathered<Lanes>(atanTable, at);
  r = big ? zero + kHalfPiExact : r;
  r = notANumber ? x : r;
  return negative ? -r : r;
}

template <class Lanes>
TRACKER_ALWAYS_INLINE void squaredRun(double* out, const double* known, const double* l1,
                                      const double* l2, size_t n, double cx, double cy,
                                      const double* atanTable, const double* tanTable) {
  const size_t width = sizeof(Lanes) / sizeof(double);
  size_t i = 0;
  for (; i + width <= n; i += width) {
    const double* a = l1 + 3 * i;
    const double* b = l2 + 3 * i;
    const Lanes a0 = strided<Lanes>(a, 3), a1 = strided<Lanes>(a + 1, 3);
    const Lanes a2 = strided<Lanes>(a + 2, 3);
    const Lanes b0 = strided<Lanes>(b, 3), b1 = strided<Lanes>(b + 1, 3);
    const Lanes b2 = strided<Lanes>(b + 2, 3);
    Lanes first;
    if (known)
      std::memcpy(&first, known + i, sizeof first);
    else
      first = tableAtanLanes(a1 / a0, atanTable);
    Lanes delta = first - tableAtanLanes(b1 / b0, atanTable);
    delta = delta < 0.0 ? delta + kPi : delta;
    delta = delta > kHalfPiExact ? kPi - delta : delta;
    const auto notANumber = delta != delta;
    const Lanes within = notANumber ? Lanes{} : delta;
    const Lanes t = notANumber ? delta : 100.0 * gathered<Lanes>(tanTable, toInt(within * 500.0));
    const Lanes p = (a0 * cx + a1 * cy + a2) - (b0 * cx + b1 * cy + b2);
    const Lanes sum = p * p + t * t;
    std::memcpy(out + i, &sum, sizeof sum);
  }
  squaredTail(out, known, l1, l2, i, n, cx, cy, atanTable, tanTable);
}

struct Squared {
  static void scalar(double* out, const double* known, const double* l1, const double* l2, size_t n,
                     double cx, double cy, const double* atanTable, const double* tanTable) {
    squaredTail(out, known, l1, l2, 0, n, cx, cy, atanTable, tanTable);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* out, const double* known, const double* l1,
                                          const double* l2, size_t n, double cx, double cy,
                                          const double* atanTable, const double* tanTable) {
    squaredRun<typename V::Lanes>(out, known, l1, l2, n, cx, cy, atanTable, tanTable);
  }
};

struct Separated {
  static void scalar(double* out, const double* known, const double* l1, const double* l2, size_t n,
                     double cx, double cy, const double* atanTable, const double* tanTable) {
    separatedTail(out, known, l1, l2, 0, n, cx, cy, atanTable, tanTable);
  }
  template <class V>
  TRACKER_ALWAYS_INLINE static void lanes(double* out, const double* known, const double* l1,
                                          const double* l2, size_t n, double cx, double cy,
                                          const double* atanTable, const double* tanTable) {
    separatedRun<typename V::Lanes>(out, known, l1, l2, n, cx, cy, atanTable, tanTable);
  }
};

}  // namespace

std::vector<SimdVariant> simdVariants() {
  std::vector<SimdVariant> v = {SimdVariant::scalar};
#if TRACKER_LANES_X86_64
  v.push_back(SimdVariant::sse2);
  if (cpuHasAvx2Fma()) v.push_back(SimdVariant::avx2);
  if (cpuHasAvx512()) v.push_back(SimdVariant::avx512);
#elif TRACKER_LANES_NEON
  v.push_back(SimdVariant::neon);
#endif
  return v;
}

SimdVariant bestSimdVariant() {
#if TRACKER_LANES_X86_64
  if (cpuHasAvx512()) return SimdVariant::avx512;
  return cpuHasAvx2Fma() ? SimdVariant::avx2 : SimdVariant::sse2;
#elif TRACKER_LANES_NEON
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
    case SimdVariant::avx512:
      return "avx512";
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

void gradientRun(double* x, double* y, double* a, double* m, const double* image, size_t n,
                 Difference dx, Difference dy) {
  run<GradientRun>(bestSimdVariant(), x, y, a, m, image, n, dx, dy);
}

void gradientRunOn(SimdVariant v, double* x, double* y, double* a, double* m, const double* image,
                   size_t n, Difference dx, Difference dy) {
  run<GradientRun>(v, x, y, a, m, image, n, dx, dy);
}

double evidenceSum(const double* A, const double* u, const double* columns, double theta,
                   const double* evidDist, const double* evidAng, unsigned nr, unsigned nc,
                   size_t n, bool repair) {
  return run<Evidence>(bestSimdVariant(), A, u, size_t{record::kSize}, columns, theta, evidDist,
                       evidAng, nr, nc, n, repair);
}

double evidenceSumOn(SimdVariant v, const double* A, const double* u, const double* columns,
                     double theta, const double* evidDist, const double* evidAng, unsigned nr,
                     unsigned nc, size_t n, bool repair) {
  return run<Evidence>(v, A, u, size_t{record::kSize}, columns, theta, evidDist, evidAng, nr, nc, n,
                       repair);
}

double pulledBackSum(const double* K, const double* u, size_t N, const double* W, unsigned rows,
                     unsigned cols) {
  return run<PulledBack>(bestSimdVariant(), K, u, N, W, rows, cols);
}

double pulledBackSumOn(SimdVariant v, const double* K, const double* u, size_t N, const double* W,
                       unsigned rows, unsigned cols) {
  return run<PulledBack>(v, K, u, N, W, rows, cols);
}

void addScaled(double* sum, const double* x, double k, size_t n) {
  run<AddScaled>(bestSimdVariant(), sum, x, k, n);
}

void addScaledOn(SimdVariant v, double* sum, const double* x, double k, size_t n) {
  run<AddScaled>(v, sum, x, k, n);
}

void weightedTaps(double* out, const double* const* x, const double* k, size_t taps, size_t n) {
  run<WeightedTaps>(bestSimdVariant(), out, x, k, taps, n);
}

void weightedTapsOn(SimdVariant v, double* out, const double* const* x, const double* k,
                    size_t taps, size_t n) {
  run<WeightedTaps>(v, out, x, k, taps, n);
}

void rescaled(double* out, const double* in, double mean, double scale, size_t n) {
  run<Rescaled>(bestSimdVariant(), out, in, mean, scale, n);
}

void rescaledOn(SimdVariant v, double* out, const double* in, double mean, double scale, size_t n) {
  run<Rescaled>(v, out, in, mean, scale, n);
}

void weightedGram4(double* N, double* rhs, const double* A, const double* w, const char* ok,
                   const double* v, size_t n) {
  run<WeightedGram4>(bestSimdVariant(), N, rhs, A, w, ok, v, n);
}

void weightedGram4On(SimdVariant variant, double* N, double* rhs, const double* A, const double* w,
                     const char* ok, const double* v, size_t n) {
  run<WeightedGram4>(variant, N, rhs, A, w, ok, v, n);
}

void carryNormalised(double* out, const double* M, const double* in, size_t n) {
  run<Carry>(bestSimdVariant(), out, M, in, n);
}

void carryNormalisedOn(SimdVariant v, double* out, const double* M, const double* in, size_t n) {
  run<Carry>(v, out, M, in, n);
}

void normaliseLines(double* lines, size_t n) { run<Normalise>(bestSimdVariant(), lines, n); }

void normaliseLinesOn(SimdVariant v, double* lines, size_t n) { run<Normalise>(v, lines, n); }

void addNormalRows4(double* N, double* g, const double* rows, const double* r, size_t m) {
  run<NormalRows4>(bestSimdVariant(), N, g, rows, r, m);
}

void addNormalRows4On(SimdVariant v, double* N, double* g, const double* rows, const double* r,
                      size_t m) {
  run<NormalRows4>(v, N, g, rows, r, m);
}

void squaredDistances(double* out, const double* l1, const double* l2, size_t n, double cx,
                      double cy, const double* atanTable, const double* tanTable) {
  run<Squared>(bestSimdVariant(), out, static_cast<const double*>(nullptr), l1, l2, n, cx, cy,
               atanTable, tanTable);
}

void squaredDistancesOn(SimdVariant v, double* out, const double* l1, const double* l2, size_t n,
                        double cx, double cy, const double* atanTable, const double* tanTable) {
  run<Squared>(v, out, static_cast<const double*>(nullptr), l1, l2, n, cx, cy, atanTable, tanTable);
}

void squaredDistancesKnown(double* out, const double* known, const double* l1, const double* l2,
                           size_t n, double cx, double cy, const double* atanTable,
                           const double* tanTable) {
  run<Squared>(bestSimdVariant(), out, known, l1, l2, n, cx, cy, atanTable, tanTable);
}

void squaredDistancesKnownOn(SimdVariant v, double* out, const double* known, const double* l1,
                             const double* l2, size_t n, double cx, double cy,
                             const double* atanTable, const double* tanTable) {
  run<Squared>(v, out, known, l1, l2, n, cx, cy, atanTable, tanTable);
}

double tabledAtan(double x, const double* atanTable) { return tableAtan(x, atanTable); }

double interpolatedAtan(double x, const double* atanTable) { return interpAtan(x, atanTable); }

void separatedDistances(double* out, const double* l1, const double* l2, size_t n, double cx,
                        double cy, const double* atanTable, const double* tanTable) {
  run<Separated>(bestSimdVariant(), out, static_cast<const double*>(nullptr), l1, l2, n, cx, cy,
                 atanTable, tanTable);
}

void separatedDistancesOn(SimdVariant v, double* out, const double* l1, const double* l2, size_t n,
                          double cx, double cy, const double* atanTable, const double* tanTable) {
  run<Separated>(v, out, static_cast<const double*>(nullptr), l1, l2, n, cx, cy, atanTable,
                 tanTable);
}

void separatedDistancesKnown(double* out, const double* known, const double* l1, const double* l2,
                             size_t n, double cx, double cy, const double* atanTable,
                             const double* tanTable) {
  run<Separated>(bestSimdVariant(), out, known, l1, l2, n, cx, cy, atanTable, tanTable);
}

void separatedDistancesKnownOn(SimdVariant v, double* out, const double* known, const double* l1,
                               const double* l2, size_t n, double cx, double cy,
                               const double* atanTable, const double* tanTable) {
  run<Separated>(v, out, known, l1, l2, n, cx, cy, atanTable, tanTable);
}

void lineFitJacobian(double* out, const double* L1, const double* L2, size_t n, const double* p,
                     double cx, double cy, double K, double k, const double* tanTable) {
  run<Jacobian>(bestSimdVariant(), out, L1, L2, n, p, cx, cy, K, k, tanTable);
}

void lineFitJacobianOn(SimdVariant v, double* out, const double* L1, const double* L2, size_t n,
                       const double* p, double cx, double cy, double K, double k,
                       const double* tanTable) {
  run<Jacobian>(v, out, L1, L2, n, p, cx, cy, K, k, tanTable);
}

void lineFitNormal(double* N, double* g, const double* L1, const double* L2, const double* r,
                   size_t n, const double* p, double cx, double cy, double K, double k,
                   const double* tanTable) {
  run<Normal>(bestSimdVariant(), N, g, L1, L2, r, n, p, cx, cy, K, k, tanTable);
}

void lineFitNormalOn(SimdVariant v, double* N, double* g, const double* L1, const double* L2,
                     const double* r, size_t n, const double* p, double cx, double cy, double K,
                     double k, const double* tanTable) {
  run<Normal>(v, N, g, L1, L2, r, n, p, cx, cy, K, k, tanTable);
}

}  // namespace tracker::detail
