// The refinement on grey levels: the map to the key frame refined on the window's grey levels
// against the key frame's (octave/denseTemplate.m, octave/alignDense.m), and on the same grey
// levels with their smooth part taken out where light spoils the first.
#pragma once

#include <array>
#include <vector>

#include "loop/state.h"
#include "tracker/tracker.h"

namespace tracker::detail {

// The key frame's grey levels in the window win of the smoothed frame, with their derivatives in
// the model's parameters.
KeyGrey keyGrey(const Prepared& frame, const Win& win, Scratch& scratch, Model model);

// What the edges say of a map: the points on their edges (q), their key lines (kl) and weights
// (w) in the map's fit, about the window's centre; they bound how far the grey levels may move it.
struct EdgeSupport {
  const std::vector<double>& q;
  const std::vector<double>& kl;
  const std::vector<double>& w;
  std::array<double, 2> centre;
};

// What the refinement reads besides the map: the new frame (read farther out where the refinement
// strays), the last frame smoothed (held near its window), the window in the key frame, and the
// maps to the key frame of the frame the points are followed from, of the last frame and of the
// new frame as the last motion predicts it.
struct GreyFrames {
  Prepared& now;
  const std::vector<double>& lastImage;
  const Win& keyWin;
  const Mat& fromToKey;
  const Mat& lastToKey;
  const Mat& predictedToKey;  // where the last motion repeated puts the frame
};

// The map toKey from the new frame to the key frame refined on the grey levels of the whole
// window, unless the edges do not allow the move or the grey levels fit much worse than at the
// last refinement taken; key keeps how well the refinements taken fit. For the affine map and
// the homography the refinement keeps to a similarity until the grey levels show the rest, and
// where it fits much worse it starts again from the last frame's map, or from the last motion
// repeated.
Mat refine(const Mat& toKey, const EdgeSupport& edges, const GreyFrames& frames, KeyGrey& key,
           Scratch& scratch, const Options& o);

}  // namespace tracker::detail
