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

// The margin round the window's box the gradient is measured in: the searches, the lines and the
// estimate read nothing farther out, even after a large step.
constexpr double kGradientMargin = 24;

// Takes `image` as the frame out holds (refusing a bad image before anything changes), hands the
// smoothed frame out held to `last`, and makes the frame ready in out for the work around the
// window `near`: read as trackSequence's toGrey would have it and smoothed over the window's box
// grown by kGradientMargin + reach (reach: the farthest a stage reads beyond the gradient), its
// gradient near the window, its looks. prepareWhole reads and smooths the whole frame.
void prepareFrame(Prepared& out, std::vector<double>& last, const Image& image, const Win& near,
                  Scratch& scratch, double reach);
void prepareWhole(Prepared& out, std::vector<double>& last, const Image& image, const Win& near,
                  Scratch& scratch);
// The whole frame read (raw) as prepareFrame reads it, none of it smoothed yet: for the search of
// a lost target, which reads it all; cover and prepareNear make the rest ready where needed.
void prepareRaw(Prepared& out, std::vector<double>& last, const Image& image);
// The gradient and the looks of the frame out holds made anew for the window `near`.
void prepareNear(Prepared& out, const Win& near, Scratch& scratch);

// The frame (raw, smoothed, looks) read and made ready over the box b (clipped to the frame) as
// well, while the call that gave the frame runs; coverNear over the window's box grown by margin.
void cover(Prepared& f, const Box& b);
void coverNear(Prepared& f, const Win& w, double margin);
// Whether the frame holds its values over all of the box b.
bool covered(const Prepared& f, const Box& b);

// Edge evidence in [0, 1]: the gradient magnitude, saturating at evidScale; 0 outside the
// rectangle the gradient's magnitude was written in.
void evidence(Evidence& E, const Planes& gr, const Options& o, size_t rows);

// The sharpness of the frame I (gradient gr) over the window's box.
Sharpness sharpness(const FrameSize& size, const std::vector<double>& I, const Planes& gr,
                    const Win& w);
// Whether a frame of sharpness now is blurred against one of sharpness before: its sharpness
// below `blur` of the other's, or along one direction below 0.8 `blur` of the other's there (a
// blur along the lines of a grid leaves most of its gradient as it was, not the part across).
bool blurredAgainst(const Sharpness& now, const Sharpness& before, double blur);

}  // namespace tracker::detail
