// ptQuality = trustDecay(ptQualityOld, correspFull, lines, A, ptQualityDec, evid): the
// point-quality plane carried from the previous frame into the current one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "args.h"
#include "corrs.h"
#include "geometry.h"
#include "mex.h"

using namespace tracker::detail;

namespace {

// The third size of an array with only two is 1, as the host prints it.
size_t thirdDim(const mxArray* a) {
  return mxGetNumberOfDimensions(a) >= 3 ? mxGetDimensions(a)[2] : 1;
}

// An M x N x depth double array; otherwise the "Invalid evid array!" text with the sizes found.
void requireStack(const mxArray* a, size_t M, size_t N, size_t depth) {
  const mwSize* d = mxGetDimensions(a);
  const size_t rows = d[0], cols = d[1], third = thirdDim(a);
  const bool ok =
      mxIsDouble(a) && rows == M && cols == N && mxGetNumberOfDimensions(a) == 3 && third == depth;
  if (!ok)
    refuse(
        "Invalid evid array!\nExpected %zux%zux%zu of class DOUBLE, got %zux%zux%zu of class %s!",
        M, N, depth, rows, cols, third, mxGetClassName(a));
}

void trustDecay(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;  // one output, always made
  if (nrhs < 6)
    refuse(
        "usage: [ptQuality] = updatePtQuality(ptQualityOld, correspFull, lines, A, "
        "ptQualityDec, evid)\nNeed 6 arguments, got only %d!\n",
        nrhs);
  const mxArray* old = prhs[0];
  const double* qOld = realDoubles(old, "ptQualityOld");
  const size_t M = mxGetM(old), N = mxGetN(old);

  const mxArray* cf = prhs[1];
  if (mxGetM(cf) != 4 || !mxIsUint32(cf))
    refuse(
        "Invalid array of correspondences!\nExpected 4xLEN of class UINT32, got %zux%zu of "
        "class %s!",
        static_cast<size_t>(mxGetM(cf)), static_cast<size_t>(mxGetN(cf)), mxGetClassName(cf));
  const size_t count = mxGetN(cf);
  if (count > UINT32_MAX) refuse("correspFull has too many columns");
  if (M > UINT32_MAX || N > UINT32_MAX) refuse("ptQualityOld is too large");
  std::vector<unsigned> points(4 * count);
  if (count) std::memcpy(points.data(), mxGetData(cf), points.size() * sizeof(unsigned));
  // They index the line image here and the old plane in the update.
  const size_t outside = firstPointOutside(points.data(), static_cast<unsigned>(count), 0,
                                           static_cast<unsigned>(M), static_cast<unsigned>(N));
  if (outside < count)
    refuse("correspFull column %zu: the previous position (%u, %u) lies outside the %zux%zu image",
           outside + 1, points[4 * outside], points[4 * outside + 1], M, N);

  const mxArray* lines = prhs[2];
  requireStack(lines, M, N, 3);
  const double* l = mxGetPr(lines);
  const size_t plane = M * N;
  std::vector<double> pointLines(3 * count);
  for (size_t k = 0; k < count; ++k) {
    const size_t i = (points[4 * k] - 1) * M + points[4 * k + 1] - 1;
    for (size_t j = 0; j < 3; ++j) pointLines[3 * k + j] = l[j * plane + i];
  }

  const mxArray* A = prhs[3];
  // A sparse matrix keeps only its nonzeros, so its data would be read past.
  if (mxGetM(A) != 3 || mxGetN(A) != 3 || !mxIsDouble(A) || mxIsSparse(A))
    refuse("Invalid transformation matrix A!");
  // A factor that is not finite makes the carried plane not a number.
  const double ptQualityDec = finiteScalar(prhs[4], "ptQualityDec");

  const mxArray* evid = prhs[5];
  requireStack(evid, M, N, 2);
  const double* e = mxGetPr(evid);

  // Every element is written.
  plhs[0] = mxCreateUninitNumericMatrix(M, N, mxDOUBLE_CLASS, mxREAL);
  updatePtQuality(mxGetPr(plhs[0]), qOld, points.data(), pointLines.data(), mxGetPr(A),
                  ptQualityDec, e, e + plane, static_cast<unsigned>(M), static_cast<unsigned>(N),
                  static_cast<unsigned>(count));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { trustDecay(nlhs, plhs, nrhs, prhs); });
}
