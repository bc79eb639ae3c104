// The image gradient and the local lines of border pixels.
#pragma once

#include <cstddef>

// Four planes of an image's size, column-major, owned by whoever passes the record. A consumer
// reads only the planes it needs; the others may be left unset.
struct Gradient {
  double* x;  // derivative along x (along a row)
  double* y;  // derivative along y (down a column)
  double* a;  // direction atan2(y, x), radians in [-pi, pi]
  double* m;  // magnitude sqrt(x^2 + y^2)
};

// Fills the planes inside the 1-based inclusive rectangle limits = {xMin, yMin, xMax, yMax} of an
// M x N image (M rows), and the image's border strips along every side the rectangle touches.
// Needs M, N >= 2 and limits inside the image; leaves every other element as it was.
void getGradient(Gradient planes, const double* image, unsigned M, unsigned N,
                 const unsigned* limits);

// For each of the n 1-based border pixels (X, Y) (pairs in points, X the column), the normalised
// line a X + b Y + c = 0 through it whose normal is the sum of the planes x and y over its clipped
// 3x3 neighbourhood, turned to within a quarter turn of the pixel's own direction a. Writes 3n
// doubles and returns the number of lines turned round. Reads x, y and a of an M x N gradient.
unsigned getLines(double* lines, const unsigned* points, Gradient planes, unsigned M, unsigned N,
                  unsigned n);

// a[i] = atan2(y[i], x[i]) to within one unit in the last place and m[i] = sqrt(x[i]^2 + y[i]^2),
// on AVX2 with fused multiply-adds where the processor has them.
void gradientPolar(double* a, double* m, const double* x, const double* y, size_t n);
// The same on SSE2 alone, as gradientPolar computes it on other processors.
void gradientPolarSse2(double* a, double* m, const double* x, const double* y, size_t n);
