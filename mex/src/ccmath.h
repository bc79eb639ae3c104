#pragma once

// Dense row-major matrices: element (i, j) of a matrix with c columns is entry i * c + j.

// a = transpose of b, where b is m x n and a is n x m. a must not overlap b.
void mattr(double* a, const double* b, int m, int n);

// rm = a * b for a of n x m and b of m x l. rm must not overlap a or b.
void rmmult(double* rm, const double* a, const double* b, int n, int m, int l);

// Replaces the n x n matrix a by its inverse and returns 0, or returns -1 when a is singular,
// leaving a partly overwritten.
int minv(double* a, int n);
