#include "ccmath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "scratch.h"

namespace tracker::detail {

void mattr(double* a, const double* b, int m, int n) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) a[i * m + j] = b[j * n + i];
  }
}

void rmmult(double* rm, const double* a, const double* b, int n, int m, int l, double* scratch) {
  // Each column of b is read once into contiguous memory for the inner products.
  std::vector<double> own;
  scratch = scratchOr(scratch, own, m);
  double* col = scratch;
  for (int i = 0; i < l; ++i) {
    for (int k = 0; k < m; ++k) col[k] = b[k * l + i];
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int k = 0; k < m; ++k) sum += a[j * m + k] * col[k];
      rm[j * l + i] = sum;
    }
  }
}

// Crout LU with partial pivoting: P a = L U, L unit lower, U = V D with V unit upper. The array
// then holds L below, 1/D on and V above the diagonal, and is turned into D^-1 V^-1 L^-1 P in
// place.
int minv(double* a, int n, double* scratch) {
  std::vector<double> own;
  scratch = scratchOr(scratch, own, 2 * static_cast<size_t>(n));
  double* q = scratch;
  double* piv = scratch + n;  // row indices, exact in a double
  double tq = 0;
  for (int j = 0; j < n; ++j) {
    if (j > 0) {
      for (int i = 0; i < n; ++i) q[i] = a[i * n + j];
      for (int i = 1; i < n; ++i) {
        const int lim = std::min(i, j);
        double dot = 0;
        for (int k = 0; k < lim; ++k) dot += a[i * n + k] * q[k];
        q[i] -= dot;
      }
      for (int i = 0; i < n; ++i) a[i * n + j] = q[i];
    }
    double s = 0;
    int p = j;
    for (int i = j; i < n; ++i) {
      const double t = std::fabs(a[i * n + j]);
      if (t > s) {
        s = t;
        p = i;
      }
    }
    tq = std::max(tq, s);
    // The zero test catches an all-zero first column, where tq is still 0.
    if (s == 0 || s < 1e-15 * tq) return -1;
    piv[j] = p;
    if (p != j) {
      for (int k = 0; k < n; ++k) std::swap(a[j * n + k], a[p * n + k]);
    }
    const double r = 1 / a[j * n + j];
    a[j * n + j] = r;
    for (int i = j + 1; i < n; ++i) a[i * n + j] *= r;
  }

  for (int j = 1; j < n; ++j) {
    for (int i = 0; i < j; ++i) a[i * n + j] *= a[j * n + j];
  }

  // V^-1 in place above the diagonal, column by column from the right, then scaled by 1/D.
  for (int j = n - 1; j > 0; --j) {
    for (int i = j - 1; i >= 0; --i) {
      double t = a[i * n + j];
      for (int k = i + 1; k < j; ++k) t += a[i * n + k] * a[k * n + j];
      a[i * n + j] = -t;
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) a[i * n + j] *= a[i * n + i];
  }
  // L^-1 in place below the diagonal, column by column from the left.
  for (int j = 0; j < n; ++j) {
    for (int i = j + 1; i < n; ++i) {
      double t = a[i * n + j];
      for (int k = j + 1; k < i; ++k) t += a[i * n + k] * a[k * n + j];
      a[i * n + j] = -t;
    }
  }
  // Product of the upper and the unit lower inverse, row by row from the top; q keeps the row's
  // factors while its entries are replaced, the rows below are still factors.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) q[j] = a[i * n + j];
    for (int j = 0; j < n; ++j) {
      double t = j < i ? q[i] * q[j] : q[j];
      for (int k = std::max(i, j) + 1; k < n; ++k) t += q[k] * a[k * n + j];
      a[i * n + j] = t;
    }
  }

  // The row interchanges of the factorisation become column interchanges of the inverse.
  for (int j = n - 2; j >= 0; --j) {
    const int p = static_cast<int>(piv[j]);
    if (p != j) {
      for (int i = 0; i < n; ++i) std::swap(a[i * n + j], a[i * n + p]);
    }
  }
  return 0;
}

}  // namespace tracker::detail
