#include "loop/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "loop/blur.h"
#include "loop/builtins.h"
#include "loop/window.h"

namespace tracker::detail {

void refuse(const std::string& message) { throw std::invalid_argument(message); }

namespace {

// Validates a frame and copies it as trackSequence's toGrey would have it, column-major.
void readImage(std::vector<double>& out, const Image& im) {
  if (!im.data) refuse("the image has no data");
  if (im.rows < 2 || im.cols < 2)
    refuse("the image must be at least 2x2 pixels (it is " + std::to_string(im.rows) + "x" +
           std::to_string(im.cols) + ")");
  const size_t pixel = im.type == PixelType::U8 ? 1 : sizeof(double);
  const size_t rows = im.rows, cols = im.cols;
  const size_t stride = im.stride ? im.stride : cols * pixel;
  if (stride < cols * pixel)
    refuse("the image's row stride (" + std::to_string(stride) + " bytes) is shorter than a row (" +
           std::to_string(cols * pixel) + " bytes)");
  out.resize(rows * cols);
  const auto* base = static_cast<const unsigned char*>(im.data);
  if (im.type == PixelType::U8) {
    static const std::array<double, 256> grey = [] {
      std::array<double, 256> g{};
      for (int v = 0; v < 256; ++v) g[v] = v / 255.0;
      return g;
    }();
    // In blocks of rows, so that the columns written stay in the cache.
    for (size_t r0 = 0; r0 < rows; r0 += 16)
      for (size_t c = 0; c < cols; ++c)
        for (size_t r = r0; r < std::min(rows, r0 + 16); ++r)
          out[r + c * rows] = grey[base[r * stride + c]];
    return;
  }
  double top = -std::numeric_limits<double>::infinity();
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      double v;  // copied bytewise: the caller's rows need not be aligned
      std::memcpy(&v, base + r * stride + c * sizeof v, sizeof v);
      if (!std::isfinite(v))
        refuse("the image holds a value that is not finite at row " + std::to_string(r) +
               ", column " + std::to_string(c));
      out[r + c * rows] = v;
      top = std::max(top, v);
    }
  }
  if (top > 1)
    for (double& v : out) v /= 255.0;
}

// The frame under a light blur, [1 6 1] / 8 along x and y (trackSequence's smoothed).
void smooth(std::vector<double>& out, const std::vector<double>& I, size_t rows, size_t cols) {
  static const double g[3] = {0.125, 0.75, 0.125};
  out.resize(I.size());
  const size_t frame[4] = {1, cols, 1, rows};
  blurRegion<1>(out, I, rows, g, frame, frame);
}

// slopeField over the window's box and a margin only: the searches, the lines and the estimate
// read nothing farther out, even after a large step. The planes are zero elsewhere.
void gradientNear(const FrameSize& size, Planes& gr, const std::vector<double>& image,
                  const Win& w) {
  const int rows = size.rows, cols = size.cols;
  const size_t M = rows, N = cols;
  if (gr.m.size() != M * N) {
    for (auto* p : {&gr.x, &gr.y, &gr.a, &gr.m}) p->assign(M * N, 0.0);
  } else if (gr.written[0]) {
    // Clear what the last gradient wrote: its rectangle and the border strips it touched.
    const unsigned* l = gr.written;
    const auto clear = [&](size_t x0, size_t x1, size_t y0, size_t y1) {
      for (auto* p : {&gr.x, &gr.y, &gr.a, &gr.m})
        for (size_t c = x0; c <= x1; ++c)
          std::fill(p->begin() + (c - 1) * M + (y0 - 1), p->begin() + (c - 1) * M + y1, 0.0);
    };
    clear(l[0], l[2], l[1], l[3]);
    if (l[0] == 1) clear(1, 1, 1, M);
    if (l[2] == N) clear(N, N, 1, M);
    if (l[1] == 1) clear(1, N, 1, 1);
    if (l[3] == M) clear(1, N, M, M);
  }
  size_t r[4];
  windowRange(size, w, r, 24);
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
// to a fixed mean and spread, so that changes of gain and brightness do not count.
void looks(const FrameSize& size, Scratch& scratch, std::vector<double>& out,
           const std::vector<double>& I, const Win& w) {
  size_t r[4];
  windowRange(size, w, r);
  boxValues(scratch.values, I, size.rows, r);
  double mean = 0, sd = 0;
  meanAndSpread(scratch.values, mean, sd);
  const double f = 0.25 / std::max(sd, 1e-3);
  out.resize(I.size());
  for (size_t i = 0; i < I.size(); ++i) out[i] = (I[i] - mean) * f + 0.5;
}

}  // namespace

void prepareFrame(Prepared& out, std::vector<double>& last, const Image& image, const Win& near,
                  Scratch& scratch) {
  readImage(out.raw, image);
  out.size = {image.rows, image.cols};
  out.image.swap(last);
  smooth(out.image, out.raw, out.size.rows, out.size.cols);
  gradientNear(out.size, out.gr, out.image, near);
  looks(out.size, scratch, out.looks, out.image, near);
}

void evidence(std::vector<double>& E, const Planes& gr, const Options& o, size_t rows) {
  E.assign(gr.m.size(), 0.0);
  const unsigned* l = gr.written;
  for (size_t c = l[0]; c <= l[2]; ++c)
    for (size_t r = l[1]; r <= l[3]; ++r) {
      const size_t i = (r - 1) + (c - 1) * rows;
      E[i] = std::min(gr.m[i] / o.evidScale, 1.0);
    }
}

Sharpness sharpness(const FrameSize& size, const std::vector<double>& I, const Planes& gr,
                    const Win& w) {
  size_t r[4];
  windowRange(size, w, r);
  std::vector<double> values;
  boxValues(values, gr.m, size.rows, r);
  const double meanM = sum(values) / static_cast<double>(values.size());
  boxValues(values, I, size.rows, r);
  double mean = 0, sd = 0;
  meanAndSpread(values, mean, sd);
  sd = std::max(sd, 1e-3);
  Sharpness out;
  out.all = meanM / sd;
  const double h = std::sqrt(0.5);
  double d[4] = {0, 0, 0, 0};
  for (size_t x = r[0]; x <= r[1]; ++x)  // over the box column by column, as boxValues reads it
    for (size_t y = r[2]; y <= r[3]; ++y) {
      const size_t i = (y - 1) + (x - 1) * size.rows;
      const double gx = gr.x[i], gy = gr.y[i];
      d[0] = d[0] + std::fabs(gx);
      d[1] = d[1] + std::fabs(h * gx + h * gy);
      d[2] = d[2] + std::fabs(gy);
      d[3] = d[3] + std::fabs(h * gx - h * gy);
    }
  for (int k = 0; k < 4; ++k) out.along[k] = d[k] / static_cast<double>(values.size()) / sd;
  return out;
}

bool blurredAgainst(const Sharpness& now, const Sharpness& before, double blur) {
  if (now.all < blur * before.all) return true;
  for (int k = 0; k < 4; ++k)
    if (now.along[k] < 0.8 * blur * before.along[k]) return true;
  return false;
}

}  // namespace tracker::detail
