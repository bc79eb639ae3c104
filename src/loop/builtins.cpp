/*
 * Small dense linear algebra and order statistics, worked by hand on column-major arrays with no
 * state kept between calls. The general solves share one path: luFactor leaves both triangles and
 * the row swaps in place, and luSolve must be given exactly that pair. Upper triangles skip the
 * factoring in inverse and divide, and solveSymmetric4 falls back on it only when its Cholesky
 * attempt fails. The median goes by plain selection for short input and by counting digits of
 * integer keys for long input.
 */
#include "loop/builtins.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace tracker::detail {

namespace {

// Octave's test for an upper triangle: zeros below the diagonal, none on it.
bool upperTriangular(const Mat& A) {
  return A[1] == 0 && A[2] == 0 && A[5] == 0 && A[0] != 0 && A[4] != 0 && A[8] != 0;
}

// The inverse of an upper triangle in place (dtrti2).
void invertUpper(double* a, int n) {
  // Goes left to right because column j needs the block before it already inverted: the part above
  // the diagonal becomes minus that inverse times the old column, divided by the old diagonal
  // entry.
  for (int j = 0; j < n; ++j) {
    a[j + n * j] = 1 / a[j + n * j];
    const double ajj = -a[j + n * j];
    // x = U(0:j, 0:j) x for the column above the diagonal (dtrmv), then scaled.
    double* x = a + n * j;
    // Ascending c lets the product overwrite x: step c changes only entries up to c, so each later
    // x[c] is still the original when it is read.
    for (int c = 0; c < j; ++c)
      if (x[c] != 0) {
        const double t = x[c];
        for (int i = 0; i < c; ++i) x[i] = x[i] + t * a[i + n * c];
        x[c] = x[c] * a[c + n * c];
      }
    for (int i = 0; i < j; ++i) x[i] = ajj * x[i];
  }
}

}  // namespace

Mat mul(const Mat& A, const Mat& B) {
  Mat C{};
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) C[i + 3 * j] += B[k + 3 * j] * A[i + 3 * k];
  return C;
}

