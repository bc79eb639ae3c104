// Synthetic line correspondences between two frames related by a known similarity, with gross
// outliers, and evidence images of the second frame consistent with the inliers. Draws from rand():
// seed it in the test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry.h"
#include "lineRecord.h"

namespace scene {

namespace detail = tracker::detail;

const double kPi = 3.141592653589793;

struct Similarity {
  double scale, rotation, tx, ty;
};

struct Scene {
  double truth[9];        // first frame to second
  std::vector<double> u;  // n records (lineRecord.h); the index holds 1 ... n
  unsigned n = 0;
  std::vector<bool> outlier;  // per record in u's column order
  unsigned nr = 200, nc = 200;
  std::vector<double> evidDist, evidAng;
  double win[8] = {50, 50, 150, 50, 150, 150, 50, 150};
  double winOld[8];
};

inline double uniform(double lo, double hi) {
  return lo + (hi - lo) * (std::rand() / (RAND_MAX + 1.0));
}

inline void similarity(double* A, const Similarity& s) {
  const double c = s.scale * std::cos(s.rotation), sn = s.scale * std::sin(s.rotation);
  const double m[9] = {c, sn, 0, -sn, c, 0, s.tx, s.ty, 1};
  for (int i = 0; i < 9; ++i) A[i] = m[i];
}

inline void mapPoint(double* out, const double* A, double x, double y) {
  const double p[3] = {x, y, 1};
  double q[3];
  detail::aMultiply(q, A, p, 1);
  out[0] = q[0] / q[2];
  out[1] = q[1] / q[2];
}

// A line with normal direction phi through (x, y).
inline void lineThrough(double* l, double phi, double x, double y) {
  l[0] = std::cos(phi);
  l[1] = std::sin(phi);
  l[2] = -(l[0] * x + l[1] * y);
}

// Marks the evidence of an edge of direction angle at the pixel nearest (x, y), and half of it
// around that pixel.
inline void markEdge(Scene& s, double x, double y, double angle) {
  const int col = static_cast<int>(std::lround(x)) - 1, row = static_cast<int>(std::lround(y)) - 1;
  for (int dc = -1; dc <= 1; ++dc)
    for (int dr = -1; dr <= 1; ++dr) {
      const int c = col + dc, r = row + dr;
      if (c < 0 || r < 0 || c >= static_cast<int>(s.nc) || r >= static_cast<int>(s.nr)) continue;
      const size_t j = static_cast<size_t>(c) * s.nr + r;
      const double v = (dc == 0 && dr == 0) ? 1.0 : 0.5;
      if (v >= s.evidDist[j]) {
        s.evidDist[j] = v;
        s.evidAng[j] = angle;
      }
    }
}

// n records, each an outlier with probability outlierShare; the edge evidence of an inlier
// points along its first line's normal turned by the rotation, plus flip (pi: opposite polarity).
inline Scene makeScene(unsigned n, double outlierShare, const Similarity& truth, double flip = 0) {
  Scene s;
  s.n = n;
  similarity(s.truth, truth);
  for (int k = 0; k < 4; ++k) mapPoint(s.winOld + 2 * k, s.truth, s.win[2 * k], s.win[2 * k + 1]);
  s.u.assign(detail::record::kSize * static_cast<size_t>(n), 0.0);
  s.outlier.assign(n, false);
  s.evidDist.assign(static_cast<size_t>(s.nr) * s.nc, 0.0);
  s.evidAng.assign(static_cast<size_t>(s.nr) * s.nc, 0.0);
  for (unsigned i = 0; i < n; ++i) {
    double* r = detail::record::at(s.u.data(), i);
    const double x = uniform(60, 140), y = uniform(60, 140), phi = uniform(-kPi, kPi);
    lineThrough(r + detail::record::kFirstLine, phi, x, y);
    r[detail::record::kPoint] = x;
    r[detail::record::kPoint + 1] = y;
    r[detail::record::kPoint + 2] = 1;
    std::fill(r + detail::record::kCarried, r + detail::record::kIndex,
              -1.0);  // carried, never read
    r[detail::record::kIndex] = i + 1;
    s.outlier[i] = uniform(0, 1) < outlierShare;
    if (s.outlier[i]) {
      lineThrough(r + detail::record::kSecondLine, uniform(-kPi, kPi), uniform(40, 160),
                  uniform(40, 160));
    } else {
      detail::aTInvMultiply(r + detail::record::kSecondLine, s.truth,
                            r + detail::record::kFirstLine, 1);
      detail::normLines(r + detail::record::kSecondLine, 1);
      double q[2];
      mapPoint(q, s.truth, x, y);
      markEdge(s, q[0], q[1], phi + truth.rotation + flip);
    }
  }
  return s;
}

// Largest distance between the images of the window's corners under A and under B.
inline double cornerError(const double* A, const double* B, const double* win) {
  double worst = 0;
  for (int k = 0; k < 4; ++k) {
    double a[2], b[2];
    mapPoint(a, A, win[2 * k], win[2 * k + 1]);
    mapPoint(b, B, win[2 * k], win[2 * k + 1]);
    worst = std::fmax(worst, std::hypot(a[0] - b[0], a[1] - b[1]));
  }
  return worst;
}

}  // namespace scene
