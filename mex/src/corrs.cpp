/*
 * Moves tracked edge points onto strong gradient pixels and marks where they land. Positions are
 * 1-based while the planes are 0-based column-major arrays, so lookups subtract 1 from x and y;
 * firstPointOutside therefore has to pass before the search or the marking runs. The search clamps
 * its samples to the image, so points that start inside stay inside.
 */
#include "corrs.h"

#include <cmath>

namespace {

double clampTo(double v, double hi) { return v < 1.0 ? 1.0 : (v > hi ? hi : v); }

}  // namespace

void unguidedEdgeSearchIteration(unsigned* correspFull, Gradient gr, double biPrefLen,
                                 unsigned rows, unsigned cols, unsigned count) {
  const double L = 3.0 * biPrefLen;
  // For biPrefLen 2, L is 6, n is 13 and D is 9: samples about one pixel apart, with weight
  // exp(-4) at distance 6.
  const size_t n = 2 * static_cast<size_t>(std::ceil(L)) + 1;
  // Returning here also avoids dividing by steps = 0 below.
  if (n < 3) return;  // the only sample is the point itself
  const double D = L * L * 0.5 * 0.5;
  const double steps = static_cast<double>(n - 1);
  for (size_t k = 0; k < count; ++k) {
    unsigned* point = correspFull + 4 * k + 2;
    unsigned x = point[0], y = point[1], xPrev = 0, yPrev = 0;
    // Kept across the rounds of one point: each move must strictly raise the score, so the walk
    // cannot cycle and comes to an end.
    double best = 0.0;
    // The zeros in xPrev and yPrev match no 1-based position, so the first round is entered.
    while (x != xPrev || y != yPrev) {
      const double theta = gr.a[(y - 1) + static_cast<size_t>(x - 1) * rows];
      if (!std::isfinite(theta)) break;  // no direction to search along
      const double hx = std::round(L * std::cos(theta)), hy = std::round(L * std::sin(theta));
      unsigned xBest = x, yBest = y;
      for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * 2.0;
        // t / steps runs from 0 to 2, which carries the sample from -hx to +hx around x.
        const double xi = clampTo(std::round(x - hx + t * hx / steps), cols);
        const double yi = clampTo(std::round(y - hy + t * hy / steps), rows);
        const double mag = gr.m[static_cast<size_t>(yi - 1) + static_cast<size_t>(xi - 1) * rows];
        // The weight is at most 1, so a magnitude not above best cannot score above it.
        if (!(mag > best)) continue;
        const double dx = x - xi, dy = y - yi;
        const double score = std::exp(-(dx * dx + dy * dy) / D) * mag;
        if (score > best) {
          best = score;
          xBest = static_cast<unsigned>(xi);
          yBest = static_cast<unsigned>(yi);
        }
      }
      xPrev = x;
      yPrev = y;
      x = xBest;
      y = yBest;
    }
    point[0] = x;
    point[1] = y;
  }
}

void markBorder(unsigned char* border, const unsigned* correspFull, unsigned rows, unsigned count) {
  for (size_t k = 0; k < count; ++k) {
    const unsigned x = correspFull[4 * k + 2], y = correspFull[4 * k + 3];
    border[(y - 1) + static_cast<size_t>(x - 1) * rows] = 1;
  }
}

size_t firstPointOutside(const unsigned* correspFull, unsigned count, unsigned row, unsigned rows,
                         unsigned cols) {
  for (size_t k = 0; k < count; ++k) {
    const unsigned x = correspFull[4 * k + row], y = correspFull[4 * k + row + 1];
    if (x < 1 || x > cols || y < 1 || y > rows) return k;
  }
  return count;
}
