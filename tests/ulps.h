// Distance of two doubles in units in the last place, for tests of approximated functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// NaN is 0 from NaN and far from anything else.
inline int64_t ulpsApart(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
  int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  if (ia < 0) ia = INT64_MIN - ia;  // order negative doubles below positive ones
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}
