// Scratch memory that the caller may lend: functions that need working space take a pointer to
// it and allocate their own only where the caller passes none.
#pragma once

#include <cstddef>
#include <vector>

namespace tracker::detail {

// The caller's scratch, or `own` sized to `size` doubles where there is none.
inline double* scratchOr(double* scratch, std::vector<double>& own, std::size_t size) {
  if (scratch) return scratch;
  own.resize(size);
  return own.data();
}

}  // namespace tracker::detail
