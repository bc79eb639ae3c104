// Finding the target again once it is lost: ORB features of the first frame's window matched into
// the whole frame, and a homography fitted to the matches by RANSAC.
#pragma once

#include <memory>
#include <vector>

#include "loop/state.h"
#include "tracker/options.h"

namespace tracker::detail {

// The first frame's features in the window (their descriptors kept opaque, so that the loop's
// headers need no OpenCV).
struct Features;
std::shared_ptr<const Features> featuresOf(const FrameSize& size, const std::vector<double>& raw,
                                           const Win& win);

// Looks for the features in the frame raw (grey levels in [0, 1], column-major); on success P is
// the map (1-based, column-major) from the first frame to this one, of the tracker's model (a
// similarity, an affine map or a homography), fitted to at least kLeastMatches matches that agree
// with it.
bool findTarget(const Features& features, const FrameSize& size, const std::vector<double>& raw,
                Model model, Mat& P);

}  // namespace tracker::detail
