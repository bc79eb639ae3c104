// The tracked points: their local lines and the edges' middles, their lines carried into the key
// frame, the seeding of new points on strong edges, and the points kept for the next frame.
#pragma once

#include <cstddef>
#include <vector>

#include "loop/state.h"
#include "tracker/tracker.h"

namespace tracker::detail {

// The local lines at the pixels (x, y), as borderSegments gives them on the part of the frame
// around the points (a line depends on the 3x3 neighbourhood of its pixel alone), moved back to
// frame coordinates.
void linesAt(const FrameSize& size, Scratch& scratch, std::vector<double>& lines,
             const std::vector<double>& pts, Planes& gr);
// octave/edgePeak.m: each point and its line l moved onto the middle of its edge, the centroid
// of the gradient along the normal (its negative part cut off) over the point and the two whole
// pixels on either side along the axis nearest the normal, scaled onto the normal; q (when asked
// for) gets the points there.
void subPixel(const FrameSize& size, std::vector<double>& l, const std::vector<double>& p,
              const Planes& gr, std::vector<double>* q);
bool finiteLine(const double* l);
// Lines of the current frame carried into the key frame by the map T to it, appended to out.
void toKeyLines(std::vector<double>& out, const std::vector<double>& l, const Mat& T);

// New points on strong edges in the free cells of the window, pulled onto the edges by the
// unguided search, with their lines: appended to pts and pl, and the new lines written to sl.
void addSeeds(const FrameSize& size, Scratch& scratch, std::vector<double>& pts,
              std::vector<double>& pl, std::vector<double>& sl, const std::vector<double>& I,
              Planes& gr, const Win& w, const Options& o);

// Of the points from index `from` on (new ones, after those held), as many as maxPoints leaves
// room for, first in the directions of the lines pl that the held points have fewest of, and
// spread over the window; the rest dropped from pts, pl and kl (when given).
void keepSpread(std::vector<double>& pts, std::vector<double>& pl, std::vector<double>* kl,
                size_t from, int maxPoints);

// The points for the next frame, their lines there (pl) and in the key frame (kl), and how many
// were held after the last seeding.
struct Points {
  std::vector<double> pts, pl, kl;
  size_t held = 0;
};

// The points of f that agree with the map toKey (weights w > 0); new points seeded in the window
// win of the frame where a fifth of the `held` points is lost and most points confirm the map, or
// too few are left, their key lines measured in the key frame (gradient keyGr), as many as
// maxPoints leaves room for (keepSpread).
Points nextPoints(const Followed& f, const std::vector<double>& w, size_t held, const Win& win,
                  const Mat& toKey, Prepared& frame, Planes& keyGr, Scratch& scratch,
                  const Options& o);

}  // namespace tracker::detail
