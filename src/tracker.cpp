// The tracking loop of examples/trackSequence.m, step for step, over the library functions the
// Octave modules call. Inside, everything is kept as the Octave loop keeps it: planes column-major,
// positions 1-based, maps 3x3 column-major; the public interface converts at its edge. Where the
// loop leans on an Octave built-in (unique, sort, max, median, conv2, the matrix products,
// inverses and solves of the reference BLAS and LAPACK Octave links), the same operations are done
// in the same order, so that both loops take the same decisions on the same frames.
#include "tracker/tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "algebra.h"
#include "corrs.h"
#include "geometry.h"
#include "random.h"
#include "ransac.h"
#include "simd.h"

namespace tracker {

namespace {

using Mat = std::array<double, 9>;  // column-major, as Octave and the library store it
using Win = std::array<double, 8>;  // x1, y1, ..., x4, y4, 1-based

constexpr Mat kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kPi = 3.141592653589793;  // Octave's pi

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Octave's max and min of two values pass over a value that is not a number.
double omax(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }
double omin(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }

// Dense linear algebra as the reference BLAS and LAPACK do it (column-major, n <= 4).

// A * B: each element summed over k in order, from zero.
Mat mul(const Mat& A, const Mat& B) {
  Mat C{};
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) C[i + 3 * j] += B[k + 3 * j] * A[i + 3 * k];
  return C;
}

// Octave's test for an upper triangle: zeros below the diagonal, none on it.
bool upperTriangular(const Mat& A) {
  return A[1] == 0 && A[2] == 0 && A[5] == 0 && A[0] != 0 && A[4] != 0 && A[8] != 0;
}

// LU with partial pivoting in place (dgetrf2): the first largest pivot, columns scaled by the
// reciprocal of the pivot.
void luFactor(double* a, int n, int* piv) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i + n * k]) > std::fabs(a[p + n * k])) p = i;
    piv[k] = p;
    if (a[p + n * k] != 0) {
      if (p != k)
        for (int j = 0; j < n; ++j) std::swap(a[k + n * j], a[p + n * j]);
      const double pivot = a[k + n * k];
      if (std::fabs(pivot) >= std::numeric_limits<double>::min()) {
        const double r = 1 / pivot;
        for (int i = k + 1; i < n; ++i) a[i + n * k] = r * a[i + n * k];
      } else {
        for (int i = k + 1; i < n; ++i) a[i + n * k] = a[i + n * k] / pivot;
      }
    }
    for (int j = k + 1; j < n; ++j) {
      const double t = -a[k + n * j];
      for (int i = k + 1; i < n; ++i) a[i + n * j] = a[i + n * j] + t * a[i + n * k];
    }
  }
}

// Solves A x = b with the factors of luFactor (dgetrs 'N').
void luSolve(const double* a, const int* piv, int n, double* b) {
  for (int k = 0; k < n; ++k) std::swap(b[k], b[piv[k]]);
  for (int k = 0; k < n; ++k)
    if (b[k] != 0)
      for (int i = k + 1; i < n; ++i) b[i] = b[i] - b[k] * a[i + n * k];
  for (int k = n - 1; k >= 0; --k)
    if (b[k] != 0) {
      b[k] = b[k] / a[k + n * k];
      for (int i = 0; i < k; ++i) b[i] = b[i] - b[k] * a[i + n * k];
    }
}

// The inverse of an upper triangle in place (dtrti2).
void invertUpper(double* a, int n) {
  for (int j = 0; j < n; ++j) {
    a[j + n * j] = 1 / a[j + n * j];
    const double ajj = -a[j + n * j];
    // x = U(0:j, 0:j) x for the column above the diagonal (dtrmv), then scaled.
    double* x = a + n * j;
    for (int c = 0; c < j; ++c)
      if (x[c] != 0) {
        const double t = x[c];
        for (int i = 0; i < c; ++i) x[i] = x[i] + t * a[i + n * c];
        x[c] = x[c] * a[c + n * c];
      }
    for (int i = 0; i < j; ++i) x[i] = ajj * x[i];
  }
}

// Octave's inv: a triangle inverted as one, any other matrix by LU (dgetrf, dgetri).
Mat inverse(Mat A) {
  if (upperTriangular(A)) {
    invertUpper(A.data(), 3);
    return A;
  }
  int piv[3];
  luFactor(A.data(), 3, piv);
  invertUpper(A.data(), 3);
  // inv(A) inv(L) = inv(U), column by column from the last (dgetri).
  for (int j = 1; j >= 0; --j) {
    double work[3];
    for (int i = j + 1; i < 3; ++i) {
      work[i] = A[i + 3 * j];
      A[i + 3 * j] = 0;
    }
    for (int c = j + 1; c < 3; ++c) {
      const double t = -work[c];
      for (int i = 0; i < 3; ++i) A[i + 3 * j] = A[i + 3 * j] + t * A[i + 3 * c];
    }
  }
  for (int j = 1; j >= 0; --j)
    if (piv[j] != j)
      for (int i = 0; i < 3; ++i) std::swap(A[i + 3 * j], A[i + 3 * piv[j]]);
  return A;
}

// X / M, which Octave solves as M' Y = X': by a triangle's own transposed solve, or by LU of M'.
Mat divide(const Mat& X, const Mat& M) {
  Mat out;
  const bool upper = upperTriangular(M);
  Mat Mt;
  int piv[3];
  if (!upper) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) Mt[r + 3 * c] = M[c + 3 * r];
    luFactor(Mt.data(), 3, piv);
  }
  for (int r = 0; r < 3; ++r) {
    double b[3] = {X[r], X[r + 3], X[r + 6]};
    if (upper) {
      for (int i = 0; i < 3; ++i) {
        double t = b[i];
        for (int k = 0; k < i; ++k) t = t - M[k + 3 * i] * b[k];
        b[i] = t / M[i + 3 * i];
      }
    } else {
      luSolve(Mt.data(), piv, 3, b);
    }
    for (int c = 0; c < 3; ++c) out[r + 3 * c] = b[c];
  }
  return out;
}

// The reciprocal condition number in the 1-norm of a 4x4 matrix (what Octave's rcond estimates).
double rcond4(const double* N) {
  double lu[16];
  int piv[4];
  std::memcpy(lu, N, sizeof lu);
  luFactor(lu, 4, piv);
  double norm = 0, normInv = 0;
  for (int j = 0; j < 4; ++j) {
    double col = 0, colInv = 0;
    double e[4] = {0, 0, 0, 0};
    e[j] = 1;
    for (int i = 0; i < 4; ++i) {
      if (lu[i + 4 * i] == 0) return 0;
      col += std::fabs(N[i + 4 * j]);
    }
    luSolve(lu, piv, 4, e);
    for (int i = 0; i < 4; ++i) colInv += std::fabs(e[i]);
    norm = std::max(norm, col);
    normInv = std::max(normInv, colInv);
  }
  return norm == 0 ? 0 : 1 / (norm * normInv);
}

// p = (M [p; 1])(1:2) ./ (M [p; 1])(3), for n points (x, y) in place.
void apply(const Mat& M, double* p, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const double x = p[2 * k], y = p[2 * k + 1];
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = 0 + x * M[i] + y * M[i + 3] + 1 * M[i + 6];
    p[2 * k] = q[0] / q[2];
    p[2 * k + 1] = q[1] / q[2];
  }
}

Win applyWin(const Mat& M, Win w) {
  apply(M, w.data(), 4);
  return w;
}

// sqrt(abs(det(M(1:2, 1:2)))) with the determinant as Octave forms it: the product of the
// diagonal for a triangular matrix, else of LU with partial pivoting.
double scaleOf(const Mat& M) {
  const double a = M[0], b = M[1], c = M[3], d = M[4];
  double det;
  if (b == 0 || c == 0) {
    det = a * d;
  } else {
    const bool swap = std::fabs(b) > std::fabs(a);
    const double pivot = swap ? b : a, other = swap ? a : b;
    const double u12 = swap ? d : c, below = swap ? c : d;
    double l = other;
    if (pivot != 0)
      l = std::fabs(pivot) >= std::numeric_limits<double>::min() ? (1 / pivot) * other
                                                                 : other / pivot;
    det = (swap ? -pivot : pivot) * (below + (-u12) * l);
  }
  return std::sqrt(std::fabs(det));
}

// examples/inWindow.m for one point: in the convex window or on its border.
bool inWindow(double x, double y, const Win& w) {
  bool nonNegative = true, nonPositive = true;
  for (int e = 0; e < 4; ++e) {
    const int f = (e + 1) % 4;
    const double ax = w[2 * e], ay = w[2 * e + 1], bx = w[2 * f], by = w[2 * f + 1];
    const double side = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    nonNegative = nonNegative && side >= 0;
    nonPositive = nonPositive && side <= 0;
  }
  return nonNegative || nonPositive;
}

// Octave's median: the middle value, or the mean of the two middle values; not a number for an
// empty set (where Octave stops with an error).
double median(std::vector<double>& v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  for (double x : v)
    if (std::isnan(x)) return x;
  const size_t n = v.size(), k = (n + 1) / 2 - 1;
  std::nth_element(v.begin(), v.begin() + k, v.end());
  if (n % 2) return v[k];
  const double next = *std::min_element(v.begin() + k + 1, v.end());
  return (v[k] + next) / 2;
}

// The order of a stable descending sort, values that are not a number first (Octave's sort).
void sortDescending(std::vector<size_t>& order, const std::vector<double>& values) {
  order.resize(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const double x = values[a], y = values[b];
    if (std::isnan(x)) return !std::isnan(y);
    return x > y;
  });
}

// The smallest and largest x (a = 0) or y (a = 1) of a window.
void bounds(const Win& w, int a, double& lo, double& hi) {
  lo = hi = w[a];
  for (int i = 1; i < 4; ++i) {
    lo = omin(lo, w[2 * i + a]);
    hi = omax(hi, w[2 * i + a]);
  }
}

// The mean of a window's corners, as Octave's sum(win, 2) / 4 adds them up.
std::array<double, 2> centreOf(const Win& w) {
  return {(((w[0] + w[2]) + w[4]) + w[6]) / 4, (((w[1] + w[3]) + w[5]) + w[7]) / 4};
}

// The sum of values, in order.
double sum(const std::vector<double>& v) {
  double t = 0;
  for (double x : v) t += x;
  return t;
}

// The four planes of a gradient, rows x cols, column-major, zero wherever the last gradient did
// not write (as slopeField's planes are).
struct Planes {
  std::vector<double> x, y, a, m;
  unsigned written[4] = {0, 0, 0, 0};  // limits of the last gradient; none while xMin is 0
  Gradient record() { return {x.data(), y.data(), a.data(), m.data()}; }
};

