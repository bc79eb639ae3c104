#include "loop/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "loop/blur.h"
#include "loop/builtins.h"
#include "loop/window.h"
#include "simd.h"

namespace tracker::detail {

void refuse(const std::string& message) { throw std::invalid_argument(message); }

namespace {

// The steps between rows and between columns of a frame, in bytes, refusing a view whose
// pixels would overlap.
void steps(const Image& im, size_t& rowStep, size_t& colStep) {
  const size_t pixel = im.type == PixelType::U8 ? 1 : sizeof(double);
  const size_t rows = im.rows, cols = im.cols;
  colStep = im.step ? im.step : pixel;
  rowStep = im.stride ? im.stride : cols * colStep;
  if (colStep < pixel)
    refuse("the image's column step (" + std::to_string(colStep) +
           " bytes) is shorter than a pixel (" + std::to_string(pixel) + " bytes)");
  if (colStep <= rowStep && rowStep < cols * colStep)
    refuse("the image's row stride (" + std::to_string(rowStep) +
           " bytes) is shorter than a row (" + std::to_string(cols * colStep) + " bytes)");
  if (rowStep < colStep && colStep < rows * rowStep)
    refuse("the image's column step (" + std::to_string(colStep) +
           " bytes) is shorter than a column (" + std::to_string(rows * rowStep) + " bytes)");
}

double valueAt(const unsigned char* base, size_t r, size_t c, size_t rowStep, size_t colStep) {
  double v;  // copied bytewise: the caller's rows need not be aligned
  std::memcpy(&v, base + r * rowStep + c * colStep, sizeof v);
  return v;
}

// Refuses a bad frame before anything changes; for a double frame, whether it is on the 8-bit
// scale (its largest value above 1), which takes all its values.
bool checkImage(const Image& im) {
  if (!im.data) refuse("the image has no data");
  if (im.rows < 2 || im.cols < 2)
    refuse("the image must be at least 2x2 pixels (it is " + std::to_string(im.cols) + "x" +
           std::to_string(im.rows) + ")");
  size_t rowStep, colStep;
  steps(im, rowStep, colStep);
  if (im.type == PixelType::U8) return false;
  const auto* base = static_cast<const unsigned char*>(im.data);
  const size_t rows = im.rows, cols = im.cols;
  const bool byRows = colStep <= rowStep;  // through the pixels in memory order
  double top = -std::numeric_limits<double>::infinity();
  bool finite = true;
  for (size_t i = 0; i < (byRows ? rows : cols); ++i)
    for (size_t j = 0; j < (byRows ? cols : rows); ++j) {
      const double v =
          byRows ? valueAt(base, i, j, rowStep, colStep) : valueAt(base, j, i, rowStep, colStep);
      finite = finite && std::isfinite(v);
      top = std::max(top, v);
    }
  if (!finite)  // the first in row-major order named
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < cols; ++c)
        if (!std::isfinite(valueAt(base, r, c, rowStep, colStep)))
          refuse("the image holds a value that is not finite at row " + std::to_string(r) +
                 ", column " + std::to_string(c));
  return top > 1;
}

// The box b of the frame im read into out (column-major, rows x cols) as trackSequence's toGrey
// would have it.
void readBox(std::vector<double>& out, const Image& im, bool scaled, const Box& b) {
  size_t rowStep, colStep;
  steps(im, rowStep, colStep);
  const size_t rows = im.rows;
  const auto* base = static_cast<const unsigned char*>(im.data);
  if (im.type == PixelType::U8) {
    static const std::array<double, 256> grey = [] {
      std::array<double, 256> g{};
      for (int v = 0; v < 256; ++v) g[v] = v / 255.0;
      return g;
    }();
    // In blocks of rows, so that the columns written stay in the cache.
    for (size_t r0 = b[2] - 1; r0 < b[3]; r0 += 16)
      for (size_t c = b[0] - 1; c < b[1]; ++c)
        for (size_t r = r0; r < std::min<size_t>(b[3], r0 + 16); ++r)
          out[r + c * rows] = grey[base[r * rowStep + c * colStep]];
    return;
  }
  for (size_t c = b[0] - 1; c < b[1]; ++c)
    for (size_t r = b[2] - 1; r < b[3]; ++r) {
      const double v = valueAt(base, r, c, rowStep, colStep);
      out[r + c * rows] = scaled ? v / 255.0 : v;
    }
}

// The parts of b outside every box of have.
std::vector<Box> uncovered(const Box& b, const std::vector<Box>& have) {
  std::vector<Box> parts = {b}, next;
  for (const Box& h : have) {
    next.clear();
    for (const Box& p : parts) {
      if (h[0] > p[1] || h[1] < p[0] || h[2] > p[3] || h[3] < p[2]) {
        next.push_back(p);
        continue;
      }
      if (p[0] < h[0]) next.push_back({p[0], h[0] - 1, p[2], p[3]});
      if (p[1] > h[1]) next.push_back({h[1] + 1, p[1], p[2], p[3]});
      const size_t x0 = std::max(p[0], h[0]), x1 = std::min(p[1], h[1]);
      if (p[2] < h[2]) next.push_back({x0, x1, p[2], h[2] - 1});
      if (p[3] > h[3]) next.push_back({x0, x1, h[3] + 1, p[3]});
    }
    parts.swap(next);
  }
  return parts;
}

// b grown by m on every side, within the frame.
Box grown(const Box& b, size_t m, const FrameSize& size) {
  return {b[0] > m ? b[0] - m : 1, std::min<size_t>(b[1] + m, size.cols), b[2] > m ? b[2] - m : 1,
          std::min<size_t>(b[3] + m, size.rows)};
}

// The frame under a light blur, [1 6 1] / 8 along x and y (trackSequence's smoothed), over the
// box b.
void smooth(std::vector<double>& out, const std::vector<double>& I, const FrameSize& size,
            const Box& b) {
  static const double g[3] = {0.125, 0.75, 0.125};
  const size_t frame[4] = {1, static_cast<size_t>(size.cols), 1, static_cast<size_t>(size.rows)};
  blurRegion<1>(out, I, size.rows, g, b.data(), frame);
}

void looksOver(Prepared& f, const Box& b) {
  const size_t rows = f.size.rows;
  for (size_t c = b[0]; c <= b[1]; ++c) {
    const size_t i = (b[2] - 1) + (c - 1) * rows;
    rescaled(&f.looks[i], &f.image[i], f.looksMean, f.looksScale, b[3] - b[2] + 1);
  }
}

// slopeField over the window's box and a margin only: the searches, the lines and the estimate
// read nothing farther out, even after a large step. The planes are zero elsewhere.
void gradientNear(const FrameSize& size, Planes& gr, const std::vector<double>& image,
                  const Win& w) {
  const int rows = size.rows, cols = size.cols;
  const size_t M = rows, N = cols;
  size_t r[4];
  windowRange(size, w, r, kGradientMargin);
  if (gr.m.size() != M * N) {
    for (auto* p : {&gr.x, &gr.y, &gr.a, &gr.m}) p->assign(M * N, 0.0);
  } else if (gr.written[0]) {
    // Clear what the last gradient wrote: its rectangle, but for the part the new one writes
    // over in all four planes, and the border strips it touched.
    const unsigned* l = gr.written;
    const auto clear = [&](size_t x0, size_t x1, size_t y0, size_t y1) {
      if (y0 > y1) return;
      for (auto* p : {&gr.x, &gr.y, &gr.a, &gr.m})
        for (size_t c = x0; c <= x1; ++c)
          std::fill(p->begin() + (c - 1) * M + (y0 - 1), p->begin() + (c - 1) * M + y1, 0.0);
    };
    for (size_t c = l[0]; c <= l[2]; ++c) {
      if (c < r[0] || c > r[1] || r[2] > r[3]) {
        clear(c, c, l[1], l[3]);
        continue;
      }
      clear(c, c, l[1], std::min<size_t>(l[3], r[2] - 1));  // above the new rectangle
      clear(c, c, std::max<size_t>(l[1], r[3] + 1), l[3]);  // below it
    }
    if (l[0] == 1) clear(1, 1, 1, M);
    if (l[2] == N) clear(N, N, 1, M);
    if (l[1] == 1) clear(1, N, 1, 1);
    if (l[3] == M) clear(1, N, M, M);
  }
  unsigned* l = gr.written;
  l[0] = static_cast<unsigned>(r[0]);
  l[1] = static_cast<unsigned>(r[2]);
  l[2] = static_cast<unsigned>(r[1]);
  l[3] = static_cast<unsigned>(r[3]);
  getGradient(gr.record(), image.data(), rows, cols, l);
}

// The grey levels of I over the box r (columns, then rows, 1-based inclusive), column by column.
void boxValues(std::vector<double>& out, const std::vector<double>& I, size_t rows,
               const size_t r[4]) {
  out.clear();
  out.reserve((r[1] - r[0] + 1) * (r[3] - r[2] + 1));
  for (size_t x = r[0]; x <= r[1]; ++x) {
    const double* column = &I[(x - 1) * rows];
    out.insert(out.end(), column + (r[2] - 1), column + r[3]);
  }
}

// The frame as the guided search compares appearance, with the grey levels of the window brought
// to a fixed mean and spread, so that changes of gain and brightness do not count: over the boxes
// the frame holds, and those it comes to hold.
void looks(Prepared& f, Scratch& scratch, const Win& w) {
  size_t r[4];
  windowRange(f.size, w, r);
  boxValues(scratch.values, f.image, f.size.rows, r);
  double mean = 0, sd = 0;
  meanAndSpread(scratch.values, mean, sd);
  f.looksMean = mean;
  f.looksScale = 0.25 / std::max(sd, 1e-3);
  f.looksSet = true;
  for (const Box& b : f.have) looksOver(f, b);
}

// The gradient's rectangle near the window w (gradientNear) and what it reads of the smoothed
// frame: the rectangle and a pixel round it, and the frame's border strips the rectangle touches.
void coverGradient(Prepared& f, const Win& w) {
  size_t r[4];
  windowRange(f.size, w, r, kGradientMargin);
  const size_t M = f.size.rows, N = f.size.cols;
  cover(f, grown({r[0], r[1], r[2], r[3]}, 1, f.size));
  if (r[0] == 1) cover(f, {1, std::min<size_t>(2, N), 1, M});
  if (r[1] == N) cover(f, {N - 1, N, 1, M});
  if (r[2] == 1) cover(f, {1, N, 1, std::min<size_t>(2, M)});
  if (r[3] == M) cover(f, {1, N, M - 1, M});
}

}  // namespace

