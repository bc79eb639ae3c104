// Argument checks every gateway repeats. A failed check throws std::invalid_argument with its
// message; runGateway turns any exception into a host error, so gateway bodies never call
// mexErrMsgTxt themselves (the hosts' error call unwinds or jumps, and Octave's is itself a
// std::exception).
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "mex.h"
#include "tracker/conventions.h"

[[noreturn]] inline void refuse(const char* format, ...) {
  char msg[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  throw std::invalid_argument(msg);
}

// The message is copied into a fixed buffer so that nothing owning memory is alive when the host
// raises it.
template <class Body>
void runGateway(Body&& body) {
  char msg[256];
  try {
    body();
    return;
  } catch (const std::bad_alloc&) {
    std::snprintf(msg, sizeof msg, "out of memory");
  } catch (const std::exception& e) {
    std::snprintf(msg, sizeof msg, "%s", e.what());
  }
  mexErrMsgTxt(msg);
}

// Sparse arrays keep their values in another layout, so reading them as dense would run off.
inline bool isRealDouble(const mxArray* a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

inline const double* realDoubles(const mxArray* a, const char* name) {
  if (!isRealDouble(a))
    refuse("%s must be a real double array (it is %s%s%s)", name, mxIsComplex(a) ? "complex " : "",
           mxIsSparse(a) ? "sparse " : "", mxGetClassName(a));
  return mxGetPr(a);
}

// At least `count` real doubles.
inline const double* realDoublesAtLeast(const mxArray* a, const char* name, size_t count) {
  const double* p = realDoubles(a, name);
  if (mxGetNumberOfElements(a) < count)
    refuse("%s must hold at least %zu doubles (it holds %zu)", name, count,
           static_cast<size_t>(mxGetNumberOfElements(a)));
  return p;
}

// A real double matrix with exactly `rows` rows and any number of columns.
inline const double* realDoubleRows(const mxArray* a, const char* name, size_t rows) {
  const double* p = realDoubles(a, name);
  if (mxGetNumberOfDimensions(a) != 2 || mxGetM(a) != rows)
    refuse("%s must be a real double matrix with %zu rows", name, rows);
  return p;
}

inline double realScalar(const mxArray* a, const char* name) {
  if (!isRealDouble(a) || mxGetNumberOfElements(a) != 1)
    refuse("%s must be a real double scalar", name);
  return *mxGetPr(a);
}

// A switch a MATLAB user may give as a number or as true/false.
inline double flagScalar(const mxArray* a, const char* name) {
  if (!(isRealDouble(a) || (mxIsLogical(a) && !mxIsSparse(a))) || mxGetNumberOfElements(a) != 1)
    refuse("%s must be a real double or logical scalar", name);
  return mxGetScalar(a);
}

inline double finiteScalar(const mxArray* a, const char* name) {
  const double v = realScalar(a, name);
  if (!std::isfinite(v)) refuse("%s must be finite", name);
  return v;
}

// Exactly `count` real doubles, in any shape.
inline const double* realDoublesExactly(const mxArray* a, const char* name, size_t count) {
  const double* p = realDoubles(a, name);
  if (mxGetNumberOfElements(a) != count)
    refuse("%s must hold %zu doubles (it holds %zu)", name, count,
           static_cast<size_t>(mxGetNumberOfElements(a)));
  return p;
}

// A seed of the one domain, 0 ... 2^32 - 1, in any real numeric class; none for []. Anything else
// is refused with "NAME " + tracker::kSeedDomain.
inline std::optional<uint32_t> seedScalar(const mxArray* a, const char* name) {
  if (isRealDouble(a) && mxIsEmpty(a)) return std::nullopt;
  if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1 ||
      !tracker::isSeed(mxGetScalar(a)))
    refuse("%s %s", name, tracker::kSeedDomain);
  return static_cast<uint32_t>(mxGetScalar(a));
}

// A double scalar that is a number (infinities taken).
inline double numberScalar(const mxArray* a, const char* name) {
  const double v = realScalar(a, name);
  if (std::isnan(v)) refuse("%s must be a number (it is nan)", name);
  return v;
}