// The mean gradient magnitude over the window's box for the spread of its grey levels (all): what
// blur lowers and changes of gain do not; and the mean size of the gradient's component along x,
// the diagonal, y and the other diagonal for that spread (along): a blur along one direction
// weakens the component along it much more.
struct Sharpness {
  double all = 0;
  double along[4] = {0, 0, 0, 0};
};

}  // namespace

namespace detail {

// The key frame's grey levels in the window (examples/denseTemplate.m), sample by sample.
struct DenseTemplate {
  std::vector<double> X;  // x, y (1-based)
  std::vector<double> G;  // grey level (zero mean, unit spread), 1, x and y about the centre / 100
  std::vector<double> J;  // derivatives in the similarity's a, b, tx, ty
  Mat Tc = kIdentity;     // the shift to the window's centre
  double radius = 0;      // the farthest sample from it
};

struct State {
  int rows = 0, cols = 0;
  long frame = 0;                          // 1-based index of the last frame
  std::vector<double> raw, image;          // the new frame as given and smoothed, column-major
  std::vector<double> imageOld;            // the last frame smoothed
  Planes gr, grNew, keyGr;                 // gradients of the last, the new and the key frame
  DenseTemplate tpl;                       // the key frame's grey levels in the window
  DenseTemplate flatTpl;                   // the same with their smooth part taken out
  std::vector<double> looksOld, looksNew;  // the last and the new frame as the search sees them
  // Every point carries its line in the last frame (pl) and the same edge's line in the key
  // frame (kl).
  std::vector<double> pts, pl, kl;
  size_t held = 0;            // points held after the last seeding
  Win keyWin{};               // the window in the key frame (the first)
  Mat toKey = kIdentity;      // the points' frame to the key frame
  Mat lastToKey = kIdentity;  // the last frame returned to the key frame
  Mat step = kIdentity;       // the last motion between two frames
  int gap = 0;                // blurred frames since the frame the points are followed from
  Sharpness sharp;            // the sharpness of that frame
  Win win{};                  // the window in that frame
  // The residuals' spread of the last refinement on grey levels taken: how well they matched.
  double spread = std::numeric_limits<double>::infinity();
  // The same for the grey levels with their smooth part taken out, not a number until measured.
  double flatSpread = std::numeric_limits<double>::quiet_NaN();

  // Scratch kept between frames so that a frame allocates little.
  std::vector<unsigned char> mark;
  std::vector<double> values, evid, part, soft, flat;
  std::vector<unsigned> corresp, pixels;
  std::vector<size_t> order;
};

}  // namespace detail

namespace {

using detail::DenseTemplate;
using detail::State;

// Whether the pixel (x, y), 1-based, lies in the frame.
bool inFrame(const State& s, double x, double y) {
  return x >= 1 && x <= s.cols && y >= 1 && y <= s.rows;
}

// Validates a frame and copies it as trackSequence's toGrey would have it, column-major.
void readImage(std::vector<double>& out, const Image& im) {
  if (!im.data) refuse("the image has no data");
  if (im.rows < 2 || im.cols < 2)
    refuse("the image must be at least 2x2 pixels (it is " + std::to_string(im.rows) + "x" +
           std::to_string(im.cols) + ")");
  const size_t pixel = im.type == PixelType::U8 ? 1 : sizeof(double);
  const size_t rows = im.rows, cols = im.cols;
  const size_t stride = im.stride ? im.stride : cols * pixel;
  if (stride < cols * pixel)
    refuse("the image's row stride (" + std::to_string(stride) + " bytes) is shorter than a row (" +
           std::to_string(cols * pixel) + " bytes)");
  out.resize(rows * cols);
  const auto* base = static_cast<const unsigned char*>(im.data);
  if (im.type == PixelType::U8) {
    static const std::array<double, 256> grey = [] {
      std::array<double, 256> g{};
      for (int v = 0; v < 256; ++v) g[v] = v / 255.0;
      return g;
    }();
    // In blocks of rows, so that the columns written stay in the cache.
    for (size_t r0 = 0; r0 < rows; r0 += 16)
      for (size_t c = 0; c < cols; ++c)
        for (size_t r = r0; r < std::min(rows, r0 + 16); ++r)
          out[r + c * rows] = grey[base[r * stride + c]];
    return;
  }
  double top = -std::numeric_limits<double>::infinity();
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      double v;  // copied bytewise: the caller's rows need not be aligned
      std::memcpy(&v, base + r * stride + c * sizeof v, sizeof v);
      if (!std::isfinite(v))
        refuse("the image holds a value that is not finite at row " + std::to_string(r) +
               ", column " + std::to_string(c));
      out[r + c * rows] = v;
      top = std::max(top, v);
    }
  }
  if (top > 1)
    for (double& v : out) v /= 255.0;
}

// Octave's conv2(g, g, I, 'same') ./ conv2(g, g, ones(size(I)), 'same') over the columns and rows
// `bounds` of the column-major I, written into out for the pixels of `region` (1-based inclusive
// ranges {x0, x1, y0, y1}, region within bounds): the kernel g' g of 2 half + 1 taps a side added
// up as conv2 does, over the image's columns, then the kernel's rows, the taps outside bounds
// left out and the rest rescaled to sum to one.
template <size_t half>
void blurRegion(std::vector<double>& out, const std::vector<double>& I, size_t rows,
                const double* g, const size_t region[4], const size_t bounds[4]) {
  constexpr size_t taps = 2 * half + 1;
  const auto general = [&](size_t y, size_t c) {
    double sum = 0, weight = 0;
    for (size_t k = std::max(c, bounds[0] + half) - half; k <= std::min(c + half, bounds[1]); ++k) {
      const size_t j = c + half - k;  // the kernel's column
      for (size_t i = 0; i < taps; ++i) {
        // the row y + half - i must be inside
        if (y + half < i + bounds[2] || y + half - i > bounds[3]) continue;
        const double kij = g[i] * g[j];
        sum = sum + kij * I[(y + half - i - 1) + (k - 1) * rows];
        weight = weight + kij * 1.0;
      }
    }
    return sum / weight;
  };
  // Where all taps are inside, their weights sum to exactly 1 (the kernels here are sums of
  // powers of two): the same sums, tap by tap over the whole run of such rows in a column.
  double K[taps][taps];
  for (size_t i = 0; i < taps; ++i)
    for (size_t j = 0; j < taps; ++j) K[i][j] = g[i] * g[j];
  const size_t y0 = std::max(region[2], bounds[2] + half);
  const size_t y1 = bounds[3] >= half ? std::min(region[3], bounds[3] - half) : 0;
  std::vector<double> sum(y0 <= y1 ? y1 - y0 + 1 : 0);
  for (size_t c = region[0]; c <= region[1]; ++c) {
    const bool inner = c >= bounds[0] + half && c + half <= bounds[1] && y0 <= y1;
    for (size_t y = region[2]; y <= region[3]; ++y)
      if (!inner || y < y0 || y > y1) out[(y - 1) + (c - 1) * rows] = general(y, c);
    if (!inner) continue;
    std::fill(sum.begin(), sum.end(), 0.0);
    for (size_t k = 0; k < taps; ++k)  // the image's column c - half + k
      for (size_t i = 0; i < taps; ++i) {
        const double kij = K[i][taps - 1 - k];
        addScaled(sum.data(), &I[(y0 + half - i - 1) + (c - half + k - 1) * rows], kij, sum.size());
      }
    std::copy(sum.begin(), sum.end(), out.begin() + (y0 - 1) + (c - 1) * rows);
  }
}

// The frame under a light blur, [1 6 1] / 8 along x and y (trackSequence's smoothed).
void smooth(std::vector<double>& out, const std::vector<double>& I, size_t rows, size_t cols) {
  static const double g[3] = {0.125, 0.75, 0.125};
  out.resize(I.size());
  const size_t frame[4] = {1, cols, 1, rows};
  blurRegion<1>(out, I, rows, g, frame, frame);
}

// examples/trackSequence.m's boxOf: the pixel range [x0, x1] x [y0, y1] of a window's bounds
// widened by margin, rounded and clamped to the image (at least one pixel each way, also for a
// window that has left the image).
void windowRange(const State& s, const Win& w, size_t range[4], double margin = 0) {
  for (int a = 0; a < 2; ++a) {
    double lo, hi;
    bounds(w, a, lo, hi);
    const double size = a == 0 ? s.cols : s.rows;
    range[2 * a] = static_cast<size_t>(omin(omax(std::round(lo - margin), 1), size));
    range[2 * a + 1] = static_cast<size_t>(omin(omax(std::round(hi + margin), 1), size));
  }
}

// slopeField over the window's box and a margin only: the searches, the lines and the estimate
// read nothing farther out, even after a large step. The planes are zero elsewhere.
void gradientNear(const State& s, Planes& gr, const std::vector<double>& image, const Win& w) {
  const int rows = s.rows, cols = s.cols;
  const size_t M = rows, N = cols;
  if (gr.m.size() != M * N) {
    for (auto* p : {&gr.x, &gr.y, &gr.a, &gr.m}) p->assign(M * N, 0.0);
  } else if (gr.written[0]) {
    // Clear what the last gradient wrote: its rectangle and the border strips it touched.
    const unsigned* l = gr.written;
    const auto clear = [&](size_t x0, size_t x1, size_t y0, size_t y1) {
      for (auto* p : {&gr.x, &gr.y, &gr.a, &gr.m})
        for (size_t c = x0; c <= x1; ++c)
          std::fill(p->begin() + (c - 1) * M + (y0 - 1), p->begin() + (c - 1) * M + y1, 0.0);
    };
    clear(l[0], l[2], l[1], l[3]);
    if (l[0] == 1) clear(1, 1, 1, M);
    if (l[2] == N) clear(N, N, 1, M);
    if (l[1] == 1) clear(1, N, 1, 1);
    if (l[3] == M) clear(1, N, M, M);
  }
  size_t r[4];
  windowRange(s, w, r, 24);
  unsigned* l = gr.written;
  l[0] = static_cast<unsigned>(r[0]);
  l[1] = static_cast<unsigned>(r[2]);
  l[2] = static_cast<unsigned>(r[1]);
  l[3] = static_cast<unsigned>(r[3]);
  getGradient(gr.record(), image.data(), rows, cols, l);
}

