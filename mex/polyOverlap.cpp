// inter = polyOverlap(p1, p2): the whole-number size of the overlap of two polygons.
#include <cmath>
#include <cstdint>
#include <vector>

#include "args.h"
#include "intersection.h"
#include "mex.h"

using namespace tracker::detail;

namespace {

const char kUsage[] = "usage: [inter] = polyOverlap(p1, p2)";

// Copies the columns of a 2 x n vertex matrix; the host's array is only read.
std::vector<point> loadPolygon(const mxArray* p, const char* name) {
  if (mxIsComplex(p)) refuse("%s must be real", name);
  if (mxIsSparse(p)) refuse("%s must be a full (not sparse) matrix", name);
  if (mxGetNumberOfDimensions(p) != 2 || (mxGetM(p) != 2 && mxGetNumberOfElements(p) != 0))
    refuse("%s must have two rows (x and y), one column per vertex", name);
  const double* v = mxGetPr(p);
  const size_t n = mxGetN(p);
  if (mxGetNumberOfElements(p) == 0) return {};
  if (n > INT32_MAX) refuse("%s has too many vertices", name);
  std::vector<point> poly(n);
  for (size_t i = 0; i < n; ++i) {
    poly[i] = {v[2 * i], v[2 * i + 1]};
    if (!std::isfinite(poly[i].x) || !std::isfinite(poly[i].y))
      refuse("%s: vertex %zu is not finite", name, i + 1);
  }
  return poly;
}

void polyOverlap(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (void)nlhs;
  if (nrhs < 2) refuse(kUsage);
  if (!mxIsDouble(prhs[0]) || !mxIsDouble(prhs[1]))
    refuse("Not doubles!\n  P1 is of class %s, P2 is of class %s!", mxGetClassName(prhs[0]),
           mxGetClassName(prhs[1]));
  const std::vector<point> a = loadPolygon(prhs[0], "p1");
  const std::vector<point> b = loadPolygon(prhs[1], "p2");
  const double area =
      intersectionArea(static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  // Truncated in double rather than through a 32-bit integer: overlaps of 2^31 or more stay right.
  plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
  *mxGetPr(plhs[0]) = std::fabs(std::trunc(area));
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { polyOverlap(nlhs, plhs, nrhs, prhs); });
}
