// The tracker's edge points, the unguided and guided edge searches and the appearance patches.
//
// correspFull: 4 x count unsigned 32-bit integers, column-major, one column per edge point, as
// 1-based pixel coordinates: rows 1 and 2 the point (x, y) in the previous frame, rows 3 and 4 in
// the current one. border: a rows x cols image of one byte per element, column-major.
#pragma once

#include <cstddef>

#include "geometry.h"

namespace tracker::detail {

// Moves the current position (rows 3 and 4) of every point along its own gradient direction onto
// the sample of largest Gaussian-weighted magnitude within 3 biPrefLen, repeated until it stays.
// Reads the planes a and m of gr (rows x cols); every current position must lie in the image and
// biPrefLen must be at least 0 with 2 ceil(3 biPrefLen) + 1 below 2^32.
void unguidedEdgeSearchIteration(unsigned* correspFull, Gradient gr, double biPrefLen,
                                 unsigned rows, unsigned cols, unsigned count);

// Sets the byte of the current position of every point to 1; leaves the others as they are.
void markBorder(unsigned char* border, const unsigned* correspFull, unsigned rows, unsigned count);

// roundAway(radius cos(angle)) and roundAway(radius sin(angle)) (std::round of the products of
// std::cos and std::sin), the whole offsets of a line's ends; the same values to the bit.
void roundedEnds(double radius, double angle, double& hx, double& hy);

// The first point whose position at 0-based row `row` and row + 1 (0 previous, 2 current) lies
// outside a rows x cols image, or count when they all lie inside.
size_t firstPointOutside(const unsigned* correspFull, unsigned count, unsigned row, unsigned rows,
                         unsigned cols);

// The guided edge search: points followed from the previous frame into the current one, judged by
// distance, gradient direction and the appearance of the image across the edge.
// Fills patch (n * depth doubles, n = 2 * ceil(radius) + 1) with the values of the depth x
// (rows * cols) appearance image at n rounded positions on the line through the 1-based pixel
// (x, y) along angle, radius pixels to each side; positions beyond the image take its nearest
// border pixel. A radius of 0 or below, or one that is not a number, gives the single sample
// (x, y), and so does an angle that is not a number for any radius; a radius must stay below 2^31.
void loadAppearance(double* patch, const double* image, unsigned x, unsigned y, double angle,
                    double radius, unsigned rows, unsigned cols, unsigned depth);

// 1 - 5 * the root mean square difference of the better-matching half (c + 1 samples each, the
// centre shared) of two patches of 2c + 1 samples of depth values.
double appearanceSimilarity(const double* patchA, const double* patchB, unsigned c, unsigned depth);

// Moves rows 3 and 4 of each column of the 4 x count correspFull (the predicted position in the new
// frame) to the best local maximum of grNew's magnitude on three lines through the prediction, in
// the direction of grOld at the source (rows 1 and 2) turned by rotation and 18 degrees to either
// side, scored by distance, direction agreement (sign-blind with repair) and the appearance of
// imNew against imOld; a point without a candidate of positive score keeps its prediction. Reads
// a of grOld and a and m of grNew. Every position in correspFull must lie inside the image, and
// 2 ceil(3 biPrefLen) + 1 must stay below 2^32; a biPrefLen of 0 or below, or not a number, leaves
// every prediction as it is.
void guidedEdgeSearchIteration(unsigned* correspFull, Gradient grOld, Gradient grNew,
                               const double* imOld, const double* imNew, double rotation,
                               double biPrefLen, bool repair, int rows, int cols, unsigned depth,
                               unsigned count);

}  // namespace tracker::detail
