// Affine maps of points, lines and windows.
#pragma once

#include "intersection.h"

void aMultiply(double* out, const double* A, const double* in, unsigned n);
void aTMultiply(double* out, const double* A, const double* in, unsigned n);
void aTInvMultiply(double* out, const double* A, const double* in, unsigned n);
void normLines(double* lines, unsigned n);
void projectA(double* xOut, double* yOut, const double* A, const unsigned* xs, const unsigned* ys,
              unsigned n);
double rectangleArea(const point* corners);
