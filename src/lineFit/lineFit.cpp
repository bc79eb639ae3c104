#include "lineFit/lineFit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "geometry.h"
#include "lineRecord.h"
#include "scratch.h"
#include "simd.h"

namespace tracker::detail {

namespace {

// The two lines of the n records listed in idx (null: the first n), 3n doubles each.
void copyLines(double* L1, double* L2, const double* u, unsigned n, const unsigned* idx) {
  for (unsigned k = 0; k < n; ++k) {
    const double* r = record::at(u, idx ? idx[k] : k);
    for (int j = 0; j < 3; ++j) {
      L1[3 * k + j] = r[record::kFirstLine + j];
      L2[3 * k + j] = r[record::kSecondLine + j];
    }
  }
}

}  // namespace

LineErrorOrigF::LineErrorOrigF(const double* u, unsigned n, const unsigned* idx, const double* win,
                               double* scratch)
    : win(win), n(n) {
  scratch = scratchOr(scratch, own, 12 * static_cast<size_t>(n));
  L1 = scratch;
  L2 = scratch + 3 * static_cast<size_t>(n);
  work = scratch + 6 * static_cast<size_t>(n);
  copyLines(L1, L2, u, n, idx);
}

std::vector<double> LineErrorOrigF::operator()(const std::vector<double>& p) const {
  std::vector<double> out(4 * static_cast<size_t>(n), 0.0);
  const double A[9] = {p[0], p[1], 0, -p[1], p[0], 0, p[2], p[3], 1};
  double* F = work;
  double* G = work + 3 * static_cast<size_t>(n);
  carryLines(G, F, A, L1, L2, n);
  lineDistSeparated(out.data(), L1, F, n, win);

  double win2[8];
  aWindow(win2, A, win);
  lineDistSeparated(out.data() + 1, L2, G, n, win2);
  return out;
}

LineErrorOrigG::LineErrorOrigG(LineErrorOrigF* base, const double* L1, const double* L2,
                               const double* win, unsigned n)
    : fw::Grad_func(base), L1(L1), L2(L2), win(win), n(n) {}

int LineErrorOrigG::operator()(const std::vector<double>& p, cv::Mat& J, int row) const {
  double cx, cy;
  windowCentre(&cx, &cy, win);
  const double K = p[0] * p[0] + p[1] * p[1], k = std::sqrt(K);
  for (unsigned i = 0; i < n; ++i) {
    double block[16];
    lineFitJacobian(block, L1 + 3 * static_cast<size_t>(i), L2 + 3 * static_cast<size_t>(i), 1,
                    p.data(), cx, cy, K, k, tanTable());
    for (int a = 0; a < 4; ++a) {
      double* Jrow = J.ptr<double>(row + 4 * static_cast<int>(i) + a);
      for (int c = 0; c < 4; ++c) Jrow[c] = block[4 * a + c];
    }
  }
  return 4 * static_cast<int>(n);
}

namespace {

// Correspondences per block of the residuals: the carried lines of a block stay on the stack.
const unsigned kResidualBlock = 64;

// The interpolated arc tangents of the n lines, as the distances read them.
void lineAtans(double* out, const double* lines, unsigned n) {
  const double* table = atanTable();
  for (size_t k = 0; k < n; ++k) out[k] = interpolatedAtan(lines[3 * k + 1] / lines[3 * k], table);
}

// The residuals of LineErrorOrigF at p into out (4n), block by block, with the same operations;
// known1 and known2 hold lineAtans of L1 and L2.
void lineResiduals(double* out, const double* p, const double* L1, const double* L2,
                   const double* known1, const double* known2, const double* win, unsigned n) {
  const double A[9] = {p[0], p[1], 0, -p[1], p[0], 0, p[2], p[3], 1};
  double win2[8];
  aWindow(win2, A, win);
  double cx, cy, cx2, cy2;
  windowCentre(&cx, &cy, win);
  windowCentre(&cx2, &cy2, win2);
  const double* atan = atanTable();
  const double* tan = tanTable();
  double F[3 * kResidualBlock], G[3 * kResidualBlock];
  for (unsigned k0 = 0; k0 < n; k0 += kResidualBlock) {
    const unsigned count = std::min(kResidualBlock, n - k0);
    const double* l1 = L1 + 3 * static_cast<size_t>(k0);
    const double* l2 = L2 + 3 * static_cast<size_t>(k0);
    double* o = out + 4 * static_cast<size_t>(k0);
    carryLines(G, F, A, l1, l2, count);
    separatedDistancesKnown(o, known1 + k0, l1, F, count, cx, cy, atan, tan);
    separatedDistancesKnown(o + 1, known2 + k0, l2, G, count, cx2, cy2, atan, tan);
  }
}

// Bounds beyond which a step goes to the singular value decomposition: the condition of the
// normal matrix scaled to a unit diagonal, and the spread of that diagonal. Within both, the
// Cholesky step and the decomposition's agree to far better than 1e-9; outside them (a system
// that is rank-deficient, or has rows that blow up where mapped lines align exactly) only the
// decomposition itself gives its answer.
const double kMaxScaledCondition = 1e6;
const double kMaxDiagonalSpread = 1e6;

// x = (L L^T)^-1 x for L in the lower triangle of the row-major 4x4 C: forward, then back
// substitution.
void choleskySolve(const double* C, double* x) {
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < i; ++k) x[i] -= C[4 * i + k] * x[k];
    x[i] /= C[5 * i];
  }
  for (int i = 3; i >= 0; --i) {
    for (int k = i + 1; k < 4; ++k) x[i] -= C[4 * k + i] * x[k];
    x[i] /= C[5 * i];
  }
}

