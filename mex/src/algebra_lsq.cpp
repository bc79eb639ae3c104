/*
 * Builds M^T M from the transposed input, inverts it in place and applies the resulting P x E
 * pseudo-inverse to r.
 */
#include "algebra_lsq.h"

#include <cstddef>
#include <vector>

#include "ccmath.h"

uint32_t lsqPInv(double* x, const double* Mt, const double* r, uint32_t E, uint32_t P) {
  const int e = static_cast<int>(E);
  const int p = static_cast<int>(P);
  std::vector<double> s1(static_cast<std::size_t>(E) * P);
  std::vector<double> s2(static_cast<std::size_t>(P) * P);
  mattr(s1.data(), Mt, p, e);
  rmmult(s2.data(), Mt, s1.data(), p, e, p);
  const int status = minv(s2.data(), p);
  // The pseudo-inverse overwrites M, which is no longer needed.
  rmmult(s1.data(), s2.data(), Mt, p, p, e);
  rmmult(x, s1.data(), r, p, e, 1);
  // A status of -1 becomes 4294967295 here; x has been written even then.
  return static_cast<uint32_t>(status);
}
