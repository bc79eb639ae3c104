// The least a gateway can cost when called from Octave: given the gateway's own inputs, it finds
// where the host keeps each of them (every array's data, every field's of a struct, none of the
// values read) and creates outputs of the sizes the gateway returns, and hands them back.
// gatewayFloor(kind, the gateway's inputs) with kind
//   1: slopeField(img): the gradient structure, four planes of img's size, uninitialised,
//   2: borderSegments(border, gr): the line image (border's size x 3), zero-filled as that image
//      is but at the border pixels, and a scalar,
//   3: trustDecay(ptQualityOld, ...): a plane of ptQualityOld's size, uninitialised,
//   4: freeTrace(correspFull, gr, ...) and steeredTrace(correspFull, grOld, ...): the border
//      image (gr.a's size, logical, zero-filled as it is but at the points) and correspFull's
//      4 x count, uninitialised,
//   5: windowTracker('track', id, frame): the 2 x 4 window and the struct of six fields.
// The second output is made only when asked for, as the gateways do. A benchmark module only
// (bench/gateways_peer.m); it is not part of the package.
#include <initializer_list>

#include "mex.h"

namespace {

// Where the host keeps a's data, or each field's of a 1 x 1 struct: what a gateway asks for before
// it reads an input.
void reach(const mxArray* a) {
  if (!mxIsStruct(a)) {
    mxGetData(a);
    return;
  }
  for (int f = 0; f < mxGetNumberOfFields(a); ++f) mxGetData(mxGetFieldByNumber(a, 0, f));
}

mxArray* windowStats() {
  const char* names[] = {"points", "inliers", "estimated", "score", "status", "confidence"};
  mxArray* s = mxCreateStructMatrix(1, 1, 6, names);
  for (int f : {0, 1, 3, 5}) mxSetFieldByNumber(s, 0, f, mxCreateDoubleScalar(0));
  mxSetFieldByNumber(s, 0, 2, mxCreateLogicalMatrix(1, 1));
  mxSetFieldByNumber(s, 0, 4, mxCreateString("tracked"));
  return s;
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const int kind = nrhs >= 2 ? static_cast<int>(mxGetScalar(prhs[0])) : 0;
  if (kind < 1 || kind > 5) mexErrMsgTxt("usage: gatewayFloor(kind, the gateway's inputs)");
  for (int k = 1; k < nrhs; ++k) reach(prhs[k]);
  // The array whose size the outputs take (none for the window).
  const mxArray* sized = kind == 4 ? mxGetField(prhs[2], 0, "a") : prhs[1];
  const mwSize M = mxGetM(sized), N = mxGetN(sized);
  if (kind == 1) {
    const char* names[4] = {"x", "y", "m", "a"};
    plhs[0] = mxCreateStructMatrix(1, 1, 4, names);
    for (int f = 0; f < 4; ++f)
      mxSetFieldByNumber(plhs[0], 0, f, mxCreateUninitNumericMatrix(M, N, mxDOUBLE_CLASS, mxREAL));
  } else if (kind == 2) {
    const mwSize dims[3] = {M, N, 3};
    plhs[0] = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
    if (nlhs >= 2) plhs[1] = mxCreateDoubleScalar(0);
  } else if (kind == 3) {
    plhs[0] = mxCreateUninitNumericMatrix(M, N, mxDOUBLE_CLASS, mxREAL);
  } else if (kind == 4) {
    plhs[0] = mxCreateLogicalMatrix(M, N);
    if (nlhs >= 2)
      plhs[1] = mxCreateUninitNumericMatrix(4, mxGetN(prhs[1]), mxUINT32_CLASS, mxREAL);
  } else {
    plhs[0] = mxCreateDoubleMatrix(2, 4, mxREAL);
    mxArray* s = windowStats();
    if (nlhs >= 2)
      plhs[1] = s;
    else
      mxDestroyArray(s);
  }
}
