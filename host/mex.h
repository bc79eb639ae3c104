// Our own MEX host layer: the mx/mex operations the gateways use, so that C++ tests, sanitizers and
// fuzzers can call every gateway as MATLAB or Octave would. Written from the documented behaviour
// the gateways rely on; Octave and MATLAB builds include their own mex.h instead.
#pragma once

#include <cstddef>

typedef size_t mwSize;
typedef size_t mwIndex;
typedef ptrdiff_t mwSignedIndex;
typedef bool mxLogical;
typedef char mxChar;

typedef struct mxArray_tag mxArray;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

extern "C" {

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Reading
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
size_t mxGetNumberOfElements(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
const mwSize* mxGetDimensions(const mxArray* a);
double* mxGetPr(const mxArray* a);
double* mxGetPi(const mxArray* a);
void* mxGetData(const mxArray* a);
mxLogical* mxGetLogicals(const mxArray* a);
double mxGetScalar(const mxArray* a);
const char* mxGetClassName(const mxArray* a);
mxClassID mxGetClassID(const mxArray* a);
mxArray* mxGetField(const mxArray* a, mwIndex index, const char* name);
mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex index, int field);
int mxGetNumberOfFields(const mxArray* a);
const char* mxGetFieldNameByNumber(const mxArray* a, int field);
int mxGetFieldNumber(const mxArray* a, const char* name);
size_t mxGetElementSize(const mxArray* a);
// Copies a char array into buf as a C string: 0, or 1 when a is not char or does not fit (then
// buf holds what fits).
int mxGetString(const mxArray* a, char* buf, mwSize buflen);

// Tests
bool mxIsDouble(const mxArray* a);
bool mxIsSingle(const mxArray* a);
bool mxIsUint32(const mxArray* a);
bool mxIsUint8(const mxArray* a);
bool mxIsInt8(const mxArray* a);
bool mxIsStruct(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsLogicalScalar(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsEmpty(const mxArray* a);

// Outputs; every array is zero-filled (all false) and every struct field unset (null).
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity flag);
mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls, mxComplexity flag);
// Left to the caller to fill: here every byte is 0xFF (a double reads as not-a-number), so that a
// test sees any element a gateway fails to write.
mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity flag);
mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls,
                                    mxComplexity flag);
mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n);
mxArray* mxCreateLogicalArray(mwSize ndim, const mwSize* dims);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names);
mxArray* mxCreateString(const char* text);
void mxSetFieldByNumber(mxArray* a, mwIndex index, int field, mxArray* value);
void mxSetField(mxArray* a, mwIndex index, const char* name, mxArray* value);
void mxDestroyArray(mxArray* a);

// Reporting
[[noreturn]] void mexErrMsgTxt(const char* text);
[[noreturn]] void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
void mexWarnMsgTxt(const char* text);
int mexPrintf(const char* format, ...);
}
