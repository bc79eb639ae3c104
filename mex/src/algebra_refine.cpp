#include "algebra_refine.h"

#include <cstddef>
#include <limits>

#include "algebra.h"
#include "asa047.h"

namespace {

// 1-based pixel index of a position, rounded half up and clamped to [1, count]. Clamped as a
// double first: far-off or not-a-number positions do not fit an integer.
uint32_t clampedPixel(double position, uint32_t count) {
  const double rounded = position + 0.5;
  if (!(rounded >= 1.0)) return 1;
  if (rounded > count) return count;
  return static_cast<uint32_t>(rounded);
}

}  // namespace

double refineFitError(double* x, void* context) {
  const RefineContext& c = *static_cast<const RefineContext*>(context);
  double K[9] = {x[0], x[1], 0.0, -x[1], x[0], 0.0, x[2], x[3], 1.0};
  inv3(K);  // for a = b = 0 the matrix stays as it is and is used uninverted
  if (c.N == 0) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (std::size_t k = 0; k < c.N; ++k) {
    const double px = c.u[2 * k];
    const double py = c.u[2 * k + 1];
    const double w = K[2] * px + K[5] * py + K[8];
    const double X = (K[0] * px + K[3] * py + K[6]) / w;
    const double Y = (K[1] * px + K[4] * py + K[7]) / w;
    const std::size_t column = clampedPixel(X, c.cols);
    const std::size_t row = clampedPixel(Y, c.rows);
    sum += c.W[(row - 1) + (column - 1) * c.rows];
  }
  return -sum / c.N;
}

void refineA(double* A, double* score, const double* u, const double* W, unsigned rows,
             unsigned cols, unsigned N) {
  RefineContext context{W, u, rows, cols, N};
  double start[4] = {A[0], A[1], A[6], A[7]};
  const double step[4] = {0.1, 0.1, 1.0, 1.0};
  double best[4];
  double bestValue;
  int evalCount, restartCount, fault;
  // A fault still leaves the best point found, with its own cost; that is all we need.
  nelmin(refineFitError, 4, start, best, &bestValue, 1e-5, step, 10, 1000, &evalCount,
         &restartCount, &fault, &context);
  const double a = best[0], b = best[1];
  const double refined[9] = {a, b, 0.0, -b, a, 0.0, best[2], best[3], 1.0};
  for (int i = 0; i < 9; ++i) A[i] = refined[i];
  *score = -bestValue;
}