// Edge evidence in [0, 1]: the gradient magnitude, saturating at evidScale; 0 outside the
// rectangle the gradient's magnitude was written in.
void evidence(std::vector<double>& E, const Planes& gr, const Options& o, size_t rows) {
  E.assign(gr.m.size(), 0.0);
  const unsigned* l = gr.written;
  for (size_t c = l[0]; c <= l[2]; ++c)
    for (size_t r = l[1]; r <= l[3]; ++r) {
      const size_t i = (r - 1) + (c - 1) * rows;
      E[i] = std::min(gr.m[i] / o.evidScale, 1.0);
    }
}

// The mean and the spread (n - 1) of values, as Octave's mean and std.
void meanAndSpread(const std::vector<double>& v, double& mean, double& sd) {
  mean = sum(v) / v.size();
  double sq = 0;
  for (double x : v) sq += (x - mean) * (x - mean);
  sd = v.size() == 1 ? 0 : std::sqrt(sq / (v.size() - 1));
}

// The grey levels of I over the box r (columns, then rows, 1-based inclusive), column by column.
void boxValues(std::vector<double>& out, const std::vector<double>& I, size_t rows,
               const size_t r[4]) {
  out.clear();
  out.reserve((r[1] - r[0] + 1) * (r[3] - r[2] + 1));
  for (size_t x = r[0]; x <= r[1]; ++x) {
    const double* column = &I[(x - 1) * rows];
    out.insert(out.end(), column + (r[2] - 1), column + r[3]);
  }
}

// The frame as the guided search compares appearance, with the grey levels of the window brought
// to a fixed mean and spread, so that changes of gain and brightness do not count.
void looks(State& s, std::vector<double>& out, const std::vector<double>& I, const Win& w) {
  size_t r[4];
  windowRange(s, w, r);
  boxValues(s.values, I, s.rows, r);
  double mean = 0, sd = 0;
  meanAndSpread(s.values, mean, sd);
  const double f = 0.25 / std::max(sd, 1e-3);
  out.resize(I.size());
  for (size_t i = 0; i < I.size(); ++i) out[i] = (I[i] - mean) * f + 0.5;
}

// The noise of the frame around the window, from the median absolute response to a
// second-difference kernel, which edges and texture affect much less than the gradient.
double noiseLevel(State& s, const std::vector<double>& I, const Win& w) {
  static const double K[9] = {1, -2, 1, -2, 4, -2, 1, -2, 1};
  size_t r[4];
  windowRange(s, w, r);
  s.values.clear();
  // conv2(patch, K, 'valid'), each output summed over the kernel's columns, then rows, as
  // Octave's inner convolution adds them.
  if (r[0] + 2 <= r[1] && r[2] + 2 <= r[3]) s.values.reserve((r[1] - r[0] - 1) * (r[3] - r[2] - 1));
  for (size_t x = r[0]; x + 2 <= r[1]; ++x) {
    // The columns x + 1, x and x - 1 of the kernel's taps, from the row y + 1 down.
    const double* c[3] = {&I[(x + 1) * s.rows], &I[x * s.rows], &I[(x - 1) * s.rows]};
    for (size_t y = r[2]; y + 2 <= r[3]; ++y) {
      double sum = 0;
      for (size_t j = 0; j < 3; ++j) {
        sum = sum + K[3 * j] * c[j][y + 1];
        sum = sum + K[1 + 3 * j] * c[j][y];
        sum = sum + K[2 + 3 * j] * c[j][y - 1];
      }
      s.values.push_back(std::fabs(sum));
    }
  }
  if (s.values.empty()) return 0;        // a window outside the frame, or a sliver of it
  return 1.4826 / 6 * median(s.values);  // the kernel's response to noise has 6 times its sd
}

// Strong-gradient pixels inside the window, at most one per grid cell (examples/seedPoints.m);
// appended to seeds as (x, y) pairs.
void seedPoints(State& s, std::vector<double>& seeds, const std::vector<double>& mag, const Win& w,
                const std::vector<double>& existing, double spacing, double minMag, double margin) {
  double mn[2], mx[2];
  bounds(w, 0, mn[0], mx[0]);
  bounds(w, 1, mn[1], mx[1]);
  // The margin is rounded inwards, so that the grid stays on whole pixels for any prefLen.
  const double x0 = omax(std::ceil(1 + margin), std::floor(mn[0]));
  const double x1 = omin(std::floor(s.cols - margin), std::ceil(mx[0]));
  const double y0 = omax(std::ceil(1 + margin), std::floor(mn[1]));
  const double y1 = omin(std::floor(s.rows - margin), std::ceil(mx[1]));
  if (!(x0 <= x1 && y0 <= y1)) return;

  // The strongest pixel of each cell, the first in column order among equals; cells in column
  // order.
  const size_t ncx = static_cast<size_t>(std::floor((x1 - x0) / spacing)) + 1;
  const size_t ncy = static_cast<size_t>(std::floor((y1 - y0) / spacing)) + 1;
  std::vector<double>& best = s.values;
  best.assign(ncx * ncy, 0);
  std::vector<std::array<double, 2>> pixel(ncx * ncy);
  // The cell row of every y, formed once rather than per pixel.
  std::vector<size_t> cellRow;
  for (double y = y0; y <= y1; ++y)
    cellRow.push_back(static_cast<size_t>(std::floor((y - y0) / spacing)));
  for (double x = x0; x <= x1; ++x) {
    const size_t column = ncy * static_cast<size_t>(std::floor((x - x0) / spacing));
    size_t j = 0;
    for (double y = y0; y <= y1; ++y, ++j) {
      const double v = mag[static_cast<size_t>(y - 1) + static_cast<size_t>(x - 1) * s.rows];
      if (!(v >= minMag)) continue;
      const size_t c = cellRow[j] + column;
      if (v > best[c] && inWindow(x, y, w)) {
        best[c] = v;
        pixel[c] = {x, y};
      }
    }
  }
  // Cells that hold a point already get no seed.
  for (size_t k = 0; k < existing.size() / 2; ++k) {
    const double cx = std::floor((existing[2 * k] - x0) / spacing);
    const double cy = std::floor((existing[2 * k + 1] - y0) / spacing);
    if (cx >= 0 && cx < ncx && cy >= 0 && cy < ncy)
      best[static_cast<size_t>(cy) + ncy * static_cast<size_t>(cx)] = 0;
  }
  for (size_t c = 0; c < ncx * ncy; ++c)
    if (best[c] > 0) seeds.insert(seeds.end(), {pixel[c][0], pixel[c][1]});
}

// The local lines at the pixels (x, y), as borderSegments gives them on the part of the frame
// around the points (a line depends on the 3x3 neighbourhood of its pixel alone), moved back to
// frame coordinates.
void linesAt(State& s, std::vector<double>& lines, const std::vector<double>& pts, Planes& gr) {
  const size_t n = pts.size() / 2;
  lines.resize(3 * n);
  if (!n) return;
  double lo[2] = {pts[0], pts[1]}, hi[2] = {pts[0], pts[1]};
  for (size_t k = 1; k < n; ++k)
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], pts[2 * k + a]);
      hi[a] = std::max(hi[a], pts[2 * k + a]);
    }
  const double x0 = std::max(lo[0] - 2, 1.0), x1 = std::min(hi[0] + 2, double(s.cols));
  const double y0 = std::max(lo[1] - 2, 1.0), y1 = std::min(hi[1] + 2, double(s.rows));
  const size_t h = static_cast<size_t>(y1 - y0 + 1), wd = static_cast<size_t>(x1 - x0 + 1);
  const size_t c0 = static_cast<size_t>(x0) - 1, r0 = static_cast<size_t>(y0) - 1;
  s.part.resize(3 * h * wd);
  double* planes[3] = {s.part.data(), s.part.data() + h * wd, s.part.data() + 2 * h * wd};
  const std::vector<double>* from[3] = {&gr.x, &gr.y, &gr.a};
  for (int p = 0; p < 3; ++p)
    for (size_t c = 0; c < wd; ++c)
      std::copy_n(from[p]->begin() + (c0 + c) * s.rows + r0, h, planes[p] + c * h);
  s.pixels.resize(2 * n);
  for (size_t k = 0; k < n; ++k) {
    s.pixels[2 * k] = static_cast<unsigned>(pts[2 * k] - x0 + 1);
    s.pixels[2 * k + 1] = static_cast<unsigned>(pts[2 * k + 1] - y0 + 1);
  }
  getLines(lines.data(), s.pixels.data(), Gradient{planes[0], planes[1], planes[2], nullptr},
           static_cast<unsigned>(h), static_cast<unsigned>(wd), static_cast<unsigned>(n));
  for (size_t k = 0; k < n; ++k) {
    double* l = &lines[3 * k];
    l[2] = l[2] - l[0] * (x0 - 1) - l[1] * (y0 - 1);
  }
}

// examples/edgePeak.m: each point and its line l moved onto the middle of its edge, the centroid
// of the gradient along the normal (its negative part cut off) over the point and the two whole
// pixels on either side along the axis nearest the normal, scaled onto the normal; q (when asked
// for) gets the points there.
void subPixel(const State& s, std::vector<double>& l, const std::vector<double>& p,
              const Planes& gr, std::vector<double>* q) {
  const size_t n = p.size() / 2, rows = s.rows;
  if (q) q->resize(2 * n);
  const auto sign = [](double v) { return std::isnan(v) ? v : double((v > 0) - (v < 0)); };
  for (size_t k = 0; k < n; ++k) {
    double* line = &l[3 * k];
    const double px = p[2 * k], py = p[2 * k + 1];
    const double nx = line[0], ny = line[1];
    const bool along = std::fabs(nx) >= std::fabs(ny);  // the axis nearest the normal: x, or y
    const double step = sign(along ? nx : ny);
    const double ex = along ? step : 0, ey = along ? 0 : step;
    const double lx = px - 2 * ex, ly = py - 2 * ey, hx = px + 2 * ex, hy = py + 2 * ey;
    double t = 0;
    if (lx >= 1 && ly >= 1 && hx >= 1 && hy >= 1 && lx <= s.cols && hx <= s.cols && ly <= s.rows &&
        hy <= s.rows) {
      double moment = 0, mass = 0;
      for (int j = -2; j <= 2; ++j) {
        const size_t i =
            static_cast<size_t>(py + j * ey - 1) + rows * static_cast<size_t>(px + j * ex - 1);
        const double g = omax(gr.x[i] * nx + gr.y[i] * ny, 0);
        moment = moment + j * g;
        mass = mass + g;
      }
      const double centroid = moment / std::max(mass, 1e-12);  // along the axis, within a pixel
      t = std::max(std::min(centroid, 1.0), -1.0) *
          std::fabs(ex * nx + ey * ny);  // onto the normal
    }
    line[2] = line[2] - t;
    if (q) {
      (*q)[2 * k] = px + t * nx;
      (*q)[2 * k + 1] = py + t * ny;
    }
  }
}

