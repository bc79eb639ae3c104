// Linear least squares through the normal equations, on the matrix routines of ccmath.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tracker::detail {

// Least-squares solution x (P entries) of M x = r through the normal equations,
// x = (M^T M)^-1 M^T r. M is E x P and passed transposed: Mt is row-major P x E, one row of
// coefficients per unknown. Returns 0, or 4294967295 when M^T M is singular (x is then
// meaningless). A scratch buffer of lsqPInvScratchSize(E, P) doubles spares every allocation.
uint32_t lsqPInv(double* x, const double* Mt, const double* r, uint32_t E, uint32_t P,
                 double* scratch = nullptr);
// Doubles of scratch lsqPInv needs: M, the normal matrix, then room for the matrix routines.
std::size_t lsqPInvScratchSize(uint32_t E, uint32_t P);

}  // namespace tracker::detail
