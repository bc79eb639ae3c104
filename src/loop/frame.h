// A frame made ready for the tracking loop (read, smoothed, its gradient and looks near the
// window), and what the loop measures of it: the edge evidence and the sharpness.
#pragma once

#include <string>
#include <vector>

#include "loop/state.h"
#include "tracker/tracker.h"

namespace tracker::detail {

// Bad input: std::invalid_argument with the message.
[[noreturn]] void refuse(const std::string& message);

// Reads `image` into out.raw as trackSequence's toGrey would have it (refusing a bad image before
// anything else changes), hands the smoothed frame out held to `last`, and makes the frame ready
// in out for the work around the window `near`: smoothed, its gradient near the window, its looks.
void prepareFrame(Prepared& out, std::vector<double>& last, const Image& image, const Win& near,
                  Scratch& scratch);

// Edge evidence in [0, 1]: the gradient magnitude, saturating at evidScale; 0 outside the
// rectangle the gradient's magnitude was written in.
void evidence(std::vector<double>& E, const Planes& gr, const Options& o, size_t rows);

// The sharpness of the frame I (gradient gr) over the window's box.
Sharpness sharpness(const FrameSize& size, const std::vector<double>& I, const Planes& gr,
                    const Win& w);
// Whether a frame of sharpness now is blurred against one of sharpness before: its sharpness
// below `blur` of the other's, or along one direction below 0.8 `blur` of the other's there (a
// blur along the lines of a grid leaves most of its gradient as it was, not the part across).
bool blurredAgainst(const Sharpness& now, const Sharpness& before, double blur);

}  // namespace tracker::detail
