/*
 * Turns away windows and first frames that tracking cannot start from, with messages that quote
 * the offending figures. The window is tested on its corners alone, given 0-based, while the
 * gradient is averaged over a 1-based window. That average and the count of seeded points are then
 * held against the least texture needed.
 */
#include "loop/refusals.h"

#include <cmath>
#include <string>

#include "loop/frame.h"
#include "loop/window.h"
#include "message.h"

namespace tracker::detail {

namespace {

std::string corner(const Point& p) { return "(" + number(p.x) + ", " + number(p.y) + ")"; }

std::string windowText(const Window& w) {
  return "[" + corner(w[0]) + ", " + corner(w[1]) + ", " + corner(w[2]) + ", " + corner(w[3]) + "]";
}

// Twice the signed area of the triangle a, b, c.
double turn(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether the segments ab and cd cross at a point inside both.
bool cross(const Point& a, const Point& b, const Point& c, const Point& d) {
  const double s1 = turn(a, b, c), s2 = turn(a, b, d), s3 = turn(c, d, a), s4 = turn(c, d, b);
  // The signs must be strictly opposite, so segments that merely touch or lie on one line do not
  // count as crossing.
  return ((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0));
}

}  // namespace

void checkWindow(const Window& window, const FrameSize& size) {
  for (const Point& p : window)
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      refuse("the window " + windowText(window) + " has a corner that is not finite");
  for (const Point& p : window)
    if (!(p.x >= 0 && p.x <= size.cols - 1 && p.y >= 0 && p.y <= size.rows - 1))
      refuse("the window corner " + corner(p) + " lies outside the " + std::to_string(size.cols) +
             "x" + std::to_string(size.rows) + " image");
  // Twice the signed area, so either order round the window passes. A symmetric bow-tie such as
  // (0,0), (4,4), (4,0), (0,4) sums to 0 - 16 + 16 + 0 = 0 and is refused here, before the
  // crossing test.
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const Point &p = window[i], &q = window[(i + 1) % 4];
    area += p.x * q.y - q.x * p.y;
  }
  if (!(std::fabs(area) > 0)) refuse("the window " + windowText(window) + " has no area");
  // Neighbouring sides share a corner, so the two pairs of opposite sides are enough.
  if (cross(window[0], window[1], window[2], window[3]) ||
      cross(window[1], window[2], window[3], window[0]))
    refuse("the window " + windowText(window) +
           " crosses itself: give its corners in order round it");
}

double meanGradient(const FrameSize& size, const Planes& gr, const Win& w) {
  size_t range[4];
  windowRange(size, w, range);
  double total = 0;
  size_t count = 0;
  for (size_t x = range[0]; x <= range[1]; ++x)
    for (size_t y = range[2]; y <= range[3]; ++y)
      if (inWindow(x, y, w)) {
        total += gr.m[(y - 1) + size.rows * (x - 1)];
        ++count;
      }
  // With no pixel inside, the mean is 0, which checkTexture refuses.
  return count ? total / count : 0;
}

void checkTexture(size_t seeds, double gradient) {
  if (seeds < kLeastSeeds)
    refuse("the window has too little texture to track: " + std::to_string(seeds) +
           " edge points, at least " + std::to_string(kLeastSeeds) + " needed");
  // Written as a negated comparison so that a NaN gradient is refused too.
  if (!(gradient >= kLeastGradient))
    refuse("the window has too little texture to track: mean gradient " + number(gradient) +
           ", at least " + number(kLeastGradient) + " needed");
}

}  // namespace tracker::detail
