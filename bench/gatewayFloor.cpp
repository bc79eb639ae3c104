// The least a gateway can cost when called from Octave: it only creates outputs of the sizes a
// gateway returns and hands them back. gatewayFloor(kind, image [, correspFull]) with kind
//   1: slopeField's gradient structure (four planes of image's size), uninitialised,
//   2: borderSegments' line image (image's size x 3), zero-filled as that image is but at the
//      border pixels, and a scalar,
//   3: trustDecay's plane (image's size), uninitialised,
//   4: freeTrace's and steeredTrace's border image (image's size, logical, zero-filled as it is
//      but at the points) and correspFull's 4 x count, uninitialised,
//   5: windowTracker's 'track': the 2 x 4 window and the struct of six fields it returns.
// The second output is made only when asked for, as the gateways do. A benchmark module only
// (bench/gateways_peer.m); it is not part of the package.
#include <initializer_list>

#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 2) mexErrMsgTxt("usage: gatewayFloor(kind, image)");
  const int kind = static_cast<int>(mxGetScalar(prhs[0]));
  const mwSize M = mxGetM(prhs[1]), N = mxGetN(prhs[1]);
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
  } else if (kind == 5) {
    plhs[0] = mxCreateDoubleMatrix(2, 4, mxREAL);
    const char* names[] = {"points", "inliers", "estimated", "score", "status", "confidence"};
    mxArray* s = mxCreateStructMatrix(1, 1, 6, names);
    for (int f : {0, 1, 3, 5}) mxSetFieldByNumber(s, 0, f, mxCreateDoubleScalar(0));
    mxSetFieldByNumber(s, 0, 2, mxCreateLogicalMatrix(1, 1));
    mxSetFieldByNumber(s, 0, 4, mxCreateString("tracked"));
    if (nlhs >= 2)
      plhs[1] = s;
    else
      mxDestroyArray(s);
  } else {
    if (nrhs < 3) mexErrMsgTxt("usage: gatewayFloor(4, image, correspFull)");
    plhs[0] = mxCreateLogicalMatrix(M, N);
    if (nlhs >= 2)
      plhs[1] = mxCreateUninitNumericMatrix(4, mxGetN(prhs[2]), mxUINT32_CLASS, mxREAL);
  }
}
