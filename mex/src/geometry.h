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

// Arc tangent and tangent from two tables filled once per module. lutATanS reads the table at the
// largest grid argument not above |x|, lutInterpATanS interpolates between grid arguments; neither
// fills the arc-tangent table, which a line distance fills first. lutInterpTan fills its own table.
// A value that is not a number gives not-a-number.
double lutATanS(double x);
double lutInterpATanS(double x);
double lutInterpTan(double x);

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
