#include "leastSquares.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "ccmath.h"
#include "scratch.h"

namespace tracker::detail {

std::size_t lsqPInvScratchSize(uint32_t E, uint32_t P) {
  // The routines run one after another: a column of up to E doubles, or minv's 2P.
  return static_cast<std::size_t>(E) * P + static_cast<std::size_t>(P) * P +
         std::max<std::size_t>(E, 2 * static_cast<std::size_t>(P));
}

uint32_t lsqPInv(double* x, const double* Mt, const double* r, uint32_t E, uint32_t P,
                 double* scratch) {
  std::vector<double> own;
  scratch = scratchOr(scratch, own, lsqPInvScratchSize(E, P));
  const int e = static_cast<int>(E);
  const int p = static_cast<int>(P);
  double* s1 = scratch;
  double* s2 = s1 + static_cast<std::size_t>(E) * P;
  double* rest = s2 + static_cast<std::size_t>(P) * P;
  mattr(s1, Mt, p, e);
  rmmult(s2, Mt, s1, p, e, p, rest);
  const int status = minv(s2, p, rest);
  // The pseudo-inverse overwrites M, which is no longer needed.
  rmmult(s1, s2, Mt, p, p, e, rest);
  rmmult(x, s1, r, p, e, 1, rest);
  return static_cast<uint32_t>(status);
}

}  // namespace tracker::detail
