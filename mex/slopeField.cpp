// [gr] = slopeField(img [, limits]): the gradient structure of a grey image, with the fields
// "x", "y", "m" and "a", inside an optional rectangle [xMin, yMin, xMax, yMax].
#include <cmath>
#include <cstdint>

#include "args.h"
#include "geometry.h"
#include "mex.h"

using namespace tracker::detail;

namespace {

const char kUsage[] =
    "Usage: [gr] = slopeField(img [, limits])\n  ('limits' are in format [xMin, yMin, xMax, yMax])";

void slopeField(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs < 1) refuse(kUsage);
  const mxArray* img = prhs[0];
  if (mxGetNumberOfDimensions(img) != 2) refuse("Grayscale image not supplied!");
  const double* image = realDoubles(img, "img");
  const size_t M = mxGetM(img), N = mxGetN(img);
  if (M < 2 || N < 2) refuse("img must be at least 2x2 (it is %zux%zu)", M, N);
  if (M > UINT32_MAX || N > UINT32_MAX) refuse("img is too large");

  unsigned limits[4] = {1, 1, static_cast<unsigned>(N), static_cast<unsigned>(M)};
  if (nrhs >= 2) {
    const double* l = realDoublesAtLeast(prhs[1], "limits", 4);
    // Truncated towards zero, and compared in double before any conversion.
    const double xMin = std::trunc(l[0]), yMin = std::trunc(l[1]);
    const double xMax = std::trunc(l[2]), yMax = std::trunc(l[3]);
    const double cols = static_cast<double>(N), rows = static_cast<double>(M);
    if (!(xMin >= 1 && xMin <= cols && xMax >= 1 && xMax <= cols && yMin >= 1 && yMin <= rows &&
          yMax >= 1 && yMax <= rows))
      refuse("limits [%g, %g, %g, %g] lie outside the %zux%zu image", l[0], l[1], l[2], l[3], M, N);
    limits[0] = static_cast<unsigned>(xMin);
    limits[1] = static_cast<unsigned>(yMin);
    limits[2] = static_cast<unsigned>(xMax);
    limits[3] = static_cast<unsigned>(yMax);
  }

  // Over the whole image every element of every plane is written, so the planes need no zeros.
  const bool whole = limits[0] == 1 && limits[1] == 1 && limits[2] == N && limits[3] == M;
  const char* names[4] = {"x", "y", "m", "a"};
  plhs[0] = mxCreateStructMatrix(1, 1, 4, names);
  for (int f = 0; f < 4; ++f)
    mxSetFieldByNumber(plhs[0], 0, f,
                       whole ? mxCreateUninitNumericMatrix(M, N, mxDOUBLE_CLASS, mxREAL)
                             : mxCreateDoubleMatrix(M, N, mxREAL));
  const Gradient planes = {
      mxGetPr(mxGetField(plhs[0], 0, "x")), mxGetPr(mxGetField(plhs[0], 0, "y")),
      mxGetPr(mxGetField(plhs[0], 0, "a")), mxGetPr(mxGetField(plhs[0], 0, "m"))};
  getGradient(planes, image, static_cast<unsigned>(M), static_cast<unsigned>(N), limits);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { slopeField(nlhs, plhs, nrhs, prhs); });
}