void cover(Prepared& f, const Box& b) {
  const Box want = grown(b, 0, f.size);
  if (want[0] > want[1] || want[2] > want[3]) return;
  for (const Box& p : uncovered(want, f.have)) {
    for (const Box& q : uncovered(grown(p, 1, f.size), f.read)) {
      readBox(f.raw, f.source, f.scaled, q);
      f.read.push_back(q);
    }
    smooth(f.image, f.raw, f.size, p);
    if (f.looksSet) looksOver(f, p);
    f.have.push_back(p);
  }
}

void coverNear(Prepared& f, const Win& w, double margin) {
  size_t r[4];
  windowRange(f.size, w, r, margin);
  cover(f, {r[0], r[1], r[2], r[3]});
}

bool covered(const Prepared& f, const Box& b) { return uncovered(b, f.have).empty(); }

namespace {

// Refuses a bad frame, then takes image as the frame out holds, none of it read yet; last gets the
// frame smoothed before.
void takeFrame(Prepared& out, std::vector<double>& last, const Image& image) {
  out.scaled = checkImage(image);
  out.source = image;
  out.size = {image.rows, image.cols};
  const size_t n = static_cast<size_t>(image.rows) * image.cols;
  out.image.swap(last);
  for (auto* p : {&out.raw, &out.image, &out.looks}) p->resize(n);
  out.read.clear();
  out.have.clear();
  out.looksSet = false;
}

}  // namespace

