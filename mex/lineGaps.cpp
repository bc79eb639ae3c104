// [d] = lineGaps(A, l1, l2, win): the symmetric squared line distance of correspondences under A,
// exactly as the robust estimator measures it.
#include <cstdint>

#include "args.h"
#include "geometry.h"
#include "mex.h"

using namespace tracker::detail;

namespace {

const char kUsage[] = "usage: [d] = lineGaps(A, l1, l2, win). Lines have to be already normalised!";

void lineGaps(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs < 4) refuse(kUsage);
  const double* A = realDoublesExactly(prhs[0], "A", 9);
  const double* l1 = realDoubleRows(prhs[1], "l1", 3);
  const double* l2 = realDoubleRows(prhs[2], "l2", 3);
  const double* win = realDoublesExactly(prhs[3], "win", 8);
  const size_t n = mxGetN(prhs[1]);
  if (n > UINT32_MAX) refuse("l1 has too many columns");
  if (mxGetN(prhs[2]) < n)
    refuse("l2 must have at least as many columns as l1 (it has %zu, l1 has %zu)",
           static_cast<size_t>(mxGetN(prhs[2])), n);
  // Every element is written.
  plhs[0] = mxCreateUninitNumericMatrix(1, n, mxDOUBLE_CLASS, mxREAL);
  aLineDistSq(mxGetPr(plhs[0]), A, l1, l2, static_cast<unsigned>(n), win, nullptr);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { lineGaps(nlhs, plhs, nrhs, prhs); });
}
