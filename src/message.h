// How the library's messages write a number.
#pragma once

#include <cstdio>
#include <string>

namespace tracker::detail {

// v as %g writes it: short, and "nan" or "inf" where it is not finite.
inline std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace tracker::detail
