// The guided edge search: points followed from the previous frame into the current one, judged by
// distance, gradient direction and the appearance of the image across the edge.
#pragma once

// Fills patch (n * depth doubles, n = 2 * ceil(radius) + 1) with the values of the depth x
// (rows * cols) appearance image at n rounded positions on the line through the 1-based pixel
// (x, y) along angle, radius pixels to each side; positions beyond the image take its nearest
// border pixel. A radius of 0 or below, or one that is not a number, gives the single sample
// (x, y), and so does an angle that is not a number for any radius.
void loadAppearance(double* patch, const double* image, unsigned x, unsigned y, double angle,
                    double radius, unsigned rows, unsigned cols, unsigned depth);

// 1 - 5 * the root mean square difference of the better-matching half (c + 1 samples each, the
// centre shared) of two patches of 2c + 1 samples of depth values.
double appearanceSimilarity(const double* patchA, const double* patchB, unsigned c, unsigned depth);
