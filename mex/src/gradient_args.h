// Reading the planes of a gradient structure (the struct with fields "x", "y", "m", "a") in the
// gateways that take one.
#pragma once

#include "args.h"

// A 1x1 struct, as the gradient structure is.
inline bool isSingleStruct(const mxArray* s) {
  return mxIsStruct(s) && mxGetNumberOfElements(s) == 1;
}

// The double data of a field of element 0; null for a missing field or one without data.
inline double* fieldData(const mxArray* s, const char* name) {
  const mxArray* f = mxGetField(s, 0, name);
  return f ? mxGetPr(f) : nullptr;
}

// A field that is read must be real double and rows x cols, as the plane of `reference` is.
inline void requirePlane(const mxArray* s, const char* name, size_t rows, size_t cols,
                         const char* reference) {
  const mxArray* f = mxGetField(s, 0, name);
  if (!isRealDouble(f))
    refuse("Field \"%s\" of the gradient structure must be real double (it is %s%s)", name,
           mxIsComplex(f) ? "complex " : "", mxGetClassName(f));
  if (mxGetM(f) != rows || mxGetN(f) != cols)
    refuse("Field \"%s\" of the gradient structure must be %zux%zu as %s is (it is %zux%zu)", name,
           rows, cols, reference, static_cast<size_t>(mxGetM(f)), static_cast<size_t>(mxGetN(f)));
}
