// Affine maps of points, lines and windows, the lookup tables and line distances, the image
// gradient, local lines of border pixels and the point-quality update.
#pragma once

#include <cstddef>

#include "intersection.h"

namespace tracker::detail {

void aMultiply(double* out, const double* A, const double* in, unsigned n);
void aTMultiply(double* out, const double* A, const double* in, unsigned n);
void aTInvMultiply(double* out, const double* A, const double* in, unsigned n);
// The four corners of a window carried into the second frame, in the same order.
void aWindow(double* out, const double* A, const double* win);
// The mean of a window's four corners (x1, y1, ..., x4, y4), as the line distances take it.
void windowCentre(double* cx, double* cy, const double* win);
void normLines(double* lines, unsigned n);
// The lines of correspondences under A carried across, normalised: l1 (first frame) into the
// second as G, l2 (second frame) into the first as F.
void carryLines(double* G, double* F, const double* A, const double* l1, const double* l2,
                unsigned n);
void projectA(double* xOut, double* yOut, const double* A, const unsigned* xs, const unsigned* ys,
              unsigned n);
double rectangleArea(const point* corners);

// Arc tangent and tangent from two tables filled once per module. lutATanS reads the table at the
// largest grid argument not above |x|, lutInterpATanS interpolates between grid arguments; neither
// fills the arc-tangent table, which a line distance fills first. lutInterpTan fills its own table.
// A value that is not a number gives not-a-number.
double lutATanS(double x);
double lutInterpATanS(double x);
double lutInterpTan(double x);
// The table of lutInterpTan, tan(0.001 i) for i < 1572, filled on the first call.
const double* tanTable();
// The table of the line distances' arc tangents (10991 entries), filled on the first call.
const double* atanTable();

// Squared distance of normalised, oriented lines at the centre of a window: the difference of the
// signed distances of the centre squared, plus the squared angle term 100 tan(angle / 2).
void lineDistSq(double* out, const double* l1, const double* l2, unsigned n, const double* win);
// The symmetric distance of correspondences l1 (first frame) and l2 (second frame) under A, the
// sum of the comparison in the first frame and in the second. Given a scratch buffer of 7n
// doubles it allocates nothing and leaves there normalised A^T l2, normalised A^-T l1 and the
// second-frame distances.
void aLineDistSq(double* out, const double* A, const double* l1, const double* l2, unsigned n,
                 const double* win, double* scratch);
// The same with the lines read from line-correspondence records `stride` doubles apart; a scratch
// buffer needs 13n doubles: the two line arrays, then the scratch of aLineDistSq.
void aLineDistSqU(double* out, const double* A, const double* u, unsigned n, const double* win,
                  unsigned stride, double* scratch);
// Angle residual (interpolated) into out[4i] and absolute position residual into out[4i + 2];
// out[4i + 1] and out[4i + 3] are left for a second call on out + 1.
void lineDistSeparated(double* out, const double* l1, const double* l2, unsigned n,
                       const double* win);

// The image gradient and the local lines of border pixels.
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
// The same over an M x N part of larger planes, planes pointing at the part's first element and
// its columns `stride` elements apart: a part is read in place, not copied out.
unsigned getLinesIn(double* lines, const unsigned* points, Gradient planes, size_t stride,
                    unsigned M, unsigned N, unsigned n);

// Carrying the per-pixel point quality from the previous frame into the current one.
// Fills the M x N plane ptQuality (every element written): the old plane pulled back through A
// (previous to current frame) by bilinear interpolation and scaled by ptQualityDec, then, for each
// of the count points (rows 1 and 2 of the 4 x count correspFull, which must lie inside the
// image), the larger of that and its own decayed quality plus the evidence strength at the pixel
// it maps to, weighted by how well its line normal, turned by A's rotation, agrees with the
// evidence direction there. lines holds one (a, b, c) per point; only a and b are read.
void updatePtQuality(double* ptQuality, const double* ptQualityOld, const unsigned* correspFull,
                     const double* lines, const double* A, double ptQualityDec,
                     const double* strength, const double* direction, unsigned M, unsigned N,
                     unsigned count);

}  // namespace tracker::detail
