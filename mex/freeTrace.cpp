// [border, correspFull] = freeTrace(correspFull, gr, biPrefLen): moves the current positions
// (rows 3 and 4) of the edge points onto nearby strong edges along their gradient directions and
// marks where they end in a logical image of the gradient's size.
#include <cmath>
#include <cstdint>
#include <vector>

#include "args.h"
#include "corrs.h"
#include "gradient_args.h"
#include "mex.h"

using namespace tracker::detail;

namespace {

const char kUsage[] = "usage: [border, correspFull] = freeTrace(correspFull, gr, biPrefLen)";

// Checks every argument before any work starts: the search and the border marking index the planes
// directly from the point coordinates, so they rely on these checks. Outputs are created only
// after the search has finished.
void freeTrace(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 3) refuse(kUsage);

  const mxArray* corresp = prhs[0];
  const size_t count = mxGetN(corresp);
  if (mxGetM(corresp) != 4) refuse("The \"correspFull\" array must be of size 4xLEN!");
  if (!mxIsUint32(corresp)) refuse("The \"correspFull\" array must be of class UINT32!");
  if (count > UINT32_MAX) refuse("correspFull has too many columns");
  const unsigned* data = static_cast<const unsigned*>(mxGetData(corresp));
  // The search moves points in place, so it gets a copy and the caller's array stays unchanged.
  std::vector<unsigned> points(data, data + 4 * count);

  const mxArray* gr = prhs[1];
  // The struct test must come first, since the field lookups need a struct. Absent fields have to
  // be refused here because requirePlane inspects a field without testing it for null.
  if (!isSingleStruct(gr) || !fieldData(gr, "m") || !fieldData(gr, "a"))
    refuse("Invalid gradient structure!");
  const mxArray* a = mxGetField(gr, 0, "a");
  const size_t rows = mxGetM(a), cols = mxGetN(a);
  // Plane a sets the size, so for it this call really tests only the type; m must then match it.
  requirePlane(gr, "gr", "a", rows, cols, "gr.a");
  requirePlane(gr, "gr", "m", rows, cols, "gr.a");
  if (rows > UINT32_MAX || cols > UINT32_MAX) refuse("gr.a is too large");

  if (mxGetNumberOfElements(prhs[2]) != 1) refuse("Preferred length must be scalar!");
  const double biPrefLen = mxGetScalar(prhs[2]);
  // Written as a negated comparison so that not-a-number is refused too.
  if (!(biPrefLen >= 0) || !std::isfinite(biPrefLen))
    refuse("biPrefLen must be finite and not negative (it is %g)", biPrefLen);
  // 2 ceil(3 biPrefLen) + 1 samples per line, counted in 32 bits.
  if (!(std::ceil(3 * biPrefLen) <= (UINT32_MAX - 1) / 2))
    refuse("biPrefLen %g is too large", biPrefLen);

  // Row 2, counted from 0, selects the current position. The result is a 0-based column: 4 is
  // reported as column 5, with its coordinates at points[18] and points[19].
  const size_t outside =
      firstPointOutside(points.data(), static_cast<unsigned>(count), 2, static_cast<unsigned>(rows),
                        static_cast<unsigned>(cols));
  if (outside < count)
    refuse("correspFull column %zu: the current position (%u, %u) lies outside the %zux%zu image",
           outside + 1, points[4 * outside + 2], points[4 * outside + 3], rows, cols);

  // The order is x, y, a, m; the search reads only the last two.
  const Gradient planes = {nullptr, nullptr, mxGetPr(a), fieldData(gr, "m")};
  unguidedEdgeSearchIteration(points.data(), planes, biPrefLen, static_cast<unsigned>(rows),
                              static_cast<unsigned>(cols), static_cast<unsigned>(count));

  // Starts all false, which markBorder needs because it only sets elements. Points that end on the
  // same pixel share one mark.
  plhs[0] = mxCreateLogicalMatrix(rows, cols);
  markBorder(reinterpret_cast<unsigned char*>(mxGetLogicals(plhs[0])), points.data(),
             static_cast<unsigned>(rows), static_cast<unsigned>(count));
  if (nlhs >= 2) {
    // Every element is written.
    plhs[1] = mxCreateUninitNumericMatrix(4, count, mxUINT32_CLASS, mxREAL);
    unsigned* out = static_cast<unsigned*>(mxGetData(plhs[1]));
    for (size_t i = 0; i < points.size(); ++i) out[i] = points[i];
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { freeTrace(nlhs, plhs, nrhs, prhs); });
}
