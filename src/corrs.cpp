#include "corrs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "roughTrig.h"

namespace tracker::detail {

namespace {

// std::round (halves away from zero, the sign of zero kept), inline: the library call cost more
// than the rest of a search step.
double roundAway(double v) {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;  // 2^52 and up are whole; also inf, NaN
  const double t = static_cast<double>(static_cast<long long>(v));
  const double f = v - t;  // exact
  if (f >= 0.5) return t + 1;
  if (f <= -0.5) return t - 1;
  return std::copysign(t, v);
}

// The offset 2 k h / (n - 1) of sample k along a line of half-extent h.
double stepOffset(long k, double h, size_t n) { return 2.0 * k * h / static_cast<double>(n - 1); }

// The offsets of samples k = -1 ... n for every whole half-extent h in [-r, r] a search line can
// take (r = ceil(L)), row h + r, rounded: the same few lines recur over all points, and their
// divisions and roundings cost more than the rest of a sample. For a whole a, roundAway(a + o) is
// a + floor(o + 0.5) wherever a + o >= 0 (o is a half or at least 1/128 from one, so a + o rounds
// alike), and both are below 1 elsewhere: the same pixels, and the same ones outside the image.
// Empty for long lines, whose table would be large.
struct Offsets {
  long r = 0;
  size_t n = 0;
  std::vector<double> table;
  std::vector<long> whole;  // the same, as integers