bool finiteLine(const double* l) {
  return std::isfinite(l[0]) && std::isfinite(l[1]) && std::isfinite(l[2]);
}

// Lines of the current frame carried into the key frame by the map T to it, appended to out.
void toKeyLines(std::vector<double>& out, const std::vector<double>& l, const Mat& T) {
  const Mat Ti = inverse(T);
  for (size_t k = 0; k < l.size() / 3; ++k) {
    double c[3];
    for (int i = 0; i < 3; ++i) {
      double t = 0;
      for (int j = 0; j < 3; ++j) t += Ti[j + 3 * i] * l[3 * k + j];
      c[i] = t;
    }
    const double norm = std::sqrt(c[0] * c[0] + c[1] * c[1]);
    for (int i = 0; i < 3; ++i) out.push_back(c[i] / norm);
  }
}

// New points on strong edges in the free cells of the window, pulled onto the edges by the
// unguided search, with their lines: appended to pts and pl, and the new lines written to sl.
void addSeeds(State& s, std::vector<double>& pts, std::vector<double>& pl, std::vector<double>& sl,
              const std::vector<double>& I, Planes& gr, const Win& w, const Options& o) {
  sl.clear();
  const double minMag = omax(o.minMag, 3 * noiseLevel(s, I, w));
  std::vector<double> seeds;
  seedPoints(s, seeds, gr.m, w, pts, o.spacing, minMag, 3 * o.prefLen);
  const size_t n = seeds.size() / 2;
  if (!n) return;
  s.corresp.resize(4 * n);
  for (size_t k = 0; k < n; ++k)
    for (int r = 0; r < 4; ++r) s.corresp[4 * k + r] = static_cast<unsigned>(seeds[2 * k + r % 2]);
  unguidedEdgeSearchIteration(s.corresp.data(), gr.record(), o.prefLen, s.rows, s.cols,
                              static_cast<unsigned>(n));
  // One point per pixel, none where a point is held already.
  const auto pixel = [&](double x, double y) {
    return static_cast<size_t>(y - 1) + static_cast<size_t>(x - 1) * s.rows;
  };
  s.mark.assign(static_cast<size_t>(s.rows) * s.cols, 0);
  for (size_t k = 0; k < pts.size() / 2; ++k) s.mark[pixel(pts[2 * k], pts[2 * k + 1])] = 1;
  std::vector<double> fresh;
  for (size_t k = 0; k < n; ++k) {
    const double x = s.corresp[4 * k + 2], y = s.corresp[4 * k + 3];
    unsigned char& m = s.mark[pixel(x, y)];
    if (m & 2) continue;  // a later seed on a pixel an earlier one took
    const bool taken = m & 1;
    m |= 2;
    if (!taken && inWindow(x, y, w)) fresh.insert(fresh.end(), {x, y});
  }
  std::vector<double> lines;
  linesAt(s, lines, fresh, gr);
  subPixel(s, lines, fresh, gr, nullptr);
  for (size_t k = 0; k < fresh.size() / 2; ++k) {
    if (!finiteLine(&lines[3 * k])) continue;
    pts.insert(pts.end(), {fresh[2 * k], fresh[2 * k + 1]});
    pl.insert(pl.end(), lines.begin() + 3 * k, lines.begin() + 3 * k + 3);
    sl.insert(sl.end(), lines.begin() + 3 * k, lines.begin() + 3 * k + 3);
  }
}

// The similarity from the current frame to the key frame that puts the points q on their key
// lines kl, by reweighted least squares of the point-line distances from the start T. A point
// weighs by Tukey's biweight of its distance, the scale shrinking over the passes so that the
// start need only be within a couple of pixels. Returns the map; w gets the weights.
Mat fitToKey(Mat T, const std::vector<double>& q, const std::vector<double>& kl,
             const std::array<double, 2>& centre, std::vector<double>& w) {
  const size_t n = q.size() / 2;
  const Mat Tc = {1, 0, 0, 0, 1, 0, centre[0], centre[1], 1};
  Mat B = mul(T, Tc);  // on points centred on the window, for a well-conditioned system
  std::vector<double> J(4 * n), r(n);  // J row-wise: 4 values per point
  for (size_t i = 0; i < n; ++i) {
    const double px = q[2 * i] - centre[0], py = q[2 * i + 1] - centre[1];
    const double a = kl[3 * i], b = kl[3 * i + 1];
    J[4 * i] = a * px + b * py;
    J[4 * i + 1] = b * px - a * py;
    J[4 * i + 2] = a;
    J[4 * i + 3] = b;
  }
  const auto residuals = [&](const Mat& M) {
    const double v[4] = {M[0], M[1], M[6], M[7]};
    for (size_t i = 0; i < n; ++i) {
      double t = 0;
      for (int k = 0; k < 4; ++k) t = t + v[k] * J[4 * i + k];
      r[i] = t + kl[3 * i + 2];
    }
  };
  const auto weigh = [&](double c) {
    w.resize(n);
    size_t nonzero = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = r[i] / c, u = 1 - t * t;
      w[i] = (std::fabs(r[i]) < c ? 1.0 : 0.0) * (u * u);
      nonzero += w[i] != 0;
    }
    return nonzero;
  };
  double c = 0;
  for (const double scale : {4.0, 2.0, 1.0, 0.7, 0.5}) {
    c = scale;
    residuals(B);
    const size_t nonzero = weigh(c);
    double N[16] = {}, rhs[4] = {};
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        double t = 0;
        for (size_t l = 0; l < n; ++l) t = t + (J[4 * l + i] * w[l]) * J[4 * l + j];
        N[i + 4 * j] = t;
      }
    if (nonzero < 8 || rcond4(N) < 1e-12) break;  // too few points near the lines to fix the map
    for (int i = 0; i < 4; ++i) {
      double t = 0;
      for (size_t l = 0; l < n; ++l) t = t + (J[4 * l + i] * w[l]) * kl[3 * l + 2];
      rhs[i] = t;
    }
    // x = -N \ rhs, which Octave solves with -N.
    int piv[4];
    for (double& v : N) v = -v;
    luFactor(N, 4, piv);
    luSolve(N, piv, 4, rhs);
    B = {rhs[0], rhs[1], 0, -rhs[1], rhs[0], 0, rhs[2], rhs[3], 1};
  }
  T = divide(B, Tc);
  residuals(B);
  weigh(c);
  return T;
}

// The sharpness of the frame I (gradient gr) over the window's box.
Sharpness sharpness(const State& s, const std::vector<double>& I, const Planes& gr, const Win& w) {
  size_t r[4];
  windowRange(s, w, r);
  std::vector<double> values;
  boxValues(values, gr.m, s.rows, r);
  const double meanM = sum(values) / static_cast<double>(values.size());
  boxValues(values, I, s.rows, r);
  double mean = 0, sd = 0;
  meanAndSpread(values, mean, sd);
  sd = std::max(sd, 1e-3);
  Sharpness out;
  out.all = meanM / sd;
  const double h = std::sqrt(0.5);
  double d[4] = {0, 0, 0, 0};
  for (size_t x = r[0]; x <= r[1]; ++x)  // over the box column by column, as boxValues reads it
    for (size_t y = r[2]; y <= r[3]; ++y) {
      const size_t i = (y - 1) + (x - 1) * s.rows;
      const double gx = gr.x[i], gy = gr.y[i];
      d[0] = d[0] + std::fabs(gx);
      d[1] = d[1] + std::fabs(h * gx + h * gy);
      d[2] = d[2] + std::fabs(gy);
      d[3] = d[3] + std::fabs(h * gx - h * gy);
    }
  for (int k = 0; k < 4; ++k) out.along[k] = d[k] / static_cast<double>(values.size()) / sd;
  return out;
}

// Whether a frame of sharpness now is blurred against one of sharpness before: its sharpness
// below `blur` of the other's, or along one direction below 0.8 `blur` of the other's there (a
// blur along the lines of a grid leaves most of its gradient as it was, not the part across).
bool blurredAgainst(const Sharpness& now, const Sharpness& before, double blur) {
  if (now.all < blur * before.all) return true;
  for (int k = 0; k < 4; ++k)
    if (now.along[k] < 0.8 * blur * before.along[k]) return true;
  return false;
}