// The least-squares step of J delta = b from the normal equations N = J^T J and g = J^T b:
// Cholesky factorisation of N scaled to a unit diagonal. Returns false where N is not safely
// positive definite (rank-deficient, ill-conditioned or not finite), leaving delta unset.
bool choleskyStep(double* delta, const double* N, const double* g) {
  double scale[4], C[16], h[4];
  double lo = INFINITY, hi = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(N[5 * i] > 0) || !std::isfinite(N[5 * i])) return false;
    scale[i] = 1 / std::sqrt(N[5 * i]);
    lo = std::min(lo, N[5 * i]);
    hi = std::max(hi, N[5 * i]);
  }
  if (!(hi <= kMaxDiagonalSpread * lo)) return false;
  for (int i = 0; i < 4; ++i) {
    h[i] = g[i] * scale[i];
    for (int j = 0; j < 4; ++j) C[4 * i + j] = N[4 * i + j] * scale[i] * scale[j];
  }
  // C = L L^T, L in the lower triangle of C.
  for (int j = 0; j < 4; ++j) {
    double pivot = C[5 * j];
    for (int k = 0; k < j; ++k) pivot -= C[4 * j + k] * C[4 * j + k];
    if (!(pivot > 1 / kMaxScaledCondition)) return false;
    const double root = std::sqrt(pivot);
    C[5 * j] = root;
    for (int i = j + 1; i < 4; ++i) {
      double v = C[4 * i + j];
      for (int k = 0; k < j; ++k) v -= C[4 * i + k] * C[4 * j + k];
      C[4 * i + j] = v / root;
    }
  }
  // The inverse's 1-norm bounds the condition (the scaled matrix has norm at most 4).
  double inverseNorm = 0;
  for (int c = 0; c < 4; ++c) {
    double col[4] = {0, 0, 0, 0};
    col[c] = 1;
    choleskySolve(C, col);
    double sum = 0;
    for (double v : col) sum += std::fabs(v);
    inverseNorm = std::max(inverseNorm, sum);
  }
  if (!(4 * inverseNorm <= kMaxScaledCondition)) return false;
  choleskySolve(C, h);
  for (int i = 0; i < 4; ++i) delta[i] = h[i] * scale[i];
  return std::isfinite(delta[0]) && std::isfinite(delta[1]) && std::isfinite(delta[2]) &&
         std::isfinite(delta[3]);
}

