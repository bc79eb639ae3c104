#include "loop/points.h"

#include <algorithm>
#include <cmath>

#include "corrs.h"
#include "loop/builtins.h"
#include "loop/window.h"

namespace tracker::detail {

namespace {

// The noise of the frame around the window, from the median absolute response to a
// second-difference kernel, which edges and texture affect much less than the gradient.
double noiseLevel(const FrameSize& size, Scratch& scratch, const std::vector<double>& I,
                  const Win& w) {
  static const double K[9] = {1, -2, 1, -2, 4, -2, 1, -2, 1};
  size_t r[4];
  windowRange(size, w, r);
  scratch.values.clear();
  // conv2(patch, K, 'valid'), each output summed over the kernel's columns, then rows, as
  // Octave's inner convolution adds them.
  if (r[0] + 2 <= r[1] && r[2] + 2 <= r[3])
    scratch.values.reserve((r[1] - r[0] - 1) * (r[3] - r[2] - 1));
  for (size_t x = r[0]; x + 2 <= r[1]; ++x) {
    // The columns x + 1, x and x - 1 of the kernel's taps, from the row y + 1 down.
    const double* c[3] = {&I[(x + 1) * size.rows], &I[x * size.rows], &I[(x - 1) * size.rows]};
    for (size_t y = r[2]; y + 2 <= r[3]; ++y) {
      double sum = 0;
      for (size_t j = 0; j < 3; ++j) {
        sum = sum + K[3 * j] * c[j][y + 1];
        sum = sum + K[1 + 3 * j] * c[j][y];
        sum = sum + K[2 + 3 * j] * c[j][y - 1];
      }
      scratch.values.push_back(std::fabs(sum));
    }
  }
  if (scratch.values.empty()) return 0;        // a window outside the frame, or a sliver of it
  return 1.4826 / 6 * median(scratch.values);  // the kernel's response to noise has 6 times its sd
}

// Strong-gradient pixels inside the window, at most one per grid cell (octave/seedPoints.m);
// appended to seeds as (x, y) pairs.
void seedPoints(const FrameSize& size, Scratch& scratch, std::vector<double>& seeds,
                const std::vector<double>& mag, const Win& w, const std::vector<double>& existing,
                double spacing, double minMag, double margin) {
  double mn[2], mx[2];
  bounds(w, 0, mn[0], mx[0]);
  bounds(w, 1, mn[1], mx[1]);
  // The margin is rounded inwards, so that the grid stays on whole pixels for any prefLen.
  const double x0 = omax(std::ceil(1 + margin), std::floor(mn[0]));
  const double x1 = omin(std::floor(size.cols - margin), std::ceil(mx[0]));
  const double y0 = omax(std::ceil(1 + margin), std::floor(mn[1]));
  const double y1 = omin(std::floor(size.rows - margin), std::ceil(mx[1]));
  if (!(x0 <= x1 && y0 <= y1)) return;

  // A pixel is the finest cell there is; finer ones would only make the grid too large to hold.
  spacing = std::max(spacing, 1.0);
  // The strongest pixel of each cell, the first in column order among equals; cells in column
  // order.
  const size_t ncx = static_cast<size_t>(std::floor((x1 - x0) / spacing)) + 1;
  const size_t ncy = static_cast<size_t>(std::floor((y1 - y0) / spacing)) + 1;
  std::vector<double>& best = scratch.values;
  best.assign(ncx * ncy, 0);
  std::vector<std::array<double, 2>> pixel(ncx * ncy);
  // The cell row of every y, formed once rather than per pixel.
  std::vector<size_t> cellRow;
  for (double y = y0; y <= y1; ++y)
    cellRow.push_back(static_cast<size_t>(std::floor((y - y0) / spacing)));
  for (double x = x0; x <= x1; ++x) {
    const size_t column = ncy * static_cast<size_t>(std::floor((x - x0) / spacing));
    size_t j = 0;
    for (double y = y0; y <= y1; ++y, ++j) {
      const double v = mag[static_cast<size_t>(y - 1) + static_cast<size_t>(x - 1) * size.rows];
      if (!(v >= minMag)) continue;
      const size_t c = cellRow[j] + column;
      if (v > best[c] && inWindow(x, y, w)) {
        best[c] = v;
        pixel[c] = {x, y};
      }
    }
  }
  // Cells that hold a point already get no seed.
  for (size_t k = 0; k < existing.size() / 2; ++k) {
    const double cx = std::floor((existing[2 * k] - x0) / spacing);
    const double cy = std::floor((existing[2 * k + 1] - y0) / spacing);
    if (cx >= 0 && cx < ncx && cy >= 0 && cy < ncy)
      best[static_cast<size_t>(cy) + ncy * static_cast<size_t>(cx)] = 0;
  }
  for (size_t c = 0; c < ncx * ncy; ++c)
    if (best[c] > 0) seeds.insert(seeds.end(), {pixel[c][0], pixel[c][1]});
}

// The key lines of new points p (lines l) measured in the key frame itself, so that they do not
// take on the error of the current map: the unguided search from where the map puts a point finds
// its edge there; a point whose edge there does not run like its own carried line, or lies
// farther than a pixel from it, is not kept. Appends the lines found to kl; found flags them.
void keyLinesOf(const FrameSize& size, Scratch& scratch, Planes& keyGr, std::vector<double>& kl,
                std::vector<char>& found, const std::vector<double>& p,
                const std::vector<double>& l, const Mat& toKey) {
  const size_t n = p.size() / 2;
  found.assign(n, 0);
  if (!n) return;
  std::vector<double> lt;
  toKeyLines(lt, l, toKey);
  std::vector<double> pk = p;
  apply(toKey, pk.data(), n);
  scratch.corresp.resize(4 * n);
  for (size_t k = 0; k < n; ++k) {
    const double x = omin(omax(std::round(pk[2 * k]), 1), size.cols);
    const double y = omin(omax(std::round(pk[2 * k + 1]), 1), size.rows);
    for (int r = 0; r < 4; ++r) scratch.corresp[4 * k + r] = static_cast<unsigned>(r % 2 ? y : x);
  }
  unguidedEdgeSearchIteration(scratch.corresp.data(), keyGr.record(), 1, size.rows, size.cols,
                              static_cast<unsigned>(n));
  std::vector<double> at(2 * n), lk, qk;
  for (size_t k = 0; k < n; ++k) {
    at[2 * k] = scratch.corresp[4 * k + 2];
    at[2 * k + 1] = scratch.corresp[4 * k + 3];
  }
  linesAt(size, scratch, lk, at, keyGr);
  subPixel(size, lk, at, keyGr, &qk);
  for (size_t k = 0; k < n; ++k) {
    const double* a = &lk[3 * k];
    const double* t = &lt[3 * k];
    const double away = std::fabs(t[0] * qk[2 * k] + t[1] * qk[2 * k + 1] + t[2]);
    if (finiteLine(a) && a[0] * t[0] + a[1] * t[1] > 0.95 && away < 1) {
      found[k] = 1;
      kl.insert(kl.end(), a, a + 3);
    }
  }
}

// The direction class of a line's normal, in sectors of 45 degrees: along x, a diagonal, along
// y, the other diagonal.
int directionOf(const double* l) {
  const double t = std::sqrt(2.0) - 1;  // the tangent of 22.5 degrees
  const double ax = std::fabs(l[0]), ay = std::fabs(l[1]);
  if (ay <= t * ax) return 0;
  if (ax <= t * ay) return 2;
  return l[0] * l[1] > 0 ? 1 : 3;
}

// How many candidates of each group to take for `room` points: a point at a time to the group
// with the fewest points so far (`have`, those held counted) among those with candidates left.
std::vector<size_t> fillFewest(std::vector<size_t> have, const std::vector<size_t>& candidates,
                               size_t room) {
  std::vector<size_t> take(candidates.size(), 0);
  for (size_t r = 0; r < room; ++r) {
    size_t fewest = candidates.size();
    for (size_t g = 0; g < candidates.size(); ++g)
      if (take[g] < candidates[g] && (fewest == candidates.size() || have[g] < have[fewest]))
        fewest = g;
    if (fewest == candidates.size()) break;  // every candidate taken
    ++take[fewest];
    ++have[fewest];
  }
  return take;
}

// The part of the points' bounding box [lo, hi] that holds p, in a grid of kParts x kParts.
constexpr size_t kParts = 3;
size_t partOf(const double* p, const double* lo, const double* hi) {
  size_t at[2];
  for (int a = 0; a < 2; ++a) {
    const double span = hi[a] - lo[a];
    const double u = span > 0 ? (p[a] - lo[a]) / span : 0;
    at[a] = std::min(static_cast<size_t>(u * kParts), kParts - 1);
  }
  return at[0] + kParts * at[1];
}

// Of n new points p with lines l, the indices (ascending) of the `room` kept, all where they fit,
// beside m held points hp with lines hl. The room goes first to the directions of the normals the
// held points have fewest of (edges of one direction tell nothing of the shift along them, and a
// direction that outnumbers the others carries the map's consensus with it, right or wrong), and
// within a direction to the parts of the window it has fewest points in (spread over the window,
// the points tell most of the turn, the scale and the perspective); within a part the points kept
// are evenly spaced in their seeding order.
std::vector<size_t> spreadOver(const double* hp, const double* hl, size_t m, const double* p,
                               const double* l, size_t n, size_t room) {
  std::vector<size_t> keep;
  if (n <= room) {
    for (size_t i = 0; i < n; ++i) keep.push_back(i);
    return keep;
  }
  double lo[2] = {p[0], p[1]}, hi[2] = {p[0], p[1]};
  for (size_t k = 0; k < m + n; ++k)
    for (int a = 0; a < 2; ++a) {
      const double v = k < m ? hp[2 * k + a] : p[2 * (k - m) + a];
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
  constexpr size_t kGroups = 4 * kParts * kParts;  // direction-major
  std::vector<size_t> heldIn(kGroups, 0);
  for (size_t k = 0; k < m; ++k)
    ++heldIn[kParts * kParts * directionOf(&hl[3 * k]) + partOf(&hp[2 * k], lo, hi)];
  std::vector<std::vector<size_t>> of(kGroups);
  for (size_t i = 0; i < n; ++i)
    of[kParts * kParts * directionOf(&l[3 * i]) + partOf(&p[2 * i], lo, hi)].push_back(i);
  std::vector<size_t> dirHeld(4, 0), dirNew(4, 0);
  for (size_t g = 0; g < kGroups; ++g) {
    dirHeld[g / (kParts * kParts)] += heldIn[g];
    dirNew[g / (kParts * kParts)] += of[g].size();
  }
  const std::vector<size_t> perDir = fillFewest(dirHeld, dirNew, room);
  for (size_t d = 0; d < 4; ++d) {
    const size_t g0 = kParts * kParts * d;
    std::vector<size_t> have(heldIn.begin() + g0, heldIn.begin() + g0 + kParts * kParts), count;
    for (size_t g = g0; g < g0 + kParts * kParts; ++g) count.push_back(of[g].size());
    const std::vector<size_t> perPart = fillFewest(have, count, perDir[d]);
    for (size_t j = 0; j < perPart.size(); ++j) {
      const std::vector<size_t>& members = of[g0 + j];
      const size_t c = members.size(), q = perPart[j];
      for (size_t t = 0; t < q; ++t)
        keep.push_back(members[(2 * t + 1) * c / (2 * q)]);  // the middles of q parts
    }
  }
  std::sort(keep.begin(), keep.end());
  return keep;
}

}  // namespace

void keepSpread(std::vector<double>& pts, std::vector<double>& pl, std::vector<double>* kl,
                size_t from, int maxPoints) {
  const size_t n = pts.size() / 2 - from, cap = static_cast<size_t>(maxPoints);
  const std::vector<size_t> keep = spreadOver(pts.data(), pl.data(), from, pts.data() + 2 * from,
                                              pl.data() + 3 * from, n, cap > from ? cap - from : 0);
  size_t at = from;
  for (size_t i : keep) {
    for (int j = 0; j < 2; ++j) pts[2 * at + j] = pts[2 * (from + i) + j];
    for (int j = 0; j < 3; ++j) pl[3 * at + j] = pl[3 * (from + i) + j];
    if (kl)
      for (int j = 0; j < 3; ++j) (*kl)[3 * at + j] = (*kl)[3 * (from + i) + j];
    ++at;
  }
  pts.resize(2 * at);
  pl.resize(3 * at);
  if (kl) kl->resize(3 * at);
}

void linesAt(const FrameSize& size, Scratch& scratch, std::vector<double>& lines,
             const std::vector<double>& pts, Planes& gr) {
  const size_t n = pts.size() / 2;
  lines.resize(3 * n);
  if (!n) return;
  double lo[2] = {pts[0], pts[1]}, hi[2] = {pts[0], pts[1]};
  for (size_t k = 1; k < n; ++k)
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], pts[2 * k + a]);
      hi[a] = std::max(hi[a], pts[2 * k + a]);
    }
  const double x0 = std::max(lo[0] - 2, 1.0), x1 = std::min(hi[0] + 2, double(size.cols));
  const double y0 = std::max(lo[1] - 2, 1.0), y1 = std::min(hi[1] + 2, double(size.rows));
  const size_t h = static_cast<size_t>(y1 - y0 + 1), wd = static_cast<size_t>(x1 - x0 + 1);
  const size_t c0 = static_cast<size_t>(x0) - 1, r0 = static_cast<size_t>(y0) - 1;
  // The lines are worked out in the part's coordinates, then moved to the frame's.
  const size_t first = c0 * size.rows + r0;
  const Gradient part = {gr.x.data() + first, gr.y.data() + first, gr.a.data() + first, nullptr};
  scratch.pixels.resize(2 * n);
  for (size_t k = 0; k < n; ++k) {
    scratch.pixels[2 * k] = static_cast<unsigned>(pts[2 * k] - x0 + 1);
    scratch.pixels[2 * k + 1] = static_cast<unsigned>(pts[2 * k + 1] - y0 + 1);
  }
  getLinesIn(lines.data(), scratch.pixels.data(), part, static_cast<size_t>(size.rows),
             static_cast<unsigned>(h), static_cast<unsigned>(wd), static_cast<unsigned>(n));
  for (size_t k = 0; k < n; ++k) {
    double* l = &lines[3 * k];
    l[2] = l[2] - l[0] * (x0 - 1) - l[1] * (y0 - 1);
  }
}