// The last motion's turn and zoom about the window's centre, with the centre's shift measured
// afresh: the peak of the phase correlation of the gradient magnitudes over the window's box in
// the two frames, zero-padded to powers of two (whole pixels; enough to start the searches from).
Mat coarseMotion(const State& s, const std::vector<double>& mOld, const std::vector<double>& mNew,
                 const Win& w, const Mat& M) {
  size_t r[4];
  windowRange(s, w, r);
  const double x0 = r[0], x1 = r[1], y0 = r[2], y1 = r[3];
  if (x1 - x0 + 1 < 8 || y1 - y0 + 1 < 8) return M;  // the window has (nearly) left the frame
  const int wd = static_cast<int>(x1 - x0 + 1), h = static_cast<int>(y1 - y0 + 1);
  // Octave's hanning(n): 0.5 - 0.5 cos(2 pi k / (n - 1)), k = 0 ... n - 1.
  const auto hanning = [](int n) {
    std::vector<double> v(n, 1.0);
    if (n > 1)
      for (int k = 0; k < n; ++k) v[k] = 0.5 - 0.5 * std::cos(2 * kPi * k / (n - 1));
    return v;
  };
  const std::vector<double> hx = hanning(wd), hy = hanning(h);
  cv::Mat a(h, wd, CV_64F), b(h, wd, CV_64F);
  double meanA = 0, meanB = 0;
  for (int c = 0; c < wd; ++c)
    for (int r = 0; r < h; ++r) {
      const size_t i = static_cast<size_t>(y0 - 1 + r) + static_cast<size_t>(x0 - 1 + c) * s.rows;
      a.at<double>(r, c) = mOld[i];
      b.at<double>(r, c) = mNew[i];
      meanA += mOld[i];
      meanB += mNew[i];
    }
  meanA /= static_cast<double>(wd) * h;
  meanB /= static_cast<double>(wd) * h;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < wd; ++c) {
      const double taper = hy[r] * hx[c];
      a.at<double>(r, c) = (a.at<double>(r, c) - meanA) * taper;
      b.at<double>(r, c) = (b.at<double>(r, c) - meanB) * taper;
    }
  // Zero-padded to powers of two (the taper leaves nothing at the box's border anyway).
  const auto pow2 = [](int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
  };
  const int ph = pow2(h), pw = pow2(wd);
  cv::Mat pa = cv::Mat::zeros(ph, pw, CV_64F), pb = cv::Mat::zeros(ph, pw, CV_64F);
  a.copyTo(pa(cv::Rect(0, 0, wd, h)));
  b.copyTo(pb(cv::Rect(0, 0, wd, h)));
  cv::Mat A, B, F, R;
  cv::dft(pa, A, cv::DFT_COMPLEX_OUTPUT);
  cv::dft(pb, B, cv::DFT_COMPLEX_OUTPUT);
  cv::mulSpectrums(B, A, F, 0, true);  // conj(A) .* B
  for (int r = 0; r < ph; ++r)
    for (int c = 0; c < pw; ++c) {
      cv::Vec2d& z = F.at<cv::Vec2d>(r, c);
      const double m = std::max(std::hypot(z[0], z[1]), 1e-12);
      z[0] /= m;
      z[1] /= m;
    }
  cv::dft(F, R, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
  // The first largest value in column order.
  int bestR = 0, bestC = 0;
  double best = -std::numeric_limits<double>::infinity();
  for (int c = 0; c < pw; ++c)
    for (int r = 0; r < ph; ++r)
      if (R.at<cv::Vec2d>(r, c)[0] > best) {
        best = R.at<cv::Vec2d>(r, c)[0];
        bestR = r;
        bestC = c;
      }
  double t[2] = {static_cast<double>(bestC), static_cast<double>(bestR)};
  // The far half of the cycle is a shift backwards.
  if (t[0] > pw / 2.0) t[0] -= pw;
  if (t[1] > ph / 2.0) t[1] -= ph;
  const std::array<double, 2> centre = centreOf(w);
  Mat out = M;
  for (int i = 0; i < 2; ++i) {
    const double Lc = 0 + centre[0] * M[i] + centre[1] * M[i + 3];
    out[i + 6] = (centre[i] + t[i]) - Lc;
  }
  out[2] = 0;
  out[5] = 0;
  out[8] = 1;
  return out;
}

// Points followed into the new frame, with their lines there to a fraction of a pixel (ln),
// their places on the edge (q) and the lines they carried (pl, kl), those without a line dropped.
struct Followed {
  std::vector<double> cur, ln, q, pl, kl;
  std::vector<char> ok;  // over the columns of the correspondences followed: kept
  size_t size() const { return cur.size() / 2; }
};

// The guided search for the points of the 4 x n correspondences C around their predictions.
Followed follow(State& s, std::vector<unsigned> C, const std::vector<double>& pl,
                const std::vector<double>& kl, const Mat& M, double prefLen) {
  const size_t n = C.size() / 4;
  const Gradient grOld = {nullptr, nullptr, s.gr.a.data(), nullptr};
  const Gradient grNew = {nullptr, nullptr, s.grNew.a.data(), s.grNew.m.data()};
  guidedEdgeSearchIteration(C.data(), grOld, grNew, s.looksOld.data(), s.looksNew.data(),
                            a2rot(M.data()), prefLen, false, s.rows, s.cols, 1,
                            static_cast<unsigned>(n));
  Followed f;
  std::vector<double> cur(2 * n), ln, q;
  for (size_t i = 0; i < n; ++i) {
    cur[2 * i] = C[4 * i + 2];
    cur[2 * i + 1] = C[4 * i + 3];
  }
  linesAt(s, ln, cur, s.grNew);
  subPixel(s, ln, cur, s.grNew, &q);
  // A point on a flat patch (a clipped highlight) has no line; one such record would spoil the
  // whole estimate.
  f.ok.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!finiteLine(&ln[3 * i])) continue;
    f.ok[i] = 1;
    f.cur.insert(f.cur.end(), cur.begin() + 2 * i, cur.begin() + 2 * i + 2);
    f.q.insert(f.q.end(), q.begin() + 2 * i, q.begin() + 2 * i + 2);
    f.ln.insert(f.ln.end(), ln.begin() + 3 * i, ln.begin() + 3 * i + 3);
    f.pl.insert(f.pl.end(), pl.begin() + 3 * i, pl.begin() + 3 * i + 3);
    f.kl.insert(f.kl.end(), kl.begin() + 3 * i, kl.begin() + 3 * i + 3);
  }
  return f;
}

// How clearly the points, weighted by w, show the move from map T0 to map T: the squared change
// of the parameters measured by their covariance in the least-squares fit.
double moveShown(const Mat& T, const Mat& T0, const std::vector<double>& q,
                 const std::vector<double>& kl, const std::array<double, 2>& centre,
                 const std::vector<double>& w) {
  const size_t n = q.size() / 2;
  const Mat Tc = {1, 0, 0, 0, 1, 0, centre[0], centre[1], 1};
  const Mat B = mul(T, Tc), B0 = mul(T0, Tc);
  const double x[4] = {B[0], B[1], B[6], B[7]};
  const double dx[4] = {x[0] - B0[0], x[1] - B0[1], x[2] - B0[6], x[3] - B0[7]};
  std::vector<double> J(4 * n);
  double sq = 0;
  for (size_t i = 0; i < n; ++i) {
    const double px = q[2 * i] - centre[0], py = q[2 * i + 1] - centre[1];
    const double a = kl[3 * i], b = kl[3 * i + 1];
    double* j = &J[4 * i];
    j[0] = a * px + b * py;
    j[1] = b * px - a * py;
    j[2] = a;
    j[3] = b;
    double r = 0;
    for (int k = 0; k < 4; ++k) r = r + x[k] * j[k];
    r = r + kl[3 * i + 2];
    sq += w[i] * (r * r);
  }
  const double s2 = sq / std::max(sum(w) - 4, 1.0);  // the variance of a point's distance
  double N[16];
  for (int jj = 0; jj < 4; ++jj)
    for (int ii = 0; ii < 4; ++ii) {
      double t = 0;
      for (size_t l = 0; l < n; ++l) t = t + (J[4 * l + ii] * w[l]) * J[4 * l + jj];
      N[ii + 4 * jj] = t;
    }
  double d2 = 0;
  for (int jj = 0; jj < 4; ++jj) {
    double t = 0;
    for (int ii = 0; ii < 4; ++ii) t = t + N[ii + 4 * jj] * dx[ii];
    d2 += t * dx[jj];
  }
  return d2 / std::max(s2, std::numeric_limits<double>::epsilon());
}

// A x = b for a symmetric 4x4 A, as Octave's \ solves it: by Cholesky (dpotrf, dpotrs) where A is
// positive definite, by LU otherwise. b becomes x.
void solveSymmetric4(const double* A, double* b) {
  double L[16];
  std::memcpy(L, A, sizeof L);
  bool definite = true;
  for (int j = 0; j < 4 && definite; ++j) {
    double d = L[j + 4 * j];
    for (int k = 0; k < j; ++k) d = d - L[j + 4 * k] * L[j + 4 * k];
    definite = d > 0;
    d = std::sqrt(d);
    L[j + 4 * j] = d;
    for (int i = j + 1; i < 4; ++i) {
      double t = L[i + 4 * j];
      for (int k = 0; k < j; ++k) t = t - L[i + 4 * k] * L[j + 4 * k];
      L[i + 4 * j] = t / d;
    }
  }
  if (!definite) {
    int piv[4];
    std::memcpy(L, A, sizeof L);
    luFactor(L, 4, piv);
    luSolve(L, piv, 4, b);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    double t = b[i];
    for (int k = 0; k < i; ++k) t = t - L[i + 4 * k] * b[k];
    b[i] = t / L[i + 4 * i];
  }
  for (int i = 3; i >= 0; --i) {
    double t = b[i];
    for (int k = i + 1; k < 4; ++k) t = t - L[k + 4 * i] * b[k];
    b[i] = t / L[i + 4 * i];
  }
}

// N = (A .* w) * A' and rhs = (A .* w) * v' over the samples flagged ok, A holding 4 values per
// sample and v one per sample flagged: every sum in sample order, as the reference BLAS adds up.
void weightedNormal(const std::vector<double>& A, const std::vector<double>& w,
                    const std::vector<char>& ok, const std::vector<double>& v, double N[16],
                    double rhs[4]) {
  weightedGram4(N, rhs, A.data(), w.data(), ok.data(), v.data(), ok.size());
}

// examples/trackSequence.m's softened: out is I with the window's box and a 4 px margin under
// the 7-tap binomial blur, normalised over the taps inside the box grown by 7 px (which are those
// inside the frame).
void soften(const State& s, std::vector<double>& out, const std::vector<double>& I, const Win& w) {
  static const double g[7] = {1 / 64.0,  6 / 64.0, 15 / 64.0, 20 / 64.0,
                              15 / 64.0, 6 / 64.0, 1 / 64.0};
  size_t r[4], e[4];
  windowRange(s, w, r, 4);
  windowRange(s, w, e, 7);
  out = I;
  blurRegion<3>(out, I, s.rows, g, r, e);
}

// examples/trackSequence.m's flattened: out is S less its mean over the square of 21 x 21 pixels
// around each pixel (the part inside the frame), over the window's box and a 4 px margin; summed
// as Octave's cumsum does, down the columns of the box grown by 10 px, then along its rows.
void flatten(const State& s, std::vector<double>& out, const std::vector<double>& S, const Win& w) {
  static constexpr size_t h = 10;
  size_t r[4], e[4];
  windowRange(s, w, r, 4);
  windowRange(s, w, e, 4 + h);
  const size_t rows = s.rows, nr = e[3] - e[2] + 1, nc = e[1] - e[0] + 1, ny = r[3] - r[2] + 1;
  // The first and last row (or column) of the box around the pixel i of n, 0-based.
  const auto range = [](size_t i, size_t n, size_t& lo, size_t& hi) {
    lo = std::max(i, h) - h;
    hi = std::min(i + h, n - 1);
  };
  std::vector<double> c(std::max(nr, nc) + 1), R(ny * nc);  // R: the rows' sums, ny x nc
  c[0] = 0;
  for (size_t j = 0; j < nc; ++j) {
    const double* col = &S[(e[2] - 1) + (e[0] - 1 + j) * rows];
    for (size_t i = 0; i < nr; ++i) c[i + 1] = c[i] + col[i];
    for (size_t y = r[2]; y <= r[3]; ++y) {
      size_t lo, hi;
      range(y - e[2], nr, lo, hi);
      R[(y - r[2]) + ny * j] = c[hi + 1] - c[lo];
    }
  }
  out = S;
  for (size_t y = r[2]; y <= r[3]; ++y) {
    size_t lo, hi;
    range(y - e[2], nr, lo, hi);
    for (size_t j = 0; j < nc; ++j) c[j + 1] = c[j] + R[(y - r[2]) + ny * j];
    for (size_t x = r[0]; x <= r[1]; ++x) {
      size_t lo2, hi2;
      range(x - e[0], nc, lo2, hi2);
      const double count = static_cast<double>(hi - lo + 1) * static_cast<double>(hi2 - lo2 + 1);
      const size_t i = (y - 1) + (x - 1) * rows;
      out[i] = S[i] - (c[hi2 + 1] - c[lo2]) / count;
    }
  }
}

