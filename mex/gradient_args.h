// Reading the planes of a gradient structure (the struct with fields "x", "y", "m", "a") in the
// gateways that take one.
#pragma once

#include "args.h"

// A 1x1 struct, as the gradient structure is.
inline bool isSingleStruct(const mxArray* s) {
  return mxIsStruct(s) && mxGetNumberOfElements(s) == 1;
}

// The double data of a field of element 0; null for a missing field or one without data.
inline double* fieldData(const mxArray* s, const char* field) {
  const mxArray* f = mxGetField(s, 0, field);
  return f ? mxGetPr(f) : nullptr;
}

// A field that is read must be a real double rows x cols plane, as `reference` is. Messages name
// it as argument.field, for instance gr.m.
inline void requirePlane(const mxArray* s, const char* argument, const char* field, size_t rows,
                         size_t cols, const char* reference) {
  const mxArray* f = mxGetField(s, 0, field);
  if (!isRealDouble(f))
    refuse("%s.%s must be real double (it is %s%s%s)", argument, field,
           mxIsComplex(f) ? "complex " : "", mxIsSparse(f) ? "sparse " : "", mxGetClassName(f));
  if (mxGetM(f) != rows || mxGetN(f) != cols)
    refuse("%s.%s must be %zux%zu as %s is (it is %zux%zu)", argument, field, rows, cols, reference,
           static_cast<size_t>(mxGetM(f)), static_cast<size_t>(mxGetN(f)));
}
