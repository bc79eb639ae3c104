#pragma once

#include <cstdint>

// Least-squares solution x (P entries) of M x = r through the normal equations,
// x = (M^T M)^-1 M^T r. M is E x P and passed transposed: Mt is row-major P x E, one row of
// coefficients per unknown. Returns 0, or 4294967295 when M^T M is singular (x is then
// meaningless).
uint32_t lsqPInv(double* x, const double* Mt, const double* r, uint32_t E, uint32_t P);