// examples/denseTemplate.m: the key frame's grey levels on a grid of the given spacing inside
// the window, with their Jacobian in a similarity about the window's centre.
void denseTemplate(DenseTemplate& t, const std::vector<double>& I, int rows, int cols,
                   const Win& win, int step) {
  double lo[2], hi[2];
  for (int a = 0; a < 2; ++a) {
    bounds(win, a, lo[a], hi[a]);
    lo[a] = omax(std::floor(lo[a]), 2);
    hi[a] = omin(std::ceil(hi[a]), (a ? rows : cols) - 1);
  }
  std::vector<double> x, y, T;
  for (double px = lo[0]; px <= hi[0]; px += step)
    for (double py = lo[1]; py <= hi[1]; py += step)
      if (inWindow(px, py, win)) {
        x.push_back(px);
        y.push_back(py);
        T.push_back(I[(py - 1) + rows * (px - 1)]);
      }
  double mean = 0, sd = 0;
  meanAndSpread(T, mean, sd);
  sd = omax(sd, 1e-6);
  const std::array<double, 2> c = centreOf(win);
  const size_t n = x.size();
  t.X.resize(2 * n);
  t.G.resize(4 * n);
  t.J.resize(4 * n);
  t.radius = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (y[k] - 1) + rows * (x[k] - 1);
    const double gx = (I[i + rows] - I[i - rows]) / (2 * sd), gy = (I[i + 1] - I[i - 1]) / (2 * sd);
    const double X = x[k] - c[0], Y = y[k] - c[1];
    t.X[2 * k] = x[k];
    t.X[2 * k + 1] = y[k];
    double* g = &t.G[4 * k];
    g[0] = (T[k] - mean) / sd;
    g[1] = 1;
    g[2] = X / 100;
    g[3] = Y / 100;
    double* j = &t.J[4 * k];
    j[0] = gx * X + gy * Y;
    j[1] = gy * X - gx * Y;
    j[2] = gx;
    j[3] = gy;
    t.radius = omax(t.radius, std::sqrt(X * X + Y * Y));
  }
  t.Tc = {1, 0, 0, 0, 1, 0, c[0], c[1], 1};
}

// examples/alignDense.m: the map P from the key frame to the frame I refined on the frame's grey
// levels. Returns the largest move of a sample from where the start put it; shown gets how clearly
// the grey levels show the move from Pref to P, spread the robust spread of the residuals in the
// last pass (both infinite where no pass was made). At most `passes` passes.
double alignDense(Mat& P, const DenseTemplate& t, const std::vector<double>& I, int rows, int cols,
                  const Mat& Pref, double& shown, double& spread, int passes = 10) {
  const Mat P0 = P;
  const size_t n = t.X.size() / 2;
  std::vector<double> w(n, 1.0), v, r, a, x;
  std::vector<char> ok(n), rok;                     // rok: the samples of the last residuals r
  shown = std::numeric_limits<double>::infinity();  // no pass made: nothing to judge a move by
  spread = std::numeric_limits<double>::infinity();
  for (int pass = 1; pass <= passes; ++pass) {
    x = t.X;
    apply(P, x.data(), n);
    size_t inside = 0;
    for (size_t k = 0; k < n; ++k) {
      const double x0 = std::floor(x[2 * k]), y0 = std::floor(x[2 * k + 1]);
      ok[k] = x0 >= 1 && x0 < cols && y0 >= 1 && y0 < rows;
      inside += ok[k];
    }
    if (inside < omax(0.5 * n, 8)) break;  // the window has mostly left the frame
    v.clear();
    for (size_t k = 0; k < n; ++k) {
      if (!ok[k]) continue;
      const double x0 = std::floor(x[2 * k]), y0 = std::floor(x[2 * k + 1]);
      const double fx = x[2 * k] - x0, fy = x[2 * k + 1] - y0;
      const size_t i = (y0 - 1) + rows * (x0 - 1);
      v.push_back((1 - fy) * ((1 - fx) * I[i] + fx * I[i + rows]) +
                  fy * ((1 - fx) * I[i + 1] + fx * I[i + rows + 1]));
    }
    double N[16], g[4];
    weightedNormal(t.G, w, ok, v, N, g);
    if (rcond4(N) < 1e-12) break;  // a template without contrast: nothing to align on
    solveSymmetric4(N, g);
    if (!(g[0] > 1e-3)) break;  // no contrast in the frame's window that matches the template's
    r.clear();
    for (size_t k = 0, m = 0; k < n; ++k) {
      if (!ok[k]) continue;
      const double* G = &t.G[4 * k];
      r.push_back((v[m++] - ((g[1] * G[1] + g[2] * G[2]) + g[3] * G[3])) / g[0] - G[0]);
    }
    rok = ok;
    a.resize(r.size());
    for (size_t m = 0; m < r.size(); ++m) a[m] = std::fabs(r[m]);
    spread = 1.4826 * median(a);
    const double scale = omax(4.685 * spread, 1e-9);
    for (size_t k = 0, m = 0; k < n; ++k) {
      w[k] = 0;
      if (!ok[k]) continue;
      const double u = r[m++] / scale, e = 1 - u * u;
      w[k] = (std::fabs(u) < 1 ? 1.0 : 0.0) * (e * e);
    }
    double H[16], d[4];
    weightedNormal(t.J, w, ok, r, H, d);
    if (rcond4(H) < 1e-12) break;
    solveSymmetric4(H, d);
    const Mat D = {1 + d[0], d[1], 0, -d[1], 1 + d[0], 0, d[2], d[3], 1};
    P = divide(P, divide(mul(t.Tc, D), t.Tc));
    if (std::hypot(d[2], d[3]) + t.radius * std::hypot(d[0], d[1]) < 0.01)
      break;  // no sample moves by more than about a hundredth of a pixel
  }
  double moved = 0;
  for (size_t k = 0; k < n; ++k) {
    const double X = t.X[2 * k], Y = t.X[2 * k + 1];
    const double dx = ((P[0] * X + P[3] * Y) + P[6]) - ((P0[0] * X + P0[3] * Y) + P0[6]);
    const double dy = ((P[1] * X + P[4] * Y) + P[7]) - ((P0[1] * X + P0[4] * Y) + P0[7]);
    moved = omax(moved, std::sqrt(dx * dx + dy * dy));
  }
  if (!rok.empty()) {
    // where Pref puts the samples, carried back by P, against the samples themselves
    const Mat B = mul(inverse(P), Pref);
    double sq = 0, sd = 0;
    for (size_t k = 0, m = 0; k < n; ++k)
      if (rok[k]) sq += w[k] * (r[m] * r[m]), ++m;
    for (size_t k = 0; k < n; ++k) {
      const double X = t.X[2 * k], Y = t.X[2 * k + 1];
      const double dx = ((B[0] * X + B[3] * Y) + B[6]) - X, dy = ((B[1] * X + B[4] * Y) + B[7]) - Y;
      const double dT = t.J[4 * k + 2] * dx + t.J[4 * k + 3] * dy;
      sd += w[k] * (dT * dT);
    }
    const double s2 = sq / std::max(sum(w) - 4, 1.0);
    shown = sd / std::max(s2, std::numeric_limits<double>::epsilon());
  }
  return moved;
}

// The key lines of new points p (lines l) measured in the key frame itself, so that they do not
// take on the error of the current map: the unguided search from where the map puts a point finds
// its edge there; a point whose edge there does not run like its own carried line, or lies
// farther than a pixel from it, is not kept. Appends the lines found to kl; found flags them.
void keyLinesOf(State& s, std::vector<double>& kl, std::vector<char>& found,
                const std::vector<double>& p, const std::vector<double>& l, const Mat& toKey) {
  const size_t n = p.size() / 2;
  found.assign(n, 0);
  if (!n) return;
  std::vector<double> lt;
  toKeyLines(lt, l, toKey);
  std::vector<double> pk = p;
  apply(toKey, pk.data(), n);
  s.corresp.resize(4 * n);
  for (size_t k = 0; k < n; ++k) {
    const double x = omin(omax(std::round(pk[2 * k]), 1), s.cols);
    const double y = omin(omax(std::round(pk[2 * k + 1]), 1), s.rows);
    for (int r = 0; r < 4; ++r) s.corresp[4 * k + r] = static_cast<unsigned>(r % 2 ? y : x);
  }
  unguidedEdgeSearchIteration(s.corresp.data(), s.keyGr.record(), 1, s.rows, s.cols,
                              static_cast<unsigned>(n));
  std::vector<double> at(2 * n), lk, qk;
  for (size_t k = 0; k < n; ++k) {
    at[2 * k] = s.corresp[4 * k + 2];
    at[2 * k + 1] = s.corresp[4 * k + 3];
  }
  linesAt(s, lk, at, s.keyGr);
  subPixel(s, lk, at, s.keyGr, &qk);
  for (size_t k = 0; k < n; ++k) {
    const double* a = &lk[3 * k];
    const double* t = &lt[3 * k];
    const double away = std::fabs(t[0] * qk[2 * k] + t[1] * qk[2 * k + 1] + t[2]);
    if (finiteLine(a) && a[0] * t[0] + a[1] * t[1] > 0.95 && away < 1) {
      found[k] = 1;
      kl.insert(kl.end(), a, a + 3);
    }
  }
}

// Whether a refinement fits much worse than the one kept before, whose residuals spread as wide as
// reference: a move of a pixel or more, its residuals spread more than twice as wide.
bool fitsMuchWorse(double moved, double fit, double reference) {
  return moved >= 1 && fit > 2 * reference;
}