void subPixel(const FrameSize& size, std::vector<double>& l, const std::vector<double>& p,
              const Planes& gr, std::vector<double>* q) {
  const size_t n = p.size() / 2, rows = size.rows;
  if (q) q->resize(2 * n);
  const auto sign = [](double v) { return std::isnan(v) ? v : double((v > 0) - (v < 0)); };
  for (size_t k = 0; k < n; ++k) {
    double* line = &l[3 * k];
    const double px = p[2 * k], py = p[2 * k + 1];
    const double nx = line[0], ny = line[1];
    const bool along = std::fabs(nx) >= std::fabs(ny);  // the axis nearest the normal: x, or y
    const double step = sign(along ? nx : ny);
    const double ex = along ? step : 0, ey = along ? 0 : step;
    const double lx = px - 2 * ex, ly = py - 2 * ey, hx = px + 2 * ex, hy = py + 2 * ey;
    double t = 0;
    if (lx >= 1 && ly >= 1 && hx >= 1 && hy >= 1 && lx <= size.cols && hx <= size.cols &&
        ly <= size.rows && hy <= size.rows) {
      double moment = 0, mass = 0;
      for (int j = -2; j <= 2; ++j) {
        const size_t i =
            static_cast<size_t>(py + j * ey - 1) + rows * static_cast<size_t>(px + j * ex - 1);
        const double g = omax(gr.x[i] * nx + gr.y[i] * ny, 0);
        moment = moment + j * g;
        mass = mass + g;
      }
      const double centroid = moment / std::max(mass, 1e-12);  // along the axis, within a pixel
      t = std::max(std::min(centroid, 1.0), -1.0) *
          std::fabs(ex * nx + ey * ny);  // onto the normal
    }
    line[2] = line[2] - t;
    if (q) {
      (*q)[2 * k] = px + t * nx;
      (*q)[2 * k + 1] = py + t * ny;
    }
  }
}

