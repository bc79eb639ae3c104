#ifndef FW_TOOLS_STD_VECTOR_OVERLOADS_H
#define FW_TOOLS_STD_VECTOR_OVERLOADS_H

#include <sstream>
#include <vector>

#include "lineFit/fw_tools/exception_l.h"

namespace fw {

// Element-wise difference; vectors of different lengths are an error, not a truncation.
template <typename T, typename R>
std::vector<T> operator-(const std::vector<T>& a, const std::vector<R>& b) {
  if (a.size() != b.size()) {
    std::ostringstream details;
    details << "size mismatch. vec1 had size " << a.size() << " but vec2 had size " << b.size();
    throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
  }
  std::vector<T> difference(a.size());
  for (size_t i = 0; i < a.size(); ++i) difference[i] = a[i] - b[i];
  return difference;
}

}  // namespace fw

#endif  // FW_TOOLS_STD_VECTOR_OVERLOADS_H