// Light that gain, brightness and a ramp do not model (a shadow's edge sweeping across the
// window, say) spoils the refinement on grey levels as an occluder would. Such light leaves the
// grey levels with their smooth part taken out much as they were: the map toKey refined on those
// instead is kept where they fit about as well as in the last frame (their residuals spread at
// most twice as wide, or the move below a pixel) and the edges allow it more closely than the
// other refinement (within 5 standard errors of their fit), these grey levels being the less
// exact.
void refineFlat(State& s, Mat& toKey, const Followed& f, const std::vector<double>& w,
                const std::array<double, 2>& centre) {
  double unused = 0;
  if (std::isnan(s.flatSpread)) {  // measured in the last frame, where its map puts the window
    Mat last = inverse(s.lastToKey);
    const Win lastWin = applyWin(last, s.keyWin);
    soften(s, s.soft, s.imageOld, lastWin);
    flatten(s, s.flat, s.soft, lastWin);
    alignDense(last, s.flatTpl, s.flat, s.rows, s.cols, last, unused, s.flatSpread, 1);
  }
  Mat P = inverse(toKey);
  const Win from = applyWin(P, s.keyWin);
  soften(s, s.soft, s.image, from);
  flatten(s, s.flat, s.soft, from);
  double fit = 0;
  const double moved = alignDense(P, s.flatTpl, s.flat, s.rows, s.cols, P, unused, fit);
  const Mat refined = inverse(P);
  if (!fitsMuchWorse(moved, fit, s.flatSpread) &&
      moveShown(refined, toKey, f.q, f.kl, centre, w) < 25) {
    toKey = refined;
    if (std::isfinite(fit)) s.flatSpread = fit;
  }
}

size_t nonzeroPositive(const std::vector<double>& v) {
  return static_cast<size_t>(std::count_if(v.begin(), v.end(), [](double x) { return x > 0; }));
}

size_t nonzero(const std::vector<double>& v) {
  return static_cast<size_t>(std::count_if(v.begin(), v.end(), [](double x) { return x != 0; }));
}

Win toInternal(const Window& w) {
  Win out;
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = w[i].x + 1;
    out[2 * i + 1] = w[i].y + 1;
  }
  return out;
}

Window toPublic(const Win& w) {
  Window out;
  for (int i = 0; i < 4; ++i) out[i] = {w[2 * i] - 1, w[2 * i + 1] - 1};
  return out;
}

// A map of 1-based positions as one of 0-based positions, row-major: T^-1 M T, T the shift by 1.
Map toPublic(const Mat& M) {
  const Mat T = {1, 0, 0, 0, 1, 0, 1, 1, 1}, Tinv = {1, 0, 0, 0, 1, 0, -1, -1, 1};
  const Mat P = mul(mul(Tinv, M), T);
  Map out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = P[r + 3 * c];
  return out;
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Tracker::Tracker(const Options& options) : options_(options) { checkOptions(options_); }
Tracker::~Tracker() = default;
Tracker::Tracker(Tracker&&) noexcept = default;
Tracker& Tracker::operator=(Tracker&&) noexcept = default;

bool Tracker::started() const { return state_ != nullptr; }
const Options& Tracker::options() const { return options_; }

Window Tracker::window() const {
  if (!state_) throw std::logic_error("the tracker has not been started");
  return toPublic(state_->win);
}

std::vector<Point> Tracker::points() const {
  std::vector<Point> out;
  if (state_)
    for (size_t k = 0; k < state_->pts.size() / 2; ++k)
      out.push_back({state_->pts[2 * k] - 1, state_->pts[2 * k + 1] - 1});
  return out;
}

Frame Tracker::start(const Image& image, const Window& window) {
  const auto t0 = std::chrono::steady_clock::now();
  auto s = std::make_unique<State>();
  readImage(s->raw, image);
  s->rows = image.rows;
  s->cols = image.cols;
  for (const Point& p : window)
    if (!(p.x >= 0 && p.x <= s->cols - 1 && p.y >= 0 && p.y <= s->rows - 1))
      refuse("the window corner (" + number(p.x) + ", " + number(p.y) + ") lies outside the " +
             std::to_string(s->cols) + "x" + std::to_string(s->rows) + " image");
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const Point &p = window[i], &q = window[(i + 1) % 4];
    area += p.x * q.y - q.x * p.y;
  }
  if (!(std::fabs(area) > 0)) refuse("the window has no area");

  smooth(s->image, s->raw, s->rows, s->cols);
  s->frame = 1;
  s->win = toInternal(window);
  s->keyWin = s->win;
  gradientNear(*s, s->gr, s->image, s->win);
  std::vector<double> seeded;
  addSeeds(*s, s->pts, s->pl, seeded, s->image, s->gr, s->win, options_);
  s->kl = s->pl;
  s->keyGr = s->gr;
  soften(*s, s->soft, s->image, s->win);
  denseTemplate(s->tpl, s->soft, s->rows, s->cols, s->win, 2);
  flatten(*s, s->flat, s->soft, s->win);
  denseTemplate(s->flatTpl, s->flat, s->rows, s->cols, s->win, 2);
  looks(*s, s->looksOld, s->image, s->win);
  s->held = s->pts.size() / 2;
  s->sharp = sharpness(*s, s->image, s->gr, s->win);

  Frame f;
  f.window = window;
  f.motion = toPublic(kIdentity);
  f.points = static_cast<int>(s->held);
  state_ = std::move(s);
  f.ms = msSince(t0);
  return f;
}

