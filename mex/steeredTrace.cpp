// [border, correspFull] = steeredTrace(correspFull, grOld, grNew, imOld, imNew, A, biPrefLen,
// repair): edge points followed from the previous frame into the current one.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "args.h"
#include "corrs.h"
#include "gradient_args.h"
#include "matrix3.h"
#include "mex.h"

using namespace tracker::detail;

namespace {

const char kUsage[] =
    "usage: [border, correspFull] = steeredTrace(correspFull, grOld, grNew, imOld, imNew, A, "
    "biPrefLen, repair)";

// Checks each argument before using it, then runs the search on a private copy of the points and
// builds both outputs from that copy. The size of grOld.a is the reference: the later planes and
// images are measured against its rows and cols, so that check has to stay ahead of theirs. The
// code goes on after each refuse as if the condition held, so refuse must not return.
void steeredTrace(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 8) refuse(kUsage);
  const mxArray* cf = prhs[0];
  // One column per point: elements 0 and 1 are the previous position, 2 and 3 the current one. The
  // class must match because the data is copied below as raw unsigned values.
  if (mxGetM(cf) != 4 || !mxIsUint32(cf))
    refuse("The \"correspFull\" array must be UINT32 of size 4xLEN!");
  const size_t count = mxGetN(cf);
  // The count is narrowed to unsigned for the calls below; a larger one would wrap and leave
  // points unchecked.
  if (count > UINT32_MAX) refuse("correspFull has too many columns");
  // A MEX function must not change its inputs, so the search gets this copy to write to.
  std::vector<unsigned> points(4 * count);
  if (count) std::memcpy(points.data(), mxGetData(cf), points.size() * sizeof(unsigned));

  const mxArray* grOldIn = prhs[1];
  if (!isSingleStruct(grOldIn) || !fieldData(grOldIn, "a"))
    refuse("Invalid gradient structure (grOld)!");
  const mxArray* aOld = mxGetField(grOldIn, 0, "a");
  const size_t rows = mxGetM(aOld), cols = mxGetN(aOld);
  requirePlane(grOldIn, "grOld", "a", rows, cols, "grOld.a");
  // Both sizes are narrowed to int for the search.
  if (rows > INT32_MAX || cols > INT32_MAX) refuse("grOld.a is too large");
  // Rows 1 and 2 are read as the source, rows 3 and 4 are marked when no candidate replaces them.
  for (const unsigned row : {0u, 2u}) {
    // A result below count is the 0-based column of a point outside the image, and the message
    // adds 1, so k = 0 is reported as column 1.
    const size_t k = firstPointOutside(points.data(), static_cast<unsigned>(count), row,
                                       static_cast<unsigned>(rows), static_cast<unsigned>(cols));
    if (k < count)
      refuse("correspFull column %zu: the %s position (%u, %u) lies outside the %zux%zu image",
             k + 1, row ? "current" : "previous", points[4 * k + row], points[4 * k + row + 1],
             rows, cols);
  }

  const mxArray* grNewIn = prhs[2];
  if (!isSingleStruct(grNewIn) || !fieldData(grNewIn, "a") || !fieldData(grNewIn, "m"))
    refuse("Invalid gradient structure (grNew)!");
  requirePlane(grNewIn, "grNew", "a", rows, cols, "grOld.a");
  requirePlane(grNewIn, "grNew", "m", rows, cols, "grOld.a");
  // Only a is passed for the old frame, and a and m for the new one. The null members must not be
  // read by anything the search calls.
  const Gradient grOld = {nullptr, nullptr, mxGetPr(aOld), nullptr};
  const Gradient grNew = {nullptr, nullptr, fieldData(grNewIn, "a"), fieldData(grNewIn, "m")};

  // An image holds one pixel per column with its channels down the rows: a 480x640 frame of 3
  // channels is 3x307200.
  const size_t pixels = rows * cols;
  const mxArray* imOld = prhs[3];
  const size_t depth = mxGetM(imOld);
  if (mxGetN(imOld) != pixels)
    refuse("Invalid image size (imOld)!\n  (Expected ICx%zu, got %zux%zu!)", pixels, depth,
           static_cast<size_t>(mxGetN(imOld)));
  realDoubles(imOld, "imOld");
  if (depth > UINT32_MAX) refuse("imOld has too many channels");
  const mxArray* imNew = prhs[4];
  if (mxGetN(imNew) != pixels || mxGetM(imNew) != depth)
    refuse("Invalid image size (imNew)!\n  (Expected %zux%zu, got %zux%zu!)", depth, pixels,
           static_cast<size_t>(mxGetM(imNew)), static_cast<size_t>(mxGetN(imNew)));
  realDoubles(imNew, "imNew");

  const mxArray* A = prhs[5];
  if (mxGetNumberOfElements(A) != 9) refuse("Invalid A size!");
  const double rotation = a2rot(realDoubles(A, "A"));
  // The search lines are turned by it: an angle that is not a number puts them nowhere.
  if (std::isnan(rotation))
    refuse(
        "A must be a map with a rotation angle: asin(A(2,1) / sqrt(A(1,1) A(2,2) - A(1,2) A(2,1))) "
        "is not a number");

  if (mxGetNumberOfElements(prhs[6]) != 1) refuse("Preferred length must be scalar!");
  // A length of 10 gives 2 * 30 + 1 = 61 samples per line and patches of 21 * depth doubles in the
  // limits checked below.
  const double biPrefLen = mxGetScalar(prhs[6]);
  // The comparison is negated so that NaN, which compares false, is refused along with zero and
  // negative lengths; infinity needs the second test.
  if (!(biPrefLen > 0) || !std::isfinite(biPrefLen))
    refuse("biPrefLen must be positive and finite (it is %g)", biPrefLen);
  // 2 * ceil(3 * biPrefLen) + 1 samples per line as an unsigned 32-bit count, and two patches of
  // (2 * ceil(biPrefLen) + 1) * depth doubles.
  if (std::ceil(3 * biPrefLen) > 2147483647.0 ||
      (depth &&
       2 * static_cast<size_t>(std::ceil(biPrefLen)) + 1 > SIZE_MAX / sizeof(double) / depth))
    refuse("biPrefLen %g is too large", biPrefLen);

  // A sparse false holds no byte to read.
  if (!mxIsLogicalScalar(prhs[7]) || mxIsSparse(prhs[7]))
    refuse("Repair flag must be logical scalar!");
  const bool repair = *mxGetLogicals(prhs[7]) != 0;

  const int r = static_cast<int>(rows);
  const unsigned n = static_cast<unsigned>(count);
  // This has to come before both outputs, since the border mask and the returned array are made
  // from the points as the search leaves them.
  guidedEdgeSearchIteration(points.data(), grOld, grNew, mxGetPr(imOld), mxGetPr(imNew), rotation,
                            biPrefLen, repair, r, static_cast<int>(cols),
                            static_cast<unsigned>(depth), n);

  // Made even when nlhs is 0, because the host still takes one output then and shows it as ans.
  // The matrix starts all false, so only the border needs marking.
  plhs[0] = mxCreateLogicalMatrix(rows, cols);
  markBorder(reinterpret_cast<unsigned char*>(mxGetLogicals(plhs[0])), points.data(), r, n);
  if (nlhs >= 2) {
    // Every element is written.
    plhs[1] = mxCreateUninitNumericMatrix(4, count, mxUINT32_CLASS, mxREAL);
    if (count) std::memcpy(mxGetData(plhs[1]), points.data(), points.size() * sizeof(unsigned));
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { steeredTrace(nlhs, plhs, nrhs, prhs); });
}