void prepareFrame(Prepared& out, std::vector<double>& last, const Image& image, const Win& near,
                  Scratch& scratch, double reach) {
  takeFrame(out, last, image);
  coverNear(out, near, kGradientMargin + reach);
  prepareNear(out, near, scratch);
}

void prepareWhole(Prepared& out, std::vector<double>& last, const Image& image, const Win& near,
                  Scratch& scratch) {
  takeFrame(out, last, image);
  cover(out, {1, static_cast<size_t>(image.cols), 1, static_cast<size_t>(image.rows)});
  prepareNear(out, near, scratch);
}

void prepareRaw(Prepared& out, std::vector<double>& last, const Image& image) {
  takeFrame(out, last, image);
  const Box whole = {1, static_cast<size_t>(image.cols), 1, static_cast<size_t>(image.rows)};
  readBox(out.raw, out.source, out.scaled, whole);
  out.read.push_back(whole);
}

void prepareNear(Prepared& out, const Win& near, Scratch& scratch) {
  coverGradient(out, near);
  gradientNear(out.size, out.gr, out.image, near);
  looks(out, scratch, near);
}

void evidence(Evidence& E, const Planes& gr, const Options& o, size_t rows) {
  unsigned* e = E.written;
  if (E.plane.size() != gr.m.size()) {
    E.plane.assign(gr.m.size(), 0.0);
  } else if (e[0]) {  // what the last evidence wrote cleared
    for (size_t c = e[0]; c <= e[2]; ++c)
      std::fill(E.plane.begin() + (c - 1) * rows + (e[1] - 1),
                E.plane.begin() + (c - 1) * rows + e[3], 0.0);
  }
  const unsigned* l = gr.written;
  std::copy(l, l + 4, e);
  for (size_t c = l[0]; c <= l[2]; ++c)
    for (size_t r = l[1]; r <= l[3]; ++r) {
      const size_t i = (r - 1) + (c - 1) * rows;
      E.plane[i] = std::min(gr.m[i] / o.evidScale, 1.0);
    }
}

