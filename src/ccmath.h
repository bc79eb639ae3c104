#pragma once

namespace tracker::detail {

// Dense row-major matrices: element (i, j) of a matrix with c columns is entry i * c + j.

// a = transpose of b, where b is m x n and a is n x m. a must not overlap b.
void mattr(double* a, const double* b, int m, int n);

// rm = a * b for a of n x m and b of m x l. rm must not overlap a or b. A scratch buffer of m
// doubles spares the allocation of the column buffer.
void rmmult(double* rm, const double* a, const double* b, int n, int m, int l,
            double* scratch = nullptr);

// Replaces the n x n matrix a by its inverse and returns 0, or returns -1 when a is singular,
// leaving a partly overwritten. A scratch buffer of 2n doubles (a working column, then the pivot
// rows) spares the allocation.
int minv(double* a, int n, double* scratch = nullptr);

}  // namespace tracker::detail
