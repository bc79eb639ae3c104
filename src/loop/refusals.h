// What the tracker refuses to start on: a window it cannot take as a window, and a first window
// with too little texture to follow.
#pragma once

#include <cstddef>

#include "loop/state.h"
#include "tracker/tracker.h"

namespace tracker::detail {

// Edge points a first window must seed, and the mean gradient magnitude (grey levels in [0, 1])
// it must show, to be tracked: every first window of the benchmark seeds over 300 points and shows
// a mean gradient above 0.0047 (the dimmest, a light variant); a black or flat frame shows none.
constexpr size_t kLeastSeeds = 20;
constexpr double kLeastGradient = 0.002;

// Refuses a window with a corner that is not finite or lies outside the image, of no area, or
// whose sides cross.
void checkWindow(const Window& window, const FrameSize& size);

// The mean gradient magnitude over the pixels of the window w (1-based) in the planes gr.
double meanGradient(const FrameSize& size, const Planes& gr, const Win& w);

// Refuses a first window that seeded fewer than kLeastSeeds points or whose mean gradient
// magnitude is below kLeastGradient, giving the figures.
void checkTexture(size_t seeds, double gradient);

}  // namespace tracker::detail
