// Small 3x3 maps, column-major (nine doubles, first frame to second for a map): determinant,
// cross products, inverse, and the scale and rotation of a similarity.
#pragma once

namespace tracker::detail {

double det3(const double* m);
void cross(double* out, const double* u, const double* v);
// Cross product of the k-th 3-vector of columns i and j of a column-major matrix with `stride`
// rows.
void crossU(double* out, const double* U, unsigned i, unsigned j, unsigned k, unsigned stride);
// out = adj(m) / d, the inverse when d is the determinant; out must not alias m.
void adjugateOver(double* out, const double* m, double d);
// 0 inverted, 1 inverted with a determinant below 1e-16, 2 left alone (determinant exactly 0).
unsigned char inv3(double* m);
double getScaleChange(const double* A);
double getRotation(const double* A);
double a2rot(const double* A);

}  // namespace tracker::detail
