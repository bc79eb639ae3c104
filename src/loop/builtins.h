// The Octave built-ins the tracking loop leans on (max and min, the matrix products, inverses and
// solves of the reference BLAS and LAPACK Octave links, median, sort, sum, mean and std), done as
// the same operations in the same order, so that the compiled loop and the Octave loop take the
// same decisions on the same frames. Matrices are column-major.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "loop/state.h"

namespace tracker::detail {

// interp2's linear interpolation of the column-major plane I, rows high, at the 1-based (x, y),
// whose pixel and the next along both axes must lie in the plane.
inline double interpolated(const std::vector<double>& I, size_t rows, double x, double y) {
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double fx = x - x0, fy = y - y0;
  const size_t i = (y0 - 1) + rows * (x0 - 1);
  return (1 - fy) * ((1 - fx) * I[i] + fx * I[i + rows]) +
         fy * ((1 - fx) * I[i + 1] + fx * I[i + rows + 1]);
}

// Octave's max and min of two values pass over a value that is not a number.
inline double omax(double a, double b) {
  return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b));
}
inline double omin(double a, double b) {
  return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b));
}

// A * B: each element summed over k in order, from zero.
Mat mul(const Mat& A, const Mat& B);
// Octave's inv: a triangle inverted as one, any other matrix by LU (dgetrf, dgetri).
Mat inverse(Mat A);
// X / M, which Octave solves as M' Y = X': by a triangle's own transposed solve, or by LU of M'.
Mat divide(const Mat& X, const Mat& M);

// LU with partial pivoting of the n x n a in place (dgetrf2): the first largest pivot, columns
// scaled by the reciprocal of the pivot.
void luFactor(double* a, int n, int* piv);
// Solves A x = b with the factors of luFactor (dgetrs 'N'); b becomes x.
void luSolve(const double* a, const int* piv, int n, double* b);
// The reciprocal condition number in the 1-norm of a 4x4 matrix (what Octave's rcond estimates).
double rcond4(const double* N);
// A x = b for a symmetric 4x4 A, as Octave's \ solves it: by Cholesky (dpotrf, dpotrs) where A is
// positive definite, by LU otherwise. b becomes x.
void solveSymmetric4(const double* A, double* b);

// N x = b by Cholesky for a symmetric n x n N (overwritten), b becoming x; false where N is far
// from positive definite (a pivot below 1e-12 of the largest diagonal entry).
bool solveCholesky(double* N, int n, double* b);
// A homography divided by its last entry, so that its scale does not drift.
Mat normalised(Mat P);

// Octave's median: the middle value, or the mean of the two middle values; not a number for an
// empty set (where Octave stops with an error). Reorders v.
double median(std::vector<double>& v);
// The sum of values, in order.
double sum(const std::vector<double>& v);
// The mean and the spread (n - 1) of values, as Octave's mean and std.
void meanAndSpread(const std::vector<double>& v, double& mean, double& sd);

}  // namespace tracker::detail