Sharpness sharpness(const FrameSize& size, const std::vector<double>& I, const Planes& gr,
                    const Win& w) {
  size_t r[4];
  windowRange(size, w, r);
  // One pass over the box, column by column, for the sums that do not need the mean: each is
  // added in the order the loop's sum takes, and the six chains of additions overlap.
  const double h = std::sqrt(0.5);
  double sumM = 0, sumI = 0, d[4] = {0, 0, 0, 0};
  for (size_t x = r[0]; x <= r[1]; ++x)
    for (size_t y = r[2]; y <= r[3]; ++y) {
      const size_t i = (y - 1) + (x - 1) * size.rows;
      const double gx = gr.x[i], gy = gr.y[i];
      sumM += gr.m[i];
      sumI += I[i];
      d[0] = d[0] + std::fabs(gx);
      d[1] = d[1] + std::fabs(h * gx + h * gy);
      d[2] = d[2] + std::fabs(gy);
      d[3] = d[3] + std::fabs(h * gx - h * gy);
    }
  const size_t n = r[0] <= r[1] && r[2] <= r[3] ? (r[1] - r[0] + 1) * (r[3] - r[2] + 1) : 0;
  const double meanM = sumM / static_cast<double>(n);
  // meanAndSpread of the box's grey levels, without copying them out
  const double mean = sumI / n;
  double sq = 0;
  for (size_t x = r[0]; x <= r[1]; ++x)
    for (size_t y = r[2]; y <= r[3]; ++y) {
      const double v = I[(y - 1) + (x - 1) * size.rows];
      sq += (v - mean) * (v - mean);
    }
  const double sd = std::max(n == 1 ? 0 : std::sqrt(sq / (n - 1)), 1e-3);
  Sharpness out;
  out.all = meanM / sd;
  for (int k = 0; k < 4; ++k) out.along[k] = d[k] / static_cast<double>(n) / sd;
  return out;
}

bool blurredAgainst(const Sharpness& now, const Sharpness& before, double blur) {
  if (now.all < blur * before.all) return true;
  for (int k = 0; k < 4; ++k)
    if (now.along[k] < 0.8 * blur * before.along[k]) return true;
  return false;
}

}  // namespace tracker::detail
