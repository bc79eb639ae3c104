// Values to try every option of the table with, for the tests of each face: those outside its
// range and those just inside it, all written as doubles.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "tracker/options.h"

namespace optioncases {

struct Values {
  std::vector<double> outside;  // refused
  std::vector<double> inside;   // taken
  // For an option given by name (the model): the names refused and taken.
  std::vector<std::string> outsideNames, insideNames;
};

// The next value of type T from x towards `to`; for a double, the smallest normal one past 0,
// as strtod (and so the command line) takes no subnormal number.
template <class T>
double past(double x, double to) {
  if constexpr (std::is_integral_v<T>) {
    return to > x ? std::floor(x) + 1 : std::ceil(x) - 1;
  } else {
    const double y = std::nextafter(x, to);
    return std::fpclassify(y) == FP_SUBNORMAL ? std::copysign(DBL_MIN, y) : y;
  }
}

// Refused: not a number and the infinities (for a double), each limit when open and the value
// past it when closed, and the value past the further bound. Taken: the default, each limit
// when closed and the value inside it when open, the further bound, and the largest and
// lowest values where there is no limit. A switch takes both values, the seed any, the model
// its names only (not another spelling of them, nor none).
inline Values valuesOf(const tracker::OptionEntry& entry) {
  const double inf = std::numeric_limits<double>::infinity();
  Values v;
  std::visit(
      [&](auto member) {
        using T = std::decay_t<decltype(tracker::Options().*member)>;
        if constexpr (std::is_same_v<T, bool>) {
          v.inside = {0, 1};
        } else if constexpr (std::is_same_v<T, tracker::Model>) {
          v.outsideNames = {"perspective", "Homography"};
          v.insideNames.assign(std::begin(tracker::kModelNames), std::end(tracker::kModelNames));
        } else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) {
          v.inside = {0, 4294967295.0};
        } else {
          v.inside = {static_cast<double>(tracker::Options().*member)};
          if (entry.range == tracker::Range::any) return;
          if constexpr (!std::is_integral_v<T>) v.outside = {NAN, inf, -inf};
          const tracker::Limits l = tracker::limitsOf(entry.range);
          const bool byMost = entry.most < l.hi;  // the further bound is the upper limit
          const double hi = byMost ? entry.most : l.hi;
          const bool hiOpen = !byMost && l.open;
          if (std::isfinite(l.lo)) {
            v.outside.push_back(l.open ? l.lo : past<T>(l.lo, -inf));
            v.inside.push_back(l.open ? past<T>(l.lo, inf) : l.lo);
          } else {
            v.inside.push_back(std::numeric_limits<T>::lowest());
          }
          if (std::isfinite(hi)) {
            v.outside.push_back(hiOpen ? hi : past<T>(hi, inf));
            v.inside.push_back(hiOpen                  ? past<T>(hi, -inf)
                               : std::is_integral_v<T> ? std::floor(hi)
                                                       : hi);
          } else {
            v.inside.push_back(std::numeric_limits<T>::max());
          }
        }
      },
      entry.member);
  return v;
}

// Sets the option's member to v, converted to its type.
inline void set(const tracker::OptionEntry& entry, tracker::Options& o, double v) {
  std::visit(
      [&](auto member) {
        using T = std::decay_t<decltype(o.*member)>;
        if constexpr (std::is_same_v<T, bool>)
          o.*member = v != 0;
        else if constexpr (std::is_same_v<T, tracker::Model>)
          o.*member = static_cast<tracker::Model>(static_cast<int>(v));
        else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>)
          o.*member = static_cast<std::uint32_t>(v);
        else
          o.*member = static_cast<T>(v);
      },
      entry.member);
}

}  // namespace optioncases
