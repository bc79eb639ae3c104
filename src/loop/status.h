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

// The samples of a where the map P from the first frame puts them (x, y pairs).
std::vector<double> placedSamples(const Appearance& a, const Mat& P);
// The confidence in [0, 1] of the map P from the first frame to the frame I (smoothed), given
// the samples of a as P places them: the median over the cells of the normalised correlation of
// the first frame's grey levels with the frame's there (a negative one counted as 0), over the
// cells with contrast and mostly inside the frame; 0 where none is.
double confidenceOf(const Appearance& a, const std::vector<double>& placed, const FrameSize& size,
                    const std::vector<double>& I);
// The box of the frame confidenceOf reads for the samples so placed (within the frame).
Box appearanceReach(const std::vector<double>& placed, const FrameSize& size);

// The status a confidence gives.
Status statusOf(double confidence);

// The status of a frame whose window win has the given confidence, keeping count of the frames
// lost in a row (lostRun), of the window last not lost (lastGood) and of the window last not lost
// or supported (lastFollowed, which the caller may carry on by the motion expected). A window
// whose centre leaves the frame, or that is lost and has run off from lastFollowed (a corner moved
// by more than a quarter of its longest side), makes the target gone at once. A lost frame whose
// map the loop's own evidence still supports is reported lost but neither counts towards the
// target being gone nor runs off: the loop goes on following it.
Status judge(double confidence, const Win& win, bool supported, const FrameSize& size,
             Win& lastGood, Win& lastFollowed, int& lostRun);
// Whether the target counts as gone after lostRun frames lost in a row: its window is then held
// at the last not lost, and the frames are searched whole for it.
bool gone(int lostRun);

}  // namespace tracker::detail