// One Gauss-Newton step from p with the residuals r at p: the least-squares solution of
// J delta = -r. r is spent.
void gaussNewtonStep(double* delta, const double* p, double* r, const double* L1, const double* L2,
                     const double* win, unsigned n) {
  double cx, cy;
  windowCentre(&cx, &cy, win);
  const double K = p[0] * p[0] + p[1] * p[1], k = std::sqrt(K);
  double N[16], g[4];
  lineFitNormal(N, g, L1, L2, r, n, p, cx, cy, K, k, tanTable());
  if (choleskyStep(delta, N, g)) return;

  // Rank-deficient or ill-conditioned: the singular value decomposition's minimum-norm solution
  // of the full system, whose rows only this rare step forms.
  std::vector<double> rows(16 * static_cast<size_t>(n));
  lineFitJacobian(rows.data(), L1, L2, n, p, cx, cy, K, k, tanTable());
  for (size_t i = 0; i < 4 * static_cast<size_t>(n); ++i) r[i] = -r[i];
  const cv::Mat J(4 * static_cast<int>(n), 4, CV_64F, rows.data());
  const cv::Mat b(4 * static_cast<int>(n), 1, CV_64F, r);
  cv::Mat solution;
  cv::solve(J, b, solution, cv::DECOMP_SVD);
  for (int c = 0; c < 4; ++c) delta[c] = solution.at<double>(c);
}

// A step below this share of each parameter (or of 1, for parameters below 1) changes nothing
// the estimator keeps: its maps are compared to 1e-9.
const double kStill = 1e-12;

bool still(const double* delta, const double* p) {
  for (int c = 0; c < 4; ++c)
    if (!(std::fabs(delta[c]) <= kStill * std::max(1.0, std::fabs(p[c])))) return false;
  return true;
}

}  // namespace

bool l2aVeskOrig(double* A, const double* u, unsigned n, const unsigned* idx, const double* win,
                 double* scratch) {
  std::vector<double> own;
  scratch = scratchOr(scratch, own, 12 * static_cast<size_t>(n));
  double* L1 = scratch;
  double* L2 = scratch + 3 * static_cast<size_t>(n);
  double* r = scratch + 6 * static_cast<size_t>(n);  // 4n residuals
  double* known1 = scratch + 10 * static_cast<size_t>(n);
  double* known2 = known1 + n;
  copyLines(L1, L2, u, n, idx);
  lineAtans(known1, L1, n);
  lineAtans(known2, L2, n);
  // Two Gauss-Newton steps, each kept when its sum of squared residuals is no larger than the
  // last one's (the first is measured against 1e7). A first step that moves no parameter by more
  // than kStill of its size starts at a fixed point of the steps: the second would move it by as
  // little again, and is left out.
  double p[4] = {A[0], A[1], A[6], A[7]}, best[4];
  std::copy(p, p + 4, best);
  lineResiduals(r, p, L1, L2, known1, known2, win, n);
  double error = 10000000.0;
  bool settled = false;
  for (int step = 0; step < 2 && !settled; ++step) {
    double delta[4];
    gaussNewtonStep(delta, p, r, L1, L2, win, n);
    for (int c = 0; c < 4; ++c) p[c] += delta[c];
    lineResiduals(r, p, L1, L2, known1, known2, win, n);
    const double previous = error;
    error = 0.0;
    for (size_t i = 0; i < 4 * static_cast<size_t>(n); ++i) error += r[i] * r[i];
    if (previous >= error) std::copy(p, p + 4, best);
    settled = still(delta, p);
  }
  const double fitted[9] = {best[0], best[1], 0, -best[1], best[0], 0, best[2], best[3], 1};
  for (int i = 0; i < 9; ++i) A[i] = fitted[i];
  return settled;
}

}  // namespace tracker::detail
