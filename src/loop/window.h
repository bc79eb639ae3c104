// The loop's small geometry of windows and maps: points carried by a map, a window's bounds,
// centre and pixel box, and whether a point lies in a window or in the frame. Positions 1-based.
#pragma once

#include <array>
#include <cstddef>

#include "loop/state.h"

namespace tracker::detail {

// p = (M [p; 1])(1:2) ./ (M [p; 1])(3), for n points (x, y) in place.
void apply(const Mat& M, double* p, size_t n);
// The same for the n points of from, written to `to` (which may be from).
void apply(const Mat& M, const double* from, double* to, size_t n);
// The window w carried by M.
Win applyWin(const Mat& M, Win w);
// sqrt(abs(det(M(1:2, 1:2)))) with the determinant as Octave forms it: the product of the
// diagonal for a triangular matrix, else of LU with partial pivoting.
double scaleOf(const Mat& M);

// Whether the window w is strictly convex, runs round the same way as `like` and has from half to
// twice its area: what a homography that folds the window (its horizon crossing it) or throws it
// far off in one frame does not leave.
bool keepsShape(const Win& w, const Win& like);

// octave/inWindow.m for one point: in the convex window or on its border.
bool inWindow(double x, double y, const Win& w);
// Whether the pixel (x, y) lies in the frame.
bool inFrame(const FrameSize& size, double x, double y);

// The smallest and largest x (a = 0) or y (a = 1) of a window.
void bounds(const Win& w, int a, double& lo, double& hi);
// The mean of a window's corners, as Octave's sum(win, 2) / 4 adds them up.
std::array<double, 2> centreOf(const Win& w);
// octave/trackSequence.m's boxOf: the pixel range [x0, x1] x [y0, y1] of a window's bounds
// widened by margin, rounded and clamped to the image (at least one pixel each way, also for a
// window that has left the image).
void windowRange(const FrameSize& size, const Win& w, size_t range[4], double margin = 0);

}  // namespace tracker::detail
