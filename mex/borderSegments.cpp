// [lines, reversions] = borderSegments(border, gr): the local line a x + b y + c = 0 of every
// pixel of a border image, as an M x N x 3 image of (a, b, c), and how many lines were turned round
// to agree with their pixel's gradient direction.
#include <cstdint>
#include <cstring>
#include <vector>

#include "args.h"
#include "geometry.h"
#include "gradient_args.h"
#include "mex.h"

using namespace tracker::detail;

namespace {

const char kUsage[] = "usage: [lines, reversions] = borderSegments(border, gr)";

// The first marked pixel at or after k, or total. Border images are sparse, so clear stretches
// are passed 64 pixels at a time, the words or-ed in registers.
size_t nextMarked(const unsigned char* marks, size_t k, size_t total) {
  for (; k + 64 <= total; k += 64) {
    uint64_t w[8];
    std::memcpy(w, marks + k, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) break;
  }
  while (k < total && !marks[k]) ++k;
  return k;
}

void borderSegments(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) refuse(kUsage);

  const mxArray* border = prhs[0];
  const size_t M = mxGetM(border), N = mxGetN(border);
  // Other classes, and sparse storage, would have their bytes read as the wrong pixels.
  if ((!mxIsLogical(border) && !mxIsUint8(border) && !mxIsInt8(border)) || mxIsSparse(border))
    refuse("border must be a logical image (it is %s%s)", mxIsSparse(border) ? "sparse " : "",
           mxGetClassName(border));
  if (M > UINT32_MAX || N > UINT32_MAX || M * N > SIZE_MAX / 3) refuse("border is too large");
  const unsigned char* marks = static_cast<const unsigned char*>(mxGetData(border));

  const mxArray* gr = prhs[1];
  if (!isSingleStruct(gr)) refuse("Invalid gradient structure!");
  double* m = fieldData(gr, "m");
  double* a = fieldData(gr, "a");
  double* x = fieldData(gr, "x");
  double* y = fieldData(gr, "y");
  if (!a || !x || !y) refuse("Invalid gradient structure!");
  for (const char* name : {"x", "y", "a"}) requirePlane(gr, "gr", name, M, N, "border");

  std::vector<unsigned> points;
  const size_t total = M * N;
  for (size_t k = nextMarked(marks, 0, total); k < total; k = nextMarked(marks, k + 1, total))
    points.insert(points.end(),
                  {static_cast<unsigned>(k / M + 1), static_cast<unsigned>(k % M + 1)});
  const size_t count = points.size() / 2;
  if (count > UINT32_MAX) refuse("border has too many pixels");
  std::vector<double> lines(3 * count);
  const unsigned reversions =
      getLines(lines.data(), points.data(), Gradient{x, y, a, m}, static_cast<unsigned>(M),
               static_cast<unsigned>(N), static_cast<unsigned>(count));

  const mwSize dims[3] = {static_cast<mwSize>(M), static_cast<mwSize>(N), 3};
  plhs[0] = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
  double* out = mxGetPr(plhs[0]);
  for (size_t j = 0; j < count; ++j) {
    const size_t i = M * (points[2 * j] - 1) + points[2 * j + 1] - 1;
    out[i] = lines[3 * j];
    out[M * N + i] = lines[3 * j + 1];
    out[2 * M * N + i] = lines[3 * j + 2];
  }
  if (nlhs == 2) plhs[1] = mxCreateDoubleScalar(reversions);
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { borderSegments(nlhs, plhs, nrhs, prhs); });
}
