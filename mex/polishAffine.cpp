// [A, score] = polishAffine(A, u, weightsField): the similarity, started from the affine map A,
// that carries the points u of the second frame back onto the highest mean weight of the field.
#include <cmath>
#include <cstdint>

#include "args.h"
#include "mex.h"
#include "polish.h"

using namespace tracker::detail;

namespace {

void polishAffine(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3) refuse("usage: [A, score] = refineA(A, u, weightsField)!");

  const mxArray* A = prhs[0];
  if (mxGetM(A) != 3 || mxGetN(A) != 3) refuse("Expected A of size 3x3!");
  const double* start = realDoubles(A, "A");
  // The search starts from these four (the rest of A is not read).
  for (const int i : {0, 1, 6, 7})
    if (!std::isfinite(start[i]))
      refuse("A(%d,%d), where the search starts, must be finite (it is %g)", i % 3 + 1, i / 3 + 1,
             start[i]);

  const mxArray* u = prhs[1];
  if (mxGetM(u) != 2) refuse("Expected 'u' of size 2xLEN!");
  const double* points = realDoubles(u, "u");
  const mwSize N = mxGetN(u);
  if (N > UINT32_MAX) refuse("u has too many points");

  // Every cost reads the field, even when every point falls outside it.
  const mxArray* field = prhs[2];
  const double* W = realDoubles(field, "weightsField");
  const mwSize rows = mxGetM(field), cols = mxGetN(field);
  if (rows == 0 || cols == 0) refuse("weightsField must not be empty");
  if (rows > UINT32_MAX || cols > UINT32_MAX) refuse("weightsField is too large");

  // Refined in a copy first, so that a failure leaves no output behind.
  double refined[9];
  for (int i = 0; i < 9; ++i) refined[i] = start[i];
  double score = 0.0;
  refineA(refined, &score, points, W, static_cast<unsigned>(rows), static_cast<unsigned>(cols),
          static_cast<unsigned>(N));

  plhs[0] = mxCreateDoubleMatrix(3, 3, mxREAL);
  double* out = mxGetPr(plhs[0]);
  for (int i = 0; i < 9; ++i) out[i] = refined[i];
  if (nlhs >= 2) plhs[1] = mxCreateDoubleScalar(score);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { polishAffine(nlhs, plhs, nrhs, prhs); });
}
