// Vector kernels and their choice by processor. Each kernel is written once over lanes of doubles
// and compiled for every variant of its platform: SSE2 and AVX2 with fused multiply-adds on
// x86-64 (AVX2 where the processor has it, chosen at run time), NEON on aarch64 (always there),
// and a plain loop everywhere, which is also the only path on other processors. Where an x86-64
// processor has AVX-512, the gradient's kernels run on eight lanes and the others as on AVX2.
#pragma once

#include <cstddef>
#include <vector>

namespace tracker::detail {

enum class SimdVariant { scalar, sse2, avx2, neon, avx512 };

// The variants this build can run on this processor, the plain loop first and the best last.
std::vector<SimdVariant> simdVariants();
// The variant the kernels below run on unless they are given one.
SimdVariant bestSimdVariant();
const char* simdVariantName(SimdVariant v);

// a[i] = atan2(y[i], x[i]) to within one unit in the last place and m[i] = sqrt(x[i]^2 + y[i]^2).
void gradientPolar(double* a, double* m, const double* x, const double* y, size_t n);
// The same on the variant v, which must be one of simdVariants().
void gradientPolarOn(SimdVariant v, double* a, double* m, const double* x, const double* y,
                     size_t n);

// A finite difference along one axis of an image: (image[i + ahead] - image[i - behind]) * factor.
struct Difference {
  size_t ahead, behind;
  double factor;
};

// x[i] and y[i] the differences dx and dy of the image at image + i for i < n, then a and m from
// them as gradientPolar gives them, in one pass.
void gradientRun(double* x, double* y, double* a, double* m, const double* image, size_t n,
                 Difference dx, Difference dy);
void gradientRunOn(SimdVariant v, double* x, double* y, double* a, double* m, const double* image,
                   size_t n, Difference dx, Difference dy);

// The evidence sum of the estimator's score: for the line-correspondence records i = 0 ... n - 1
// (lineRecord.h), the point carried by A onto the nearest pixel j of the
// nr x nc images (clamped to them), and agreement(direction[i] + theta - evidAng[j]) times
// evidDist[j] added in record order, the agreement being |cos| with repair and cos / 2 + 1/2
// without, direction[i] = atan2(b, a) of the record's first line. `columns`, when not null, holds
// 4n doubles worked out once for many sums: the directions, then the points' x, y and w, each in
// record order. Only the cosine is vectorised, to within two units in the last place, so the sum
// stays within 1e-12 relative of the plain loop's.
double evidenceSum(const double* A, const double* u, const double* columns, double theta,
                   const double* evidDist, const double* evidAng, unsigned nr, unsigned nc,
                   size_t n, bool repair);
double evidenceSumOn(SimdVariant v, const double* A, const double* u, const double* columns,
                     double theta, const double* evidDist, const double* evidAng, unsigned nr,
                     unsigned nc, size_t n, bool repair);

// The weight sum of the polish's cost: the N points (x, y) of u, pulled back through the matrix
// K (column-major 3 x 3), read the rows x cols field W at the nearest pixel (halves up, clamped
// to the field), summed in point order. The same sum, to the bit, on every variant.
double pulledBackSum(const double* K, const double* u, size_t N, const double* W, unsigned rows,
                     unsigned cols);
double pulledBackSumOn(SimdVariant v, const double* K, const double* u, size_t N, const double* W,
                       unsigned rows, unsigned cols);

// sum[t] = sum[t] + k * x[t] for t < n, the product rounded before the sum: the same values, to
// the bit, on every variant.
void addScaled(double* sum, const double* x, double k, size_t n);
void addScaledOn(SimdVariant v, double* sum, const double* x, double k, size_t n);

// out[t] = k[0] x[0][t] + k[1] x[1][t] + ... over the taps, added in tap order from zero, each
// product rounded before its sum, for t < n: what taps calls of addScaled on a zeroed out give,
// in one pass. The same values, to the bit, on every variant. out may not overlap any x[j].
void weightedTaps(double* out, const double* const* x, const double* k, size_t taps, size_t n);
void weightedTapsOn(SimdVariant v, double* out, const double* const* x, const double* k,
                    size_t taps, size_t n);

// out[i] = (in[i] - mean) * scale + 0.5 for i < n, each operation rounded: the same values, to
// the bit, on every variant.
void rescaled(double* out, const double* in, double mean, double scale, size_t n);
void rescaledOn(SimdVariant v, double* out, const double* in, double mean, double scale, size_t n);

// N = sum of (a w[l]) a' and rhs = sum of (a w[l]) v over the samples l < n flagged ok[l], a the
// four doubles of sample l in A and v one value per flagged sample, added up in sample order from
// zero, every product rounded before its sum: N (4 x 4, column-major) and rhs the same, to the
// bit, on every variant.
void weightedGram4(double* N, double* rhs, const double* A, const double* w, const char* ok,
                   const double* v, size_t n);
void weightedGram4On(SimdVariant variant, double* N, double* rhs, const double* A, const double* w,
                     const char* ok, const double* v, size_t n);

// out[k] = M' in[k] for the n lines in (three doubles each, M column-major 3 x 3, each entry the
// sum of its three products from the first), then normalised as normaliseLines does: the same
// values, to the bit, on every variant. out may not overlap in.
void carryNormalised(double* out, const double* M, const double* in, size_t n);
void carryNormalisedOn(SimdVariant v, double* out, const double* M, const double* in, size_t n);

// Each of the n lines (a, b, c), three doubles apart, divided by sqrt(a^2 + b^2): the same
// values, to the bit, on every variant.
void normaliseLines(double* lines, size_t n);
void normaliseLinesOn(SimdVariant v, double* lines, size_t n);

// N = N + a a' and g = g + a (-r[l]) for the m rows a (four doubles each, one after another) in
// row order, every product rounded before its sum, N row-major 4 x 4: the same values, to the
// bit, on every variant.
void addNormalRows4(double* N, double* g, const double* rows, const double* r, size_t m);
void addNormalRows4On(SimdVariant v, double* N, double* g, const double* rows, const double* r,
                      size_t m);

// The estimator's squared distances of the n line pairs l1[i], l2[i] (three doubles each) with
// the window centre (cx, cy), as geometry.h's lineDistSq gives them from the arc tangent table
// (10991 entries) and the tangent table (1572), into out[i]. The same values, to the bit, on
// every variant.
void squaredDistances(double* out, const double* l1, const double* l2, size_t n, double cx,
                      double cy, const double* atanTable, const double* tanTable);
void squaredDistancesOn(SimdVariant v, double* out, const double* l1, const double* l2, size_t n,
                        double cx, double cy, const double* atanTable, const double* tanTable);
// The same with the table arc tangent of each l1 line given, known[i] =
// tabledAtan(l1[3i + 1] / l1[3i]), for lines whose distances are taken many times: the same
// values, to the bit.
void squaredDistancesKnown(double* out, const double* known, const double* l1, const double* l2,
                           size_t n, double cx, double cy, const double* atanTable,
                           const double* tanTable);
void squaredDistancesKnownOn(SimdVariant v, double* out, const double* known, const double* l1,
                             const double* l2, size_t n, double cx, double cy,
                             const double* atanTable, const double* tanTable);
// The arc tangent of x read in the segmented table at the grid argument below |x|, as the
// estimator's squared distances read it.
double tabledAtan(double x, const double* atanTable);

// The arc tangent of x interpolated in the segmented table (geometry's ATAN_TABLE), as the line
// fit's distances read it one value at a time.
double interpolatedAtan(double x, const double* atanTable);

// The line fit's distances of the n line pairs l1[i], l2[i] (three doubles each) with the window
// centre (cx, cy), as geometry.h's lineDistSeparated gives them from the arc tangent table (10991
// entries) and the tangent table (1572): out[4i] the angle term, out[4i + 2] the position term,
// nothing else written. The same values, to the bit, on every variant.
void separatedDistances(double* out, const double* l1, const double* l2, size_t n, double cx,
                        double cy, const double* atanTable, const double* tanTable);
void separatedDistancesOn(SimdVariant v, double* out, const double* l1, const double* l2, size_t n,
                          double cx, double cy, const double* atanTable, const double* tanTable);
// The same with the interpolated arc tangent of each l1 line given, known[i] =
// interpolatedAtan(l1[3i + 1] / l1[3i]), for lines whose distances are taken many times: the
// same values, to the bit.
void separatedDistancesKnown(double* out, const double* known, const double* l1, const double* l2,
                             size_t n, double cx, double cy, const double* atanTable,
                             const double* tanTable);
void separatedDistancesKnownOn(SimdVariant v, double* out, const double* known, const double* l1,
                               const double* l2, size_t n, double cx, double cy,
                               const double* atanTable, const double* tanTable);

// The Jacobian of the line fit's residuals for the n correspondences whose first and second lines
// are L1 and L2 (three doubles each), at p = (s, r, tx, ty) with K = s^2 + r^2, k = sqrt(K) and
// the window centre (cx, cy): 16 doubles per correspondence, its four rows one after another,
// entries that are not finite set to 0. The tangents of half angles are interpolated in tanTable
// (1572 entries, tan(0.001 i)) as geometry.h's lutInterpTan does. The same values, to the bit, on
// every variant.
void lineFitJacobian(double* out, const double* L1, const double* L2, size_t n, const double* p,
                     double cx, double cy, double K, double k, const double* tanTable);
void lineFitJacobianOn(SimdVariant v, double* out, const double* L1, const double* L2, size_t n,
                       const double* p, double cx, double cy, double K, double k,
                       const double* tanTable);

// The normal equations of the line fit's Gauss-Newton step from the Jacobian lineFitJacobian
// gives for the same arguments and the residuals r (4n, in the Jacobian's row order): N = J'J
// (4 x 4 row-major, the whole square) and g = -J'r, summed as addNormalRows4 sums the rows of
// lineFitJacobian (in row order), without all the rows being stored. The plain loop gives those
// values to the bit; the vector variants take the half angles from a vectorised arc tangent (a
// few units in the last place from the library's arc cosine), so N and g are within rounding of
// them.
void lineFitNormal(double* N, double* g, const double* L1, const double* L2, const double* r,
                   size_t n, const double* p, double cx, double cy, double K, double k,
                   const double* tanTable);
void lineFitNormalOn(SimdVariant v, double* N, double* g, const double* L1, const double* L2,
                     const double* r, size_t n, const double* p, double cx, double cy, double K,
                     double k, const double* tanTable);

}  // namespace tracker::detail