  explicit Offsets(size_t samples) : n(samples) {
    if (n > 64) return;
    r = static_cast<long>((n - 1) / 2);  // n = 2 ceil(L) + 1
    table.resize(static_cast<size_t>(2 * r + 1) * (n + 2));
    for (long h = -r; h <= r; ++h)
      for (long k = -1; k <= static_cast<long>(n); ++k)
        table[static_cast<size_t>(h + r) * (n + 2) + static_cast<size_t>(k + 1)] =
            std::floor(stepOffset(k, static_cast<double>(h), n) + 0.5);
    whole.assign(table.begin(), table.end());
  }
  // The row of h (indexed by k + 1), or null where it is not in the table.
  const double* row(double h) const {
    if (table.empty() || !(h >= -r && h <= r)) return nullptr;
    return &table[static_cast<size_t>(static_cast<long>(h) + r) * (n + 2)];
  }
  const long* wholeRow(double h) const {
    if (table.empty() || !(h >= -r && h <= r)) return nullptr;
    return &whole[static_cast<size_t>(static_cast<long>(h) + r) * (n + 2)];
  }
};

// The whole coordinate of sample k on the line from a - h (a and h whole), by the row o of the
// rounded offsets where there is one.
double samplePixel(double a, double h, const double* o, long k, size_t n) {
  return o ? (a - h) + o[k + 1] : roundAway(a - h + stepOffset(k, h, n));
}

double clampTo(double v, double hi) { return v < 1.0 ? 1.0 : (v > hi ? hi : v); }

// Whether v lies within tol of zero or of a half between whole numbers, where a product of the
// rough sine or cosine might round otherwise than the library's; |v| below 2^62.
bool nearTie(double v, double tol) {
  const double a = std::fabs(v);
  const double whole = static_cast<double>(static_cast<long long>(a));
  return (a <= tol) | (std::fabs(a - whole - 0.5) <= tol);
}

// roundAway(v) for v at least 1e-9 from a tie and below 2^52 in size: |v| + 1/2 then rounds on
// the same side of a whole number, and its whole part is the rounded size.
double roundedApart(double v) {
  return std::copysign(static_cast<double>(static_cast<long long>(std::fabs(v) + 0.5)), v);
}

}  // namespace

void roundedEnds(double radius, double angle, double& hx, double& hy) {
  // The rough values are within 1e-11 of the library's, far inside tol: away from a tie (and
  // from zero, whose sign the rounding keeps), both products round alike.
  if (std::fabs(angle) <= 64 && std::fabs(radius) <= 1e6) {
    double s, c;
    roughSinCos(angle, s, c);
    const double x = radius * c, y = radius * s, tol = 1e-9 * (1 + std::fabs(radius));
    if (!(nearTie(x, tol) | nearTie(y, tol))) {
      hx = roundedApart(x);
      hy = roundedApart(y);
      return;
    }
  }
  hx = roundAway(radius * std::cos(angle));
  hy = roundAway(radius * std::sin(angle));
}

void unguidedEdgeSearchIteration(unsigned* correspFull, Gradient gr, double biPrefLen,
                                 unsigned rows, unsigned cols, unsigned count) {
  const double L = 3.0 * biPrefLen;
  const size_t n = 2 * static_cast<size_t>(std::ceil(L)) + 1;
  if (n < 3) return;  // the only sample is the point itself
  const double D = L * L * 0.5 * 0.5;
  const Offsets offsets(n);
  for (size_t k = 0; k < count; ++k) {
    unsigned* point = correspFull + 4 * k + 2;
    unsigned x = point[0], y = point[1], xPrev = 0, yPrev = 0;
    double best = 0.0;
    while (x != xPrev || y != yPrev) {
      const double theta = gr.a[(y - 1) + static_cast<size_t>(x - 1) * rows];
      if (!std::isfinite(theta)) break;  // no direction to search along
      double hx, hy;
      roundedEnds(L, theta, hx, hy);
      const double *ox = offsets.row(hx), *oy = offsets.row(hy);
      unsigned xBest = x, yBest = y;
      for (size_t i = 0; i < n; ++i) {
        const long j = static_cast<long>(i);
        const double xi = clampTo(samplePixel(x, hx, ox, j, n), cols);
        const double yi = clampTo(samplePixel(y, hy, oy, j, n), rows);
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

namespace {

// round, then the image range; clamped in double, so a value that is not a number becomes 1.
size_t clampedPixel(double v, unsigned size) {
  v = std::min(roundAway(v), static_cast<double>(size));
  return v > 1 ? static_cast<size_t>(v) : 1;
}

// A position on a search line, with the magnitude there; not a number outside the image, so that
// no comparison makes it a maximum or lets it bound one (as a magnitude that is not a number).
struct Sample {
  unsigned x, y;
  double m;
};

// Sample k of the line from (x - hx, y - hy) to (x + hx, y + hy) in n - 1 steps, its offsets
// from the rows ox, oy where given. The inside test is made in double, so a direction that is not
// a number gives no sample inside; a sample outside reads the first pixel, without a branch, and
// is given no magnitude.
[[gnu::always_inline]] inline Sample sampleLine(const double* m, double x, double y, double hx,
                                                double hy, const double* ox, const double* oy,
                                                long k, unsigned n, int rows, int cols) {
  const double sx = samplePixel(x, hx, ox, k, n), sy = samplePixel(y, hy, oy, k, n);
  const bool inside = (sx >= 1) & (sx <= cols) & (sy >= 1) & (sy <= rows);
  const unsigned ux = static_cast<unsigned>(inside ? sx : 1.0);
  const unsigned uy = static_cast<unsigned>(inside ? sy : 1.0);
  const double mag = m[(uy - 1) + (ux - 1) * static_cast<size_t>(rows)];
  return {ux, uy, inside ? mag : std::numeric_limits<double>::quiet_NaN()};
}

// The weight of a candidate by its distance (dx, dy) from the prediction, min(1, 1.125 - 0.375
// |(dx, dy)| / L); from a table over the offsets a line of n samples reaches (the root and the
// division cost more than the rest of a candidate), worked out beyond it.
class DistanceWeights {
 public:
  DistanceWeights(double L, unsigned n) : L_(L), r_(n <= 129 ? n / 2 + 1 : -1) {
    for (long dy = -r_; dy <= r_; ++dy)
      for (long dx = -r_; dx <= r_; ++dx) table_.push_back(weight(dx, dy));
  }
  double at(long dx, long dy) const {
    if (dx < -r_ || dx > r_ || dy < -r_ || dy > r_) return weight(dx, dy);
    return table_[static_cast<size_t>((dy + r_) * (2 * r_ + 1) + (dx + r_))];
  }

 private:
  double weight(long dx, long dy) const {
    const double x = static_cast<double>(dx), y = static_cast<double>(dy);
    return std::min(1.0, 1.125 - 0.375 * std::sqrt(x * x + y * y) / L_);
  }
  double L_;
  long r_;
  std::vector<double> table_;
};

// The new frame's patches at the candidates of one search, each loaded once: a candidate's patch
// depends on its pixel alone (the angle is the new frame's there), and neighbouring points' lines
// meet the same edge pixels. Covers the points' current positions and `reach` pixels round them.
class FoundPatches {
 public:
  FoundPatches(const unsigned* correspFull, unsigned count, unsigned reach, int rows, int cols,
               size_t patchSize)
      : size_(patchSize) {
    unsigned x0 = correspFull[2], x1 = x0, y0 = correspFull[3], y1 = y0;
    for (size_t k = 1; k < count; ++k) {
      const unsigned x = correspFull[4 * k + 2], y = correspFull[4 * k + 3];
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    x0_ = x0 > reach ? x0 - reach : 1;
    y0_ = y0 > reach ? y0 - reach : 1;
    const size_t xe = std::min<size_t>(size_t{x1} + reach, static_cast<size_t>(cols));
    const size_t ye = std::min<size_t>(size_t{y1} + reach, static_cast<size_t>(rows));
    // A table far larger than the candidates can fill costs more to clear than it saves.
    const size_t candidates = 3 * (2 * size_t{reach} + 1) * count;
    if (xe < x0_ || ye < y0_ || (xe - x0_ + 1) * (ye - y0_ + 1) > 8 * candidates) return;
    w_ = static_cast<unsigned>(xe - x0_ + 1);
    h_ = static_cast<unsigned>(ye - y0_ + 1);
    slot_.assign(static_cast<size_t>(w_) * h_, kNone);
  }
  // The patch at (x, y), made by load(out) the first time it is asked for.
  template <class Load>
  const double* at(unsigned x, unsigned y, Load load) {
    if (x < x0_ || y < y0_ || x - x0_ >= w_ || y - y0_ >= h_) {
      spare_.resize(size_);
      load(spare_.data());
      return spare_.data();
    }
    unsigned& s = slot_[(y - y0_) + static_cast<size_t>(x - x0_) * h_];
    if (s == kNone) {
      s = loaded_++;
      store_.resize(static_cast<size_t>(loaded_) * size_);
      load(store_.data() + static_cast<size_t>(s) * size_);
    }
    return store_.data() + static_cast<size_t>(s) * size_;
  }

 private:
  static constexpr unsigned kNone = ~0u;
  size_t size_;
  unsigned x0_ = 1, y0_ = 1, w_ = 0, h_ = 0, loaded_ = 0;
  std::vector<unsigned> slot_;
  std::vector<double> store_, spare_;
};

}  // namespace

void loadAppearance(double* patch, const double* image, unsigned x, unsigned y, double angle,
                    double radius, unsigned rows, unsigned cols, unsigned depth) {
  const unsigned c = radius > 0 ? static_cast<unsigned>(std::ceil(radius)) : 0;
  const unsigned n = 2 * c + 1;
  double hx = 0, hy = 0, stepX = 0, stepY = 0;
  if (c > 0) {
    roundedEnds(radius, angle, hx, hy);
    if (!std::isfinite(hx) || !std::isfinite(hy)) hx = hy = 0;
    stepX = ((x + hx) - (x - hx)) / (n - 1);
    stepY = ((y + hy) - (y - hy)) / (n - 1);
  }
  // A patch wholly inside the image (almost every one) needs no clamping, and its positions, at
  // least 1/2, round as their sums with 1/2 truncate: such a sum is exact, or lies past the next
  // power of two, where both round to it.
  const double ax = std::fabs(hx), ay = std::fabs(hy);
  const bool inside = x >= 1 + ax && x + ax <= cols && y >= 1 + ay && y + ay <= rows;
  for (unsigned i = 0; i < n; ++i) {
    const double px = x - hx + i * stepX, py = y - hy + i * stepY;
    const size_t xi = inside ? static_cast<size_t>(px + 0.5) : clampedPixel(px, cols);
    const size_t yi = inside ? static_cast<size_t>(py + 0.5) : clampedPixel(py, rows);
    const double* v = image + ((yi - 1) + (xi - 1) * rows) * depth;
    if (depth == 1)
      patch[i] = *v;  // grey frames: a call to copy one value cost more than the sample
    else
      std::copy(v, v + depth, patch + static_cast<size_t>(i) * depth);
  }
}

namespace {

// appearanceSimilarity, inlined into the search, where a call cost a good part of it.
[[gnu::always_inline]] inline double similarity(const double* patchA, const double* patchB,
                                                unsigned c, unsigned depth) {
  const size_t half = (static_cast<size_t>(c) + 1) * depth;
  const size_t second = static_cast<size_t>(c) * depth;
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < half; ++i) {
    const double d1 = patchA[i] - patchB[i];
    const double d2 = patchA[second + i] - patchB[second + i];
    s1 += d1 * d1;
    s2 += d2 * d2;
  }
  return 1 - 5 * std::sqrt(std::min(s1, s2) / static_cast<double>(half));
}

}  // namespace

double appearanceSimilarity(const double* patchA, const double* patchB, unsigned c,
                            unsigned depth) {
  return similarity(patchA, patchB, c, depth);
}

void guidedEdgeSearchIteration(unsigned* correspFull, Gradient grOld, Gradient grNew,
                               const double* imOld, const double* imNew, double rotation,
                               double biPrefLen, bool repair, int rows, int cols, unsigned depth,
                               unsigned count) {
  if (count == 0 || !(biPrefLen > 0)) return;
  const double tenth = 0.3141592653589793;  // pi / 10, 18 degrees
  const double L = 3 * biPrefLen;
  const unsigned n = static_cast<unsigned>(2 * std::ceil(L) + 1);
  const unsigned c = static_cast<unsigned>(std::ceil(biPrefLen));
  const size_t patchSize = (2 * static_cast<size_t>(c) + 1) * depth;
  std::vector<double> source(patchSize);
  const size_t stride = static_cast<size_t>(rows);
  const Offsets offsets(n);
  FoundPatches found(correspFull, count, n / 2 + 1, rows, cols, patchSize);
  std::vector<size_t> seen;            // the candidates of a point judged so far, by pixel
  std::vector<Sample> samples(n + 2);  // of one line
  std::vector<unsigned> peakAt(n);
  const DistanceWeights weights(L, n);
  const unsigned reach = n / 2;

  for (unsigned k = 0; k < count; ++k) {
    unsigned* p = correspFull + 4 * static_cast<size_t>(k);
    const unsigned x1 = p[0], y1 = p[1], x2 = p[2], y2 = p[3];
    const double phi1 = grOld.a[(y1 - 1) + (x1 - 1) * stride];
    loadAppearance(source.data(), imOld, x1, y1, phi1, biPrefLen, rows, cols, depth);
    // Every sample of a line of whole half-extents up to `reach` lies inside (the outer ones a
    // pixel beyond the ends).
    const bool interior = x2 >= reach + 2 && x2 + reach + 1 <= static_cast<unsigned>(cols) &&
                          y2 >= reach + 2 && y2 + reach + 1 <= static_cast<unsigned>(rows);
    double best = 0;  // carried across the three lines
    seen.clear();
    double theta = phi1 - tenth + rotation;
    for (int line = 0; line < 3; ++line, theta += tenth) {
      double hx, hy;
      roundedEnds(L, theta, hx, hy);
      const double *ox = offsets.row(hx), *oy = offsets.row(hy);
      // The line's samples k = -1 ... n, then its local maxima listed in order: no branch per
      // sample to miss (a sample outside is no maximum, nor next to one). Away from the border
      // (almost always) all lie inside, at whole offsets from the line's start.
      const long *wx = offsets.wholeRow(hx), *wy = offsets.wholeRow(hy);
      if (wx && wy && interior) {
        const long sx = static_cast<long>(x2) - static_cast<long>(hx);
        const long sy = static_cast<long>(y2) - static_cast<long>(hy);
        for (size_t j = 0; j < n + 2; ++j) {
          const unsigned ux = static_cast<unsigned>(sx + wx[j]);
          const unsigned uy = static_cast<unsigned>(sy + wy[j]);
          samples[j] = {ux, uy, grNew.m[(uy - 1) + (ux - 1) * stride]};
        }
      } else {
        for (long j = -1; j <= static_cast<long>(n); ++j)
          samples[j + 1] = sampleLine(grNew.m, x2, y2, hx, hy, ox, oy, j, n, rows, cols);
      }
      unsigned peaks = 0;
      for (unsigned i = 0; i < n; ++i) {
        const Sample &a = samples[i], &b = samples[i + 1], &d = samples[i + 2];
        peakAt[peaks] = i;
        peaks += (a.m <= b.m) & (b.m >= d.m);
      }
      for (unsigned j = 0; j < peaks; ++j) {
        const Sample& b = samples[peakAt[j] + 1];
        const double w = weights.at(static_cast<long>(x2) - static_cast<long>(b.x),
                                    static_cast<long>(y2) - static_cast<long>(b.y));
        if (best > w) continue;
        // A pixel met again (where the lines cross, or twice on one line) scores as it did, and
        // best has not fallen since: it cannot win now.
        const size_t at = (b.y - 1) + (b.x - 1) * stride;
        if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
        seen.push_back(at);
        const double phi2 = grNew.a[at];
        const double h = std::cos(phi1 + rotation - phi2);
        const double I = (repair ? std::fabs(h) : (h + 1) / 2) * w;
        if (best > I) continue;  // score <= I: the profile cannot win
        const double* patch = found.at(b.x, b.y, [&](double* out) {
          loadAppearance(out, imNew, b.x, b.y, phi2, biPrefLen, rows, cols, depth);
        });
        const double score = similarity(source.data(), patch, c, depth) * I;
        if (score > best) {
          best = score;
          p[2] = b.x;
          p[3] = b.y;
        }
      }
    }
  }
}

}  // namespace tracker::detail
