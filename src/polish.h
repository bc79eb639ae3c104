// The polish: the similarity that carries points onto the highest mean weight of a field, found
// by the Nelder-Mead minimiser of asa047.h.
#pragma once

#include <cstdint>

namespace tracker::detail {

// What refineFitError reads through its context pointer.
struct RefineContext {
  const double* W;  // weights field, rows x cols, column-major
  const double* u;  // N points (x, y) of the second frame, 1-based pixel coordinates
  uint32_t rows;
  uint32_t cols;
  uint32_t N;
};

// Refines the affine map A (nine doubles, column-major, first frame to second) to the similarity
// that carries the points u back onto the highest mean weight of W. A's first column and
// translation give the start; A is overwritten with (a, b, 0, -b, a, 0, tx, ty, 1) and score
// receives the mean weight under it (not a number when N is 0).
void refineA(double* A, double* score, const double* u, const double* W, unsigned rows,
             unsigned cols, unsigned N);

// Cost of the similarity x = (a, b, tx, ty) for a RefineContext: minus the mean weight of W at
// the points u pulled back through its inverse. Positions outside the field read the nearest
// border pixel.
double refineFitError(double* x, void* context);

}  // namespace tracker::detail
