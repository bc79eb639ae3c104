// The conventions every face shares (tracker-track, Python, the C++ example, Octave's
// trackSequence and windowTracker), written once: what a box means, how a colour frame becomes
// grey, and which seeds there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tracker/tracker.h"

namespace tracker {

// A box (x, y, w, h): the w x h pixels from pixel (x, y), its corners on the centres of the
// corner pixels (0-based): (x, y), (x + w - 1, y), (x + w - 1, y + h - 1), (x, y + h - 1).
// Throws std::invalid_argument unless all four are finite and w, h are at least 2.
Window boxWindow(double x, double y, double w, double h);

// The sample types a frame read from a file or a video may have.
enum class SampleType { u8, u16, f32, f64 };

// The grey double image in [0, 1] of a frame of rows x cols pixels with 1, 3 or 4 channels
// interleaved (colour in OpenCV's order, B G R [A]), rows `step` bytes apart: integer samples
// over their largest value (255, 65535), floating ones as they are, then colour as
// 0.299 R + 0.587 G + 0.114 B, summed in that order (as trackSequence's toGrey does it).
// grey receives rows * cols values, row-major. Throws std::invalid_argument for another
// number of channels.
void toGrey(const void* pixels, SampleType type, int rows, int cols, int channels, std::size_t step,
            double* grey);

// The one domain of seeds on every face: the whole numbers from 0 to 2^32 - 1. Faces refuse
// anything else with "NAME " + kSeedDomain (for example "seed must be a whole number from 0 to
// 4294967295").
inline constexpr const char* kSeedDomain = "must be a whole number from 0 to 4294967295";
inline constexpr double kLargestSeed = 4294967295.0;

// Whether value is in the seed domain (finite, whole, 0 ... 2^32 - 1).
bool isSeed(double value);

}  // namespace tracker
