// The word on each frame: how far its window can be trusted, from evidence the map was not fitted
// to: the first frame's grey levels in the window, carried into the frame by the map, correlated
// with the frame's there, cell by cell (so that an occluder or a shadow over part of the window
// spoils only its cells).
#pragma once

#include <vector>

#include "loop/state.h"
#include "tracker/tracker.h"

namespace tracker::detail {

// The first frame's smoothed grey levels I on a 2 px grid inside the window w, in 3 x 3 cells of
// its box.
Appearance appearanceOf(const FrameSize& size, const std::vector<double>& I, const Win& w);

// The confidence in [0, 1] of the map P from the first frame to the frame I (smoothed): the
// median over the cells of the normalised correlation of the first frame's grey levels with the
// frame's where P puts them (a negative one counted as 0), over the cells with contrast and mostly
// inside the frame; 0 where none is.
double confidenceOf(const Appearance& a, const Mat& P, const FrameSize& size,
                    const std::vector<double>& I);

// The status a confidence gives.
Status statusOf(double confidence);

}  // namespace tracker::detail