Frame Tracker::track(const Image& image) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!state_) throw std::logic_error("track called before start");
  State& s = *state_;
  if (image.rows != s.rows || image.cols != s.cols)
    refuse("the frame is " + std::to_string(image.rows) + "x" + std::to_string(image.cols) +
           " pixels, the first was " + std::to_string(s.rows) + "x" + std::to_string(s.cols));
  readImage(s.raw, image);
  s.image.swap(s.imageOld);
  smooth(s.image, s.raw, s.rows, s.cols);
  const Options& o = options_;
  const long k = s.frame + 1;

  // The prediction, from the frame the points are followed from (step ^ (gap + 1)).
  Mat M = s.step;
  if (s.gap >= 1) M = mul(s.step, s.step);
  if (s.gap >= 2) M = mul(s.step, M);
  Win winPred = applyWin(M, s.win);
  gradientNear(s, s.grNew, s.image, winPred);

  // Follow the points from their previous positions around their predicted ones.
  const auto predict = [&](const Mat& P, const std::vector<double>& from, std::vector<size_t>& in,
                           std::vector<unsigned>& C) {
    std::vector<double> pred = from;
    apply(P, pred.data(), pred.size() / 2);
    in.clear();
    C.clear();
    for (size_t i = 0; i < pred.size() / 2; ++i) {
      const double x = std::round(pred[2 * i]), y = std::round(pred[2 * i + 1]);
      if (!inFrame(s, x, y)) continue;
      in.push_back(i);
      C.insert(C.end(), {static_cast<unsigned>(from[2 * i]), static_cast<unsigned>(from[2 * i + 1]),
                         static_cast<unsigned>(x), static_cast<unsigned>(y)});
    }
  };
  const auto pick = [](const std::vector<double>& v, const std::vector<size_t>& in, int dim) {
    std::vector<double> out;
    for (size_t i : in) out.insert(out.end(), v.begin() + dim * i, v.begin() + dim * i + dim);
    return out;
  };
  std::vector<size_t> in;
  std::vector<unsigned> C0;
  predict(M, s.pts, in, C0);
  const std::vector<double> pts0 = pick(s.pts, in, 2), pl0 = pick(s.pl, in, 3),
                            kl0 = pick(s.kl, in, 3);
  looks(s, s.looksNew, s.image, winPred);
  Followed f = follow(s, C0, pl0, kl0, M, o.prefLen);
  const std::vector<char> ok0 = f.ok;
  bool fromC0 = true;  // the points as followed from C0 (not from a farther search)

  // The map to the key frame is fitted to the key lines of all points, which keeps it from
  // drifting. It starts from the last motion repeated; only when too few points confirm that
  // does the robust estimate of the step between the frames run, and the start with the larger
  // support wins.
  const std::array<double, 2> centre = centreOf(s.win);
  bool estimated = !o.polish;
  double score = 0;
  Mat newToKey = kIdentity;
  std::vector<double> w;
  if (o.polish) {
    newToKey = fitToKey(divide(s.toKey, M), f.q, f.kl, centre, w);
    estimated = static_cast<double>(nonzero(w)) < o.confirm * static_cast<double>(f.size());
  }
  if (estimated) {
    // What the last motion gave is kept aside, as it may still be the best (in a blurred frame).
    const Mat keptToKey = newToKey;
    const std::vector<double> keptW = w;
    const Followed keptF = f;
    if (o.polish) {
      // The motion changed: take the window's shift afresh from the frames, and search farther
      // for the points around where it puts them.
      const Mat Mc = coarseMotion(s, s.gr.m, s.grNew.m, s.win, M);
      double a[2] = {centre[0], centre[1]}, b[2] = {centre[0], centre[1]};
      apply(Mc, a, 1);
      apply(M, b, 1);
      if (std::hypot(a[0] - b[0], a[1] - b[1]) > o.jump) M = Mc;  // only a clear jump
      winPred = applyWin(M, s.win);
      std::vector<size_t> in2;
      std::vector<unsigned> Cc;
      predict(M, pts0, in2, Cc);
      f = follow(s, Cc, pick(pl0, in2, 3), pick(kl0, in2, 3), M, 2 * o.prefLen);
      fromC0 = false;
      newToKey = fitToKey(divide(s.toKey, M), f.q, f.kl, centre, w);
      // Enough points confirm the map from the farther search: no robust estimate needed.
      estimated = static_cast<double>(nonzero(w)) < o.confirm * static_cast<double>(f.size());
      if (!estimated && sum(keptW) > sum(w)) {
        newToKey = keptToKey;
        w = keptW;
        f = keptF;
        fromC0 = true;
      }
    }
    if (estimated) {
      // Robustly from the line pairs (current line, previous line) of every so many points:
      // at most 200, as the estimate only starts the fit.
      const size_t n = f.size(), every = std::max<size_t>((n + 199) / 200, 1);
      std::vector<size_t> sub;
      for (size_t i = 0; i < n; i += every) sub.push_back(i);
      const size_t m = sub.size();
      std::vector<double> u(13 * m, 0.0);
      for (size_t j = 0; j < m; ++j) {
        const size_t i = sub[j];
        double* r = &u[13 * j];
        for (int c = 0; c < 3; ++c) {
          r[c] = f.ln[3 * i + c];
          r[3 + c] = f.pl[3 * i + c];
        }
        r[6] = f.cur[2 * i];
        r[7] = f.cur[2 * i + 1];
        r[8] = 1;
        r[12] = static_cast<double>(j + 1);
      }
      evidence(s.evid, s.gr, o, s.rows);
      Mat A;
      std::unique_ptr<bool[]> flags(new bool[m + 1]);
      std::vector<double> d(m + 1);
      // A generator of its own for every frame, as trackSequence seeds evidAffine.
      RandomSource rng =
          o.seed ? RandomSource(static_cast<std::uint32_t>(*o.seed + k)) : RandomSource();
      ransac(A.data(), flags.get(), d.data(), &score, u.data(), s.evid.data(), s.gr.a.data(),
             s.win.data(), winPred.data(), o.thr, o.conf, 1 / scaleOf(M), false, s.rows, s.cols,
             static_cast<unsigned>(m), false, &rng);
      std::vector<double> inl(n, 0.0);
      for (size_t j = 0; j < m; ++j)  // the flags come in the estimator's own order
        if (flags[j]) inl[sub[static_cast<size_t>(u[13 * j + 12]) - 1]] = 1;
      const Mat stepToKey = mul(s.toKey, A);
      if (o.polish) {
        std::vector<double> w2;
        const Mat fitted = fitToKey(stepToKey, f.q, f.kl, centre, w2);
        if (sum(w2) > sum(w)) {
          newToKey = fitted;
          w.swap(w2);
        }
      } else {
        newToKey = stepToKey;
        w = inl;
      }
      if (nonzero(w) < 12 && !(o.polish && nonzero(keptW) >= 12)) {
        newToKey = stepToKey;  // too little support: keep the step and anchor the points anew
        w = inl;
        f.kl.clear();
        toKeyLines(f.kl, f.ln, newToKey);
      } else if (o.polish && sum(keptW) > sum(w)) {
        newToKey = keptToKey;
        w = keptW;
        f = keptF;
        fromC0 = true;
      }
    }
  }
  // Search once more around where the fitted map puts the points: nearer their true places,
  // fewer of them take a neighbouring edge of a dense texture. Not needed when the prediction
  // put nearly all of them on the same pixels.
  const Mat fit = mul(inverse(newToKey), s.toKey);
  {
    const size_t n0 = C0.size() / 4;
    std::vector<double> moved = pts0;
    apply(fit, moved.data(), n0);
    std::vector<char> changed(n0);
    double shifted = 0;
    for (size_t i = 0; i < n0; ++i) {
      moved[2 * i] = std::round(moved[2 * i]);
      moved[2 * i + 1] = std::round(moved[2 * i + 1]);
      changed[i] = moved[2 * i] != C0[4 * i + 2] || moved[2 * i + 1] != C0[4 * i + 3];
      shifted += changed[i] ? 1 : 0;
    }
    const double share = shifted / static_cast<double>(n0);  // not a number without points
    if (o.polish && share > o.refollow) {
      // Where the points came from the first search, only those whose pixel changes.
      std::vector<size_t> redo;
      std::vector<unsigned> C1;
      for (size_t i = 0; i < n0; ++i) {
        const double x = moved[2 * i], y = moved[2 * i + 1];
        if (!inFrame(s, x, y) || (fromC0 && !changed[i])) continue;
        redo.push_back(i);
        C1.insert(C1.end(),
                  {C0[4 * i], C0[4 * i + 1], static_cast<unsigned>(x), static_cast<unsigned>(y)});
      }
      Followed f1 = follow(s, C1, pick(pl0, redo, 3), pick(kl0, redo, 3), fit, o.prefLen);
      if (fromC0) {
        // The points of the first search whose pixel stays, and the new ones, in C0's order.
        Followed merged;
        size_t a = 0, b = 0, r = 0;  // in f (over ok0), in f1, in redo
        const auto take = [&](const Followed& from, size_t k) {
          merged.cur.insert(merged.cur.end(), from.cur.begin() + 2 * k,
                            from.cur.begin() + 2 * k + 2);
          merged.q.insert(merged.q.end(), from.q.begin() + 2 * k, from.q.begin() + 2 * k + 2);
          for (auto [to, src] :
               {std::pair{&merged.ln, &from.ln}, {&merged.pl, &from.pl}, {&merged.kl, &from.kl}})
            to->insert(to->end(), src->begin() + 3 * k, src->begin() + 3 * k + 3);
        };
        for (size_t i = 0; i < n0; ++i) {
          const bool redone = r < redo.size() && redo[r] == i;
          if (redone) {
            if (f1.ok[r]) take(f1, b++);
            ++r;
          } else if (ok0[i] && !changed[i]) {
            take(f, a);
          }
          if (ok0[i]) ++a;
        }
        f1 = std::move(merged);
      }
      std::vector<double> w1;
      const Mat fitted = fitToKey(newToKey, f1.q, f1.kl, centre, w1);
      if (sum(w1) >= sum(w)) {
        newToKey = fitted;
        w.swap(w1);
        f = std::move(f1);
      }
    }
  }
  // The noise of the points moves the fitted map a little in every frame; a window that stands
  // still must not follow it, so the map moves only when the points show a move clearly larger
  // than that noise.
  if (o.polish && o.still > 0 && moveShown(newToKey, s.toKey, f.q, f.kl, centre, w) < o.still) {
    newToKey = s.toKey;
  } else if (o.dense) {
    // The edges' map refined on the grey levels of the whole window, unless that moves it farther
    // than the edges allow (100 squared standard errors of their fit), or by a pixel or more while
    // the grey levels fit much worse than at the last refinement taken (their residuals spread
    // twice as wide): they then match something else, an occluder say. Where the edges are faint
    // and the grey levels fit as well as before, the grey levels may move the map by several
    // pixels.
    Mat P = inverse(newToKey);
    double shown = 0, fit = 0;
    soften(s, s.soft, s.image, applyWin(P, s.keyWin));
    const double moved = alignDense(P, s.tpl, s.soft, s.rows, s.cols, inverse(s.toKey), shown, fit);
    const Mat refined = inverse(P);
    const bool worse = fitsMuchWorse(moved, fit, s.spread);
    if (!worse && moveShown(refined, newToKey, f.q, f.kl, centre, w) < 100) {
      newToKey = refined;
      if (std::isfinite(fit)) s.spread = fit;
      s.flatSpread = std::numeric_limits<double>::quiet_NaN();
      // The grey levels, more exact than the edges, show no move. Samples 2 px apart share much
      // of their noise through the two blurs ([1 6 1] / 8 and the 7-tap binomial): the sum over
      // them shows a move about 5.7 times as clearly as independent samples would.
      if (o.still > 0 && shown < 5.7 * o.still) newToKey = s.toKey;
    } else if (worse) {
      refineFlat(s, newToKey, f, w, centre);
    }
  }
  const Win win = applyWin(inverse(newToKey), s.keyWin);
  const size_t n = f.size();

  Frame out;
  out.window = toPublic(win);
  out.motion = toPublic(mul(inverse(newToKey), s.lastToKey));
  out.points = static_cast<int>(n);
  out.inliers = static_cast<int>(nonzeroPositive(w));
  out.score = score;
  out.estimated = estimated;

  // The motion of one frame, for the next prediction (its map is good enough for that, also in a
  // blurred frame).
  const Mat step = s.gap == 0 ? mul(inverse(newToKey), s.toKey) : s.step;

  // A blurred frame (its gradient much weaker for its contrast than that of the frame the points
  // come from) shows its edges off their places: its window is given, but the next frame follows
  // the points from the frame before it, by the motion of two frames.
  const Sharpness sharpNew = sharpness(s, s.image, s.grNew, winPred);
  if (blurredAgainst(sharpNew, s.sharp, o.blur) && s.gap < 2) {
    s.frame = k;
    ++s.gap;
    s.pts = pts0;  // the points as they were (those still in the frame)
    s.pl = pl0;
    s.kl = kl0;
    s.step = step;
    s.lastToKey = newToKey;
    out.ms = msSince(t0);
    return out;
  }
  const Mat toKey = newToKey;

  // Keep the points that agree with the map, the closest first. New points are seeded once a
  // fifth of the points is lost, and only where most points confirm the map, unless too few are
  // left.
  std::vector<size_t> keep;
  for (size_t i = 0; i < n; ++i)
    if (w[i] > 0) keep.push_back(i);
  if (keep.size() > static_cast<size_t>(o.maxPoints)) {
    s.values.clear();
    for (size_t i : keep) s.values.push_back(w[i]);
    sortDescending(s.order, s.values);
    std::vector<size_t> best;
    for (size_t i = 0; i < static_cast<size_t>(o.maxPoints); ++i) best.push_back(keep[s.order[i]]);
    std::sort(best.begin(), best.end());
    keep.swap(best);
  }
  std::vector<double> nextPts, nextPl, nextKl;
  for (size_t i : keep) {
    nextPts.insert(nextPts.end(), {f.cur[2 * i], f.cur[2 * i + 1]});
    nextPl.insert(nextPl.end(), f.ln.begin() + 3 * i, f.ln.begin() + 3 * i + 3);
    nextKl.insert(nextKl.end(), f.kl.begin() + 3 * i, f.kl.begin() + 3 * i + 3);
  }
  size_t held = s.held;
  const double kept = static_cast<double>(keep.size());
  if ((kept >= o.confirm * static_cast<double>(n) && kept < 0.8 * static_cast<double>(s.held)) ||
      keep.size() < 50) {
    const size_t m = keep.size();
    std::vector<double> seeded;
    addSeeds(s, nextPts, nextPl, seeded, s.image, s.grNew, win, o);
    std::vector<double> fresh(nextPts.begin() + 2 * m, nextPts.end());
    std::vector<char> found;
    keyLinesOf(s, nextKl, found, fresh, seeded, toKey);
    size_t at = m;
    for (size_t i = 0; i < found.size(); ++i) {
      if (!found[i]) continue;
      for (int j = 0; j < 2; ++j) nextPts[2 * at + j] = nextPts[2 * (m + i) + j];
      for (int j = 0; j < 3; ++j) nextPl[3 * at + j] = nextPl[3 * (m + i) + j];
      ++at;
    }
    nextPts.resize(2 * at);
    nextPl.resize(3 * at);
    held = at;
  }

  s.frame = k;
  s.pts.swap(nextPts);
  s.pl.swap(nextPl);
  s.kl.swap(nextKl);
  s.held = held;
  s.looksOld.swap(s.looksNew);
  std::swap(s.gr, s.grNew);
  s.toKey = toKey;
  s.lastToKey = toKey;
  s.step = step;
  s.gap = 0;
  s.sharp = sharpNew;
  s.win = win;
  out.ms = msSince(t0);
  return out;
}

}  // namespace tracker