bool finiteLine(const double* l) {
  return std::isfinite(l[0]) && std::isfinite(l[1]) && std::isfinite(l[2]);
}

void toKeyLines(std::vector<double>& out, const std::vector<double>& l, const Mat& T) {
  const Mat Ti = inverse(T);
  for (size_t k = 0; k < l.size() / 3; ++k) {
    double c[3];
    for (int i = 0; i < 3; ++i) {
      double t = 0;
      for (int j = 0; j < 3; ++j) t += Ti[j + 3 * i] * l[3 * k + j];
      c[i] = t;
    }
    const double norm = std::sqrt(c[0] * c[0] + c[1] * c[1]);
    for (int i = 0; i < 3; ++i) out.push_back(c[i] / norm);
  }
}

void addSeeds(const FrameSize& size, Scratch& scratch, std::vector<double>& pts,
              std::vector<double>& pl, std::vector<double>& sl, const std::vector<double>& I,
              Planes& gr, const Win& w, const Options& o) {
  sl.clear();
  const double minMag = omax(o.minMag, 3 * noiseLevel(size, scratch, I, w));
  std::vector<double> seeds;
  seedPoints(size, scratch, seeds, gr.m, w, pts, o.spacing, minMag, 3 * o.prefLen);
  const size_t n = seeds.size() / 2;
  if (!n) return;
  scratch.corresp.resize(4 * n);
  for (size_t k = 0; k < n; ++k)
    for (int r = 0; r < 4; ++r)
      scratch.corresp[4 * k + r] = static_cast<unsigned>(seeds[2 * k + r % 2]);
  unguidedEdgeSearchIteration(scratch.corresp.data(), gr.record(), o.prefLen, size.rows, size.cols,
                              static_cast<unsigned>(n));
  // One point per pixel, none where a point is held already.
  const auto pixel = [&](double x, double y) {
    return static_cast<size_t>(y - 1) + static_cast<size_t>(x - 1) * size.rows;
  };
  // The marks are all 0 between calls: only the pixels marked are cleared, not the frame.
  const size_t pixels = static_cast<size_t>(size.rows) * size.cols;
  if (scratch.mark.size() != pixels) scratch.mark.assign(pixels, 0);
  const size_t held = pts.size() / 2;
  for (size_t k = 0; k < held; ++k) scratch.mark[pixel(pts[2 * k], pts[2 * k + 1])] = 1;
  std::vector<double> fresh;
  for (size_t k = 0; k < n; ++k) {
    const double x = scratch.corresp[4 * k + 2], y = scratch.corresp[4 * k + 3];
    unsigned char& m = scratch.mark[pixel(x, y)];
    if (m & 2) continue;  // a later seed on a pixel an earlier one took
    const bool taken = m & 1;
    m |= 2;
    if (!taken && inWindow(x, y, w)) fresh.insert(fresh.end(), {x, y});
  }
  for (size_t k = 0; k < held; ++k) scratch.mark[pixel(pts[2 * k], pts[2 * k + 1])] = 0;
  for (size_t k = 0; k < n; ++k)
    scratch.mark[pixel(scratch.corresp[4 * k + 2], scratch.corresp[4 * k + 3])] = 0;
  std::vector<double> lines;
  linesAt(size, scratch, lines, fresh, gr);
  subPixel(size, lines, fresh, gr, nullptr);
  for (size_t k = 0; k < fresh.size() / 2; ++k) {
    if (!finiteLine(&lines[3 * k])) continue;
    pts.insert(pts.end(), {fresh[2 * k], fresh[2 * k + 1]});
    pl.insert(pl.end(), lines.begin() + 3 * k, lines.begin() + 3 * k + 3);
    sl.insert(sl.end(), lines.begin() + 3 * k, lines.begin() + 3 * k + 3);
  }
}

