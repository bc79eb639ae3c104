#include "polish.h"

#include <limits>

#include "asa047.h"
#include "matrix3.h"
#include "simd.h"

namespace tracker::detail {

double refineFitError(double* x, void* context) {
  const RefineContext& c = *static_cast<const RefineContext*>(context);
  double K[9] = {x[0], x[1], 0.0, -x[1], x[0], 0.0, x[2], x[3], 1.0};
  inv3(K);  // for a = b = 0 the matrix stays as it is and is used uninverted
  if (c.N == 0) return std::numeric_limits<double>::quiet_NaN();
  const double sum = pulledBackSum(K, c.u, c.N, c.W, c.rows, c.cols);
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

}  // namespace tracker::detail
