// The layout of a line-correspondence record, the estimator's input: thirteen doubles, the
// first-frame line (a, b, c), the second-frame line (a, b, c), the first-frame point (x, y, w) at
// which evidence is read, three values carried along untouched and the caller's index. Records
// lie one after another in a flat array, which is a 13 x n column-major matrix to Octave.
#pragma once

#include <cstddef>

namespace tracker::detail::record {

constexpr unsigned kFirstLine = 0;
constexpr unsigned kSecondLine = 3;
constexpr unsigned kPoint = 6;
constexpr unsigned kCarried = 9;
constexpr unsigned kIndex = 12;
// Doubles per record.
constexpr unsigned kSize = 13;

// Record i of the array u.
inline double* at(double* u, std::size_t i) { return u + i * kSize; }
inline const double* at(const double* u, std::size_t i) { return u + i * kSize; }

}  // namespace tracker::detail::record