Points nextPoints(const Followed& f, const std::vector<double>& w, size_t held, const Win& win,
                  const Mat& toKey, Prepared& frame, Planes& keyGr, Scratch& scratch,
                  const Options& o) {
  const size_t n = f.size();
  // Keep the points that agree with the map (never more than maxPoints: no more were followed).
  // New points are seeded once a fifth of the points is lost, and only where most points confirm
  // the map, unless too few are left; as many as maxPoints leaves room for.
  std::vector<size_t> keep;
  for (size_t i = 0; i < n; ++i)
    if (w[i] > 0) keep.push_back(i);
  std::vector<double> nextPts, nextPl, nextKl;
  for (size_t i : keep) {
    nextPts.insert(nextPts.end(), {f.cur[2 * i], f.cur[2 * i + 1]});
    nextPl.insert(nextPl.end(), f.ln.begin() + 3 * i, f.ln.begin() + 3 * i + 3);
    nextKl.insert(nextKl.end(), f.kl.begin() + 3 * i, f.kl.begin() + 3 * i + 3);
  }
  const double kept = static_cast<double>(keep.size());
  if ((kept >= o.confirm * static_cast<double>(n) && kept < 0.8 * static_cast<double>(held)) ||
      keep.size() < 50) {
    const size_t m = keep.size();
    std::vector<double> seeded;
    addSeeds(frame.size, scratch, nextPts, nextPl, seeded, frame.image, frame.gr, win, o);
    std::vector<double> fresh(nextPts.begin() + 2 * m, nextPts.end());
    std::vector<char> found;
    keyLinesOf(frame.size, scratch, keyGr, nextKl, found, fresh, seeded, toKey);
    size_t at = m;
    for (size_t i = 0; i < found.size(); ++i) {
      if (!found[i]) continue;
      for (int j = 0; j < 2; ++j) nextPts[2 * at + j] = nextPts[2 * (m + i) + j];
      for (int j = 0; j < 3; ++j) nextPl[3 * at + j] = nextPl[3 * (m + i) + j];
      ++at;
    }
    nextPts.resize(2 * at);
    nextPl.resize(3 * at);
    keepSpread(nextPts, nextPl, &nextKl, m, o.maxPoints);
    held = nextPts.size() / 2;
  }
  return {std::move(nextPts), std::move(nextPl), std::move(nextKl), held};
}

}  // namespace tracker::detail