// On return U lies on and above the diagonal and the multipliers of L below it, whose unit
// diagonal is not stored. piv[k] is the row swapped with row k at step k, not a finished
// permutation.
void luFactor(double* a, int n, int* piv) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i + n * k]) > std::fabs(a[p + n * k])) p = i;
    piv[k] = p;
    // A zero here means the whole column from k down is zero. It is left as it is, so U keeps a
    // zero on its diagonal, which rcond4 looks for.
    if (a[p + n * k] != 0) {
      if (p != k)
        for (int j = 0; j < n; ++j) std::swap(a[k + n * j], a[p + n * j]);
      const double pivot = a[k + n * k];
      // The reciprocal of a subnormal pivot can overflow: 1 / 1e-310 is infinite. Such a column is
      // divided directly.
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

void luSolve(const double* a, const int* piv, int n, double* b) {
  // The swaps are replayed in the order they were made. They can all come first because luFactor
  // swaps whole rows, multipliers included.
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
    // Column j of L sits where the inverse is about to be written, so its multipliers are moved
    // out and their places zeroed before the update adds to them.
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
  // Row swaps of A turn into column swaps of its inverse, undone last to first. piv[2] can only be
  // 2, so the loop starts at 1.
  for (int j = 1; j >= 0; --j)
    if (piv[j] != j)
      for (int i = 0; i < 3; ++i) std::swap(A[i + 3 * j], A[i + 3 * piv[j]]);
  return A;
}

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
  // Each row of X is a right-hand side of its own, and its solution is the same row of the result.
  for (int r = 0; r < 3; ++r) {
    double b[3] = {X[r], X[r + 3], X[r + 6]};
    if (upper) {
      // M' is lower triangular, so forward substitution is enough; M[k + 3 * i] reads its row i,
      // column k.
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

// Takes the inverse column by column, solving for unit vectors, and multiplies the two largest
// absolute column sums. For diag(1, 1, 1, 4) these are 4 and 1, giving 0.25; a zero pivot gives 0.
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

void solveSymmetric4(const double* A, double* b) {
  double L[16];
  std::memcpy(L, A, sizeof L);
  bool definite = true;
  for (int j = 0; j < 4 && definite; ++j) {
    double d = L[j + 4 * j];
    for (int k = 0; k < j; ++k) d = d - L[j + 4 * k] * L[j + 4 * k];
    // A pivot that is not positive ends the loop after this column. Its root may be NaN, but L is
    // then copied afresh from A, and b has not been touched yet.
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

namespace {

// The middle value, or the mean of the two middle values, of v (not empty, no NaN) by selection:
// the nth_element of v.
double medianBySelection(std::vector<double>& v) {
  // k is the 0-based lower middle: 2 for five values, 1 for four.
  const size_t n = v.size(), k = (n + 1) / 2 - 1;
  std::nth_element(v.begin(), v.begin() + k, v.end());
  if (n % 2) return v[k];
  // nth_element leaves nothing smaller than v[k] behind it, so the least of that tail is the upper
  // middle value.
  const double next = *std::min_element(v.begin() + k + 1, v.end());
  return (v[k] + next) / 2;
}

// A double's bits as a key whose unsigned order is the values' order (-0 just below +0).
std::uint64_t orderKey(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  // A negative value has all its bits flipped, since a larger magnitude must rank lower; any other
  // has just the sign bit set, which puts it above the negatives.
  return b ^ ((0 - (b >> 63)) | (std::uint64_t{1} << 63));
}

double fromOrderKey(std::uint64_t k) {
  const std::uint64_t b = (k >> 63) ? k ^ (std::uint64_t{1} << 63) : ~k;
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// The keys of ranks `rank` and, where `pair`, rank + 1 (0-based) among keys, which it reorders:
// the keys narrowed 12 leading bits at a time to those that share the wanted ones (by a count
// of each digit, with no comparison to mispredict), the last few selected among directly.
void rankedKeys(std::vector<std::uint64_t>& keys, size_t rank, bool pair, std::uint64_t& a,
                std::uint64_t& b) {
  constexpr size_t kDigits = 4096;
  std::vector<size_t> count(kDigits);
  size_t n = keys.size();
  // The shifts run 52, 40, 28, 16, 4. The lowest four bits are never counted, so keys still tied
  // above them go to the final selection, however many there are.
  for (int shift = 52; shift >= 0 && n > 64; shift -= 12) {
    std::fill(count.begin(), count.end(), 0);
    for (size_t i = 0; i < n; ++i) ++count[(keys[i] >> shift) & (kDigits - 1)];
    size_t d = 0, before = 0;
    while (before + count[d] <= rank) before += count[d++];
    // The rank now counts within digit d: with counts 3 and 5, rank 4 falls in the second digit as
    // rank 1.
    rank -= before;
    // The wanted key is the largest of its digit, so its partner is the smallest key of the next
    // digit in use. One exists because the caller asks for a pair only when rank + 1 is below the
    // number of keys.
    if (pair && rank + 1 == count[d]) {  // the two lie in digits d and the next one held
      size_t e = d + 1;
      while (count[e] == 0) ++e;
      a = 0;
      b = ~std::uint64_t{0};
      for (size_t i = 0; i < n; ++i) {
        const size_t digit = (keys[i] >> shift) & (kDigits - 1);
        if (digit == d) a = std::max(a, keys[i]);
        if (digit == e) b = std::min(b, keys[i]);
      }
      return;
    }
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
      // Every key is written but m advances only on a match, which avoids a branch. As m never
      // passes i, no unread key is lost.
      keys[m] = keys[i];
      m += ((keys[i] >> shift) & (kDigits - 1)) == d;
    }
    n = m;
  }
  std::nth_element(keys.begin(), keys.begin() + rank, keys.begin() + n);
  a = keys[rank];
  if (pair) b = *std::min_element(keys.begin() + rank + 1, keys.begin() + n);
}

}  // namespace

double median(std::vector<double>& v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  // NaN has no place in the ordering that selection relies on, so the first one found is the
  // answer.
  for (double x : v)
    if (std::isnan(x)) return x;
  const size_t n = v.size(), k = (n + 1) / 2 - 1;
  if (n < 512) return medianBySelection(v);
  std::vector<std::uint64_t> keys(n);
  for (size_t i = 0; i < n; ++i) keys[i] = orderKey(v[i]);
  std::uint64_t a = 0, b = 0;
  rankedKeys(keys, k, n % 2 == 0, a, b);
  // For an odd count b stays 0 and hi means nothing; it is read only when the count is even.
  const double lo = fromOrderKey(a), hi = fromOrderKey(b);
  // A zero's sign is the one of whichever zero the selection leaves in place.
  if (lo == 0 || (n % 2 == 0 && hi == 0)) return medianBySelection(v);
  return n % 2 ? lo : (lo + hi) / 2;
}

bool solveCholesky(double* N, int n, double* b) {
  double top = 0;
  for (int i = 0; i < n; ++i) top = std::max(top, N[i + n * i]);
  for (int j = 0; j < n; ++j) {
    double d = N[j + n * j];
    for (int k = 0; k < j; ++k) d -= N[j + n * k] * N[j + n * k];
    // Written as a negation so that a NaN pivot is refused too. On failure b is unchanged, while N
    // may already be partly overwritten.
    if (!(d > 1e-12 * top)) return false;
    d = std::sqrt(d);
    N[j + n * j] = d;
    for (int i = j + 1; i < n; ++i) {
      double t = N[i + n * j];
      for (int k = 0; k < j; ++k) t -= N[i + n * k] * N[j + n * k];
      N[i + n * j] = t / d;
    }
  }
  for (int i = 0; i < n; ++i) {  // L y = b, then L' x = y
    for (int k = 0; k < i; ++k) b[i] -= N[i + n * k] * b[k];
    b[i] /= N[i + n * i];
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k < n; ++k) b[i] -= N[k + n * i] * b[k];
    b[i] /= N[i + n * i];
  }
  return true;
}

Mat normalised(Mat P) {
  const double s = P[8];
  for (double& v : P) v /= s;
  return P;
}

double sum(const std::vector<double>& v) {
  double t = 0;
  for (double x : v) t += x;
  return t;
}

void meanAndSpread(const std::vector<double>& v, double& mean, double& sd) {
  mean = sum(v) / v.size();
  double sq = 0;
  for (double x : v) sq += (x - mean) * (x - mean);
  // A single value would give 0 / 0, so its spread is set to zero.
  sd = v.size() == 1 ? 0 : std::sqrt(sq / (v.size() - 1));
}

}  // namespace tracker::detail
