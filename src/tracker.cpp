// The tracking loop of examples/trackSequence.m, step for step, over the library functions the
// Octave modules call. Inside, everything is kept as the Octave loop keeps it: planes column-major,
// positions 1-based, maps 3x3 column-major; the public interface converts at its edge. Where the
// loop leans on an Octave built-in (inpolygon, unique, sort, median, the matrix products and
// triangular solves), the same operations are done in the same order, so that both loops take the
// same decisions on the same frames.
#include "tracker/tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "algebra.h"
#include "corrs.h"
#include "geometry.h"
#include "random.h"
#include "ransac.h"

namespace tracker {

namespace {

using Mat = std::array<double, 9>;  // column-major, as Octave and the library store it
using Win = std::array<double, 8>;  // x1, y1, ..., x4, y4, 1-based

constexpr Mat kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Octave's max and min of two values pass over a value that is not a number.
double omax(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b)); }
double omin(double a, double b) { return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b)); }

// A * B as the reference BLAS forms it: each element summed over k in order, from zero.
Mat mul(const Mat& A, const Mat& B) {
  Mat C{};
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) C[i + 3 * j] += B[k + 3 * j] * A[i + 3 * k];
  return C;
}

Mat inverse(Mat A) {
  inv3(A.data());  // a singular map is kept as it is
  return A;
}

// p = (M [p; 1])(1:2) ./ (M [p; 1])(3), for n points (x, y) in place.
void apply(const Mat& M, double* p, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const double x = p[2 * k], y = p[2 * k + 1];
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = 0 + x * M[i] + y * M[i + 3] + 1 * M[i + 6];
    p[2 * k] = q[0] / q[2];
    p[2 * k + 1] = q[1] / q[2];
  }
}

Win applyWin(const Mat& M, Win w) {
  apply(M, w.data(), 4);
  return w;
}

// sqrt(abs(det(M(1:2, 1:2)))) with the determinant as Octave forms it: the product of the
// diagonal for a triangular matrix, else of LU with partial pivoting (LAPACK's dgetrf2).
double scaleOf(const Mat& M) {
  const double a = M[0], b = M[1], c = M[3], d = M[4];
  double det;
  if (b == 0 || c == 0) {
    det = a * d;
  } else {
    const bool swap = std::fabs(b) > std::fabs(a);
    const double pivot = swap ? b : a, other = swap ? a : b;
    const double u12 = swap ? d : c, below = swap ? c : d;
    double l = other;
    if (pivot != 0)
      l = std::fabs(pivot) >= std::numeric_limits<double>::min() ? (1 / pivot) * other
                                                                 : other / pivot;
    det = (swap ? -pivot : pivot) * (below + (-u12) * l);
  }
  return std::sqrt(std::fabs(det));
}

// Octave's inpolygon(x, y, xv, yv) for one point: inside or on the boundary.
bool inPolygon(double x, double y, const Win& w) {
  bool in = false, on = false;
  int j = 3;
  for (int i = 0; i < 4; ++i) {
    const double xi = w[2 * i], yi = w[2 * i + 1], xj = w[2 * j], yj = w[2 * j + 1];
    const double dx = xj - xi, dy = yj - yi;
    const double distance = dx * (y - yi) - (x - xi) * dy;
    if (((yi <= y && y < yj) || (yj <= y && y < yi)) && 0 < distance * dy) in = !in;
    if (((yi <= y && y <= yj) || (yj <= y && y <= yi)) &&
        ((xi <= x && x <= xj) || (xj <= x && x <= xi)) && (0 == distance || !dx))
      on = true;
    j = i;
  }
  return in || on;
}

// Octave's median: the middle value, or the mean of the two middle values.
double median(std::vector<double>& v) {
  for (double x : v)
    if (std::isnan(x)) return x;
  const size_t n = v.size(), k = (n + 1) / 2 - 1;
  std::nth_element(v.begin(), v.begin() + k, v.end());
  if (n % 2) return v[k];
  const double next = *std::min_element(v.begin() + k + 1, v.end());
  return (v[k] + next) / 2;
}

// The order of a stable descending sort, values that are not a number first (Octave's sort).
void sortDescending(std::vector<size_t>& order, const std::vector<double>& values) {
  order.resize(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const double x = values[a], y = values[b];
    if (std::isnan(x)) return !std::isnan(y);
    return x > y;
  });
}

struct Planes {
  std::vector<double> x, y, a, m;
  void resize(size_t n) {
    for (auto* p : {&x, &y, &a, &m}) p->assign(n, 0.0);
  }
  Gradient record() { return {x.data(), y.data(), a.data(), m.data()}; }
};

// The key frame's template: its strong edge pixels in the window, around the window's centre.
struct Key {
  Win win{};
  double centre[2] = {0, 0};
  std::vector<double> pts;  // (x, y) pairs
  double score = 0;
};

}  // namespace

namespace detail {

struct State {
  int rows = 0, cols = 0;
  std::vector<double> image, imageNew;  // column-major, [0, 1]
  Planes gr, grNew;
  std::vector<double> evid, evidNew;  // evidence of gr and grNew
  std::vector<double> pts, lines;     // 1-based (x, y) and the line (a, b, c) of every point
  std::vector<double> quality, qualityNew;
  Key key;
  Mat toKey = kIdentity;   // current frame to key frame
  Mat motion = kIdentity;  // previous frame to current
  Win win{};

  // Scratch kept between frames so that a frame allocates little.
  std::vector<unsigned char> mark;
  std::vector<double> record, values, scratch;
  std::vector<unsigned> corresp, pixels;
  std::vector<size_t> order;
};

}  // namespace detail

namespace {

using detail::State;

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
    for (size_t r = 0; r < rows; ++r) {
      const unsigned char* row = base + r * stride;
      for (size_t c = 0; c < cols; ++c) out[r + c * rows] = static_cast<double>(row[c]) / 255.0;
    }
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

void slopeField(Planes& gr, const std::vector<double>& image, int rows, int cols) {
  gr.resize(image.size());
  const unsigned limits[4] = {1, 1, static_cast<unsigned>(cols), static_cast<unsigned>(rows)};
  getGradient(gr.record(), image.data(), rows, cols, limits);
}

void evidence(std::vector<double>& E, const Planes& gr, const Options& o) {
  E.resize(gr.m.size());
  for (size_t i = 0; i < E.size(); ++i) E[i] = std::min(gr.m[i] / o.evidScale, 1.0);
}

// The median gradient magnitude around the window: mostly noise, as edges are thin.
double noiseFloor(State& s, const std::vector<double>& mag, const Win& w) {
  double lo[2], hi[2];
  for (int a = 0; a < 2; ++a) {
    double mn = w[a], mx = w[a];
    for (int i = 1; i < 4; ++i) {
      mn = omin(mn, w[2 * i + a]);
      mx = omax(mx, w[2 * i + a]);
    }
    const double size = a == 0 ? s.cols : s.rows;
    lo[a] = omin(omax(std::round(mn), 1), size);
    hi[a] = omin(omax(std::round(mx), 1), size);
  }
  s.values.clear();
  for (size_t x = static_cast<size_t>(lo[0]); x <= static_cast<size_t>(hi[0]); ++x)
    for (size_t y = static_cast<size_t>(lo[1]); y <= static_cast<size_t>(hi[1]); ++y)
      s.values.push_back(mag[(y - 1) + (x - 1) * s.rows]);
  return median(s.values);
}

// Strong-gradient pixels inside the window, at most one per grid cell (examples/seedPoints.m);
// appended to seeds as (x, y) pairs.
void seedPoints(State& s, std::vector<double>& seeds, const std::vector<double>& mag, const Win& w,
                const std::vector<double>& existing, double spacing, double minMag, double margin) {
  double mn[2], mx[2];
  for (int a = 0; a < 2; ++a) {
    mn[a] = w[a];
    mx[a] = w[a];
    for (int i = 1; i < 4; ++i) {
      mn[a] = omin(mn[a], w[2 * i + a]);
      mx[a] = omax(mx[a], w[2 * i + a]);
    }
  }
  // The margin is rounded inwards, so that the grid stays on whole pixels for any prefLen.
  const double x0 = omax(std::ceil(1 + margin), std::floor(mn[0]));
  const double x1 = omin(std::floor(s.cols - margin), std::ceil(mx[0]));
  const double y0 = omax(std::ceil(1 + margin), std::floor(mn[1]));
  const double y1 = omin(std::floor(s.rows - margin), std::ceil(mx[1]));
  if (x0 > x1 || y0 > y1) return;

  // The kept pixels in column-major order, with their magnitudes.
  std::vector<double> X, Y, m;
  for (double x = x0; x <= x1; ++x)
    for (double y = y0; y <= y1; ++y) {
      const double v = mag[static_cast<size_t>(y - 1) + static_cast<size_t>(x - 1) * s.rows];
      if (v >= minMag && inPolygon(x, y, w)) {
        X.push_back(x);
        Y.push_back(y);
        m.push_back(v);
      }
    }
  if (m.empty()) return;
  const double ncx = std::floor((x1 - x0) / spacing) + 1;
  const auto cellOf = [&](double x, double y) {
    return std::floor((y - y0) / spacing) * ncx + std::floor((x - x0) / spacing);
  };
  std::vector<size_t> order;
  sortDescending(order, m);
  // unique(cells, 'first'): the cells in ascending order, each with its first (strongest) pixel.
  std::vector<std::pair<double, size_t>> cells(order.size());
  for (size_t i = 0; i < order.size(); ++i) cells[i] = {cellOf(X[order[i]], Y[order[i]]), i};
  std::stable_sort(cells.begin(), cells.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> taken;
  for (size_t k = 0; k < existing.size() / 2; ++k)
    taken.push_back(cellOf(existing[2 * k], existing[2 * k + 1]));
  std::sort(taken.begin(), taken.end());
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0 && cells[i].first == cells[i - 1].first) continue;
    if (std::binary_search(taken.begin(), taken.end(), cells[i].first)) continue;
    const size_t p = order[cells[i].second];
    seeds.push_back(X[p]);
    seeds.push_back(Y[p]);
  }
}

// The lines of every point (x, y), as borderSegments gives them at the points' pixels.
void linesAt(State& s, std::vector<double>& lines, const std::vector<double>& pts, Planes& gr) {
  const size_t n = pts.size() / 2;
  s.pixels.resize(2 * n);
  for (size_t k = 0; k < 2 * n; ++k) s.pixels[k] = static_cast<unsigned>(pts[k]);
  lines.resize(3 * n);
  getLines(lines.data(), s.pixels.data(), gr.record(), s.rows, s.cols, static_cast<unsigned>(n));
}

// New points on strong edges in the free cells of the window, pulled onto the edges by the
// unguided search, then one point per pixel and the local line of every point.
void addSeeds(State& s, std::vector<double>& pts, std::vector<double>& lines, Planes& gr,
              const Win& w, const Options& o) {
  const double minMag = omax(o.minMag, 4 * noiseFloor(s, gr.m, w));
  std::vector<double> seeds;
  seedPoints(s, seeds, gr.m, w, pts, o.spacing, minMag, 3 * o.prefLen);
  const size_t n = seeds.size() / 2;
  if (n) {
    s.corresp.resize(4 * n);
    for (size_t k = 0; k < n; ++k)
      for (int r = 0; r < 4; ++r)
        s.corresp[4 * k + r] = static_cast<unsigned>(seeds[2 * k + r % 2]);
    unguidedEdgeSearchIteration(s.corresp.data(), gr.record(), o.prefLen, s.rows, s.cols,
                                static_cast<unsigned>(n));
    for (size_t k = 0; k < n; ++k) {
      const double x = s.corresp[4 * k + 2], y = s.corresp[4 * k + 3];
      if (inPolygon(x, y, w)) {
        pts.push_back(x);
        pts.push_back(y);
      }
    }
  }
  // One point per pixel: the first of each.
  s.mark.assign(static_cast<size_t>(s.rows) * s.cols, 0);
  size_t kept = 0;
  for (size_t k = 0; k < pts.size() / 2; ++k) {
    const size_t i =
        static_cast<size_t>(pts[2 * k + 1] - 1) + static_cast<size_t>(pts[2 * k] - 1) * s.rows;
    if (s.mark[i]) continue;
    s.mark[i] = 1;
    pts[2 * kept] = pts[2 * k];
    pts[2 * kept + 1] = pts[2 * k + 1];
    ++kept;
  }
  pts.resize(2 * kept);
  linesAt(s, lines, pts, gr);
}

Key makeKey(State& s, const Planes& gr, const std::vector<double>& E, const Win& w,
            const Options& o) {
  Key key;
  key.win = w;
  const double strong = omax(0.5 * o.evidScale, 4 * noiseFloor(s, gr.m, w));
  key.centre[0] = (((w[0] + w[2]) + w[4]) + w[6]) / 4;
  key.centre[1] = (((w[1] + w[3]) + w[5]) + w[7]) / 4;
  // Only pixels within the window's bounds can lie in it.
  double mn[2], mx[2];
  for (int a = 0; a < 2; ++a) {
    mn[a] = w[a];
    mx[a] = w[a];
    for (int i = 1; i < 4; ++i) {
      mn[a] = omin(mn[a], w[2 * i + a]);
      mx[a] = omax(mx[a], w[2 * i + a]);
    }
  }
  const double xa = omax(std::ceil(mn[0]), 1), xb = omin(std::floor(mx[0]), s.cols);
  const double ya = omax(std::ceil(mn[1]), 1), yb = omin(std::floor(mx[1]), s.rows);
  double sum = 0;
  size_t count = 0;
  for (double x = xa; x <= xb; ++x)
    for (double y = ya; y <= yb; ++y) {
      const size_t i = static_cast<size_t>(y - 1) + static_cast<size_t>(x - 1) * s.rows;
      if (gr.m[i] >= strong && inPolygon(x, y, w)) {
        key.pts.push_back(x - key.centre[0]);
        key.pts.push_back(y - key.centre[1]);
        sum += E[i];
        ++count;
      }
    }
  key.score = sum / static_cast<double>(std::max<size_t>(count, 1));
  return key;
}

// polishAffine with well-conditioned parameters: the template points centred on their window,
// the weights cropped to start just before the window and scaled up so that the minimiser's
// tolerance on the spread of its values is fine enough. Returns the key score (-inf without
// template points, which asks for a new key frame).
double polishTo(State& s, Mat& A, const Key& key, const std::vector<double>& E) {
  if (key.pts.empty()) return -std::numeric_limits<double>::infinity();
  const Win w = applyWin(inverse(A), key.win);
  double off[2];
  for (int a = 0; a < 2; ++a) {
    double mn = w[a];
    for (int i = 1; i < 4; ++i) mn = omin(mn, w[2 * i + a]);
    const double size = a == 0 ? s.cols : s.rows;
    off[a] = omin(omax(std::floor(mn) - 8, 1), size) - 1;
  }
  const Mat Tw = {1, 0, 0, 0, 1, 0, off[0], off[1], 1};
  const Mat Tk = {1, 0, 0, 0, 1, 0, -key.centre[0], -key.centre[1], 1};
  const double gain = 1000;
  const size_t c0 = static_cast<size_t>(off[0]), r0 = static_cast<size_t>(off[1]);
  const size_t wr = s.rows - r0, wc = s.cols - c0;
  s.scratch.resize(wr * wc);
  for (size_t c = 0; c < wc; ++c)
    for (size_t r = 0; r < wr; ++r) s.scratch[r + c * wr] = gain * E[(r + r0) + (c + c0) * s.rows];
  Mat B = mul(mul(Tk, A), Tw);
  double score = 0;
  for (int pass = 0; pass < 2; ++pass)  // a second pass restarts the simplex around the first
    refineA(B.data(), &score, key.pts.data(), s.scratch.data(), static_cast<unsigned>(wr),
            static_cast<unsigned>(wc), static_cast<unsigned>(key.pts.size() / 2));
  // Tk \ B: back substitution through the unit upper triangle, as the triangular solver does it.
  for (int j = 0; j < 3; ++j) {
    double* b = &B[3 * j];
    if (b[2] != 0) {
      b[0] = b[0] - b[2] * Tk[6];
      b[1] = b[1] - b[2] * Tk[7];
    }
  }
  // ... / Tw: Octave solves Tw' Y = X' by the transposed triangular solve, row by row of X.
  for (int i = 0; i < 3; ++i) B[i + 6] = (B[i + 6] - Tw[6] * B[i]) - Tw[7] * B[i + 3];
  A = B;
  return score / gain;
}

Win toInternal(const Window& w) {
  Win out;
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = w[i].x + 1;
    out[2 * i + 1] = w[i].y + 1;
  }
  return out;
}

Window toPublic(const Win& w) {
  Window out;
  for (int i = 0; i < 4; ++i) out[i] = {w[2 * i] - 1, w[2 * i + 1] - 1};
  return out;
}

// A map of 1-based positions as one of 0-based positions, row-major: T^-1 M T, T the shift by 1.
Map toPublic(const Mat& M) {
  const Mat T = {1, 0, 0, 0, 1, 0, 1, 1, 1}, Tinv = {1, 0, 0, 0, 1, 0, -1, -1, 1};
  const Mat P = mul(mul(Tinv, M), T);
  Map out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = P[r + 3 * c];
  return out;
}

void checkOptions(const Options& o) {
  const auto positive = [](double v, const char* name) {
    if (!(v > 0) || !std::isfinite(v))
      refuse(std::string(name) + " must be positive and finite (it is " + number(v) + ")");
  };
  const auto finite = [](double v, const char* name) {
    if (!std::isfinite(v)) refuse(std::string(name) + " must be finite (it is " + number(v) + ")");
  };
  positive(o.prefLen, "prefLen");
  // 2 ceil(3 prefLen) + 1 samples per search line, counted in 32 bits.
  if (std::ceil(3 * o.prefLen) > 1e6)
    refuse("prefLen must be at most 333333 (it is " + number(o.prefLen) + ")");
  if (!(o.thr >= 0) || !std::isfinite(o.thr))
    refuse("thr must be finite and not negative (it is " + number(o.thr) + ")");
  if (!(o.conf > 0 && o.conf < 1))
    refuse("conf must lie strictly between 0 and 1 (it is " + number(o.conf) + ")");
  positive(o.spacing, "spacing");
  finite(o.minMag, "minMag");
  if (o.maxPoints < 0)
    refuse("maxPoints must not be negative (it is " + std::to_string(o.maxPoints) + ")");
  positive(o.evidScale, "evidScale");
  finite(o.decay, "decay");
  finite(o.rekey, "rekey");
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

Tracker::Tracker(const Options& options) : options_(options) { checkOptions(options_); }
Tracker::~Tracker() = default;
Tracker::Tracker(Tracker&&) noexcept = default;
Tracker& Tracker::operator=(Tracker&&) noexcept = default;

bool Tracker::started() const { return state_ != nullptr; }
const Options& Tracker::options() const { return options_; }

Window Tracker::window() const {
  if (!state_) throw std::logic_error("the tracker has not been started");
  return toPublic(state_->win);
}

std::vector<Point> Tracker::points() const {
  std::vector<Point> out;
  if (state_)
    for (size_t k = 0; k < state_->pts.size() / 2; ++k)
      out.push_back({state_->pts[2 * k] - 1, state_->pts[2 * k + 1] - 1});
  return out;
}

Frame Tracker::start(const Image& image, const Window& window) {
  const auto t0 = std::chrono::steady_clock::now();
  auto s = std::make_unique<State>();
  readImage(s->image, image);
  s->rows = image.rows;
  s->cols = image.cols;
  for (const Point& p : window)
    if (!(p.x >= 0 && p.x <= s->cols - 1 && p.y >= 0 && p.y <= s->rows - 1))
      refuse("the window corner (" + number(p.x) + ", " + number(p.y) + ") lies outside the " +
             std::to_string(s->cols) + "x" + std::to_string(s->rows) + " image");
  double area = 0;
  for (int i = 0; i < 4; ++i) {
    const Point &p = window[i], &q = window[(i + 1) % 4];
    area += p.x * q.y - q.x * p.y;
  }
  if (!(std::fabs(area) > 0)) refuse("the window has no area");

  const Options& o = options_;
  s->win = toInternal(window);
  slopeField(s->gr, s->image, s->rows, s->cols);
  evidence(s->evid, s->gr, o);
  addSeeds(*s, s->pts, s->lines, s->gr, s->win, o);
  s->quality.assign(s->image.size(), 0.0);
  s->key = makeKey(*s, s->gr, s->evid, s->win, o);

  Frame f;
  f.window = window;
  f.motion = toPublic(kIdentity);
  f.points = static_cast<int>(s->pts.size() / 2);
  f.key = true;
  state_ = std::move(s);
  f.ms = msSince(t0);
  return f;
}

Frame Tracker::track(const Image& image) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!state_) throw std::logic_error("track called before start");
  State& s = *state_;
  if (image.rows != s.rows || image.cols != s.cols)
    refuse("the frame is " + std::to_string(image.rows) + "x" + std::to_string(image.cols) +
           " pixels, the first was " + std::to_string(s.rows) + "x" + std::to_string(s.cols));
  readImage(s.imageNew, image);
  const Options& o = options_;
  const size_t pixels = s.imageNew.size();

  slopeField(s.grNew, s.imageNew, s.rows, s.cols);
  const Win winPred = applyWin(s.motion, s.win);

  // Follow the points from their previous positions around their predicted ones.
  std::vector<double> pred = s.pts;
  apply(s.motion, pred.data(), pred.size() / 2);
  std::vector<double> pts, oldLines;
  s.corresp.clear();
  for (size_t k = 0; k < pred.size() / 2; ++k) {
    const double x = std::round(pred[2 * k]), y = std::round(pred[2 * k + 1]);
    if (!(x >= 1 && x <= s.cols && y >= 1 && y <= s.rows)) continue;
    pts.insert(pts.end(), {s.pts[2 * k], s.pts[2 * k + 1]});
    oldLines.insert(oldLines.end(), s.lines.begin() + 3 * k, s.lines.begin() + 3 * k + 3);
    s.corresp.insert(s.corresp.end(),
                     {static_cast<unsigned>(s.pts[2 * k]), static_cast<unsigned>(s.pts[2 * k + 1]),
                      static_cast<unsigned>(x), static_cast<unsigned>(y)});
  }
  const size_t n = pts.size() / 2;
  const Gradient grOld = {nullptr, nullptr, s.gr.a.data(), nullptr};
  const Gradient grNew = {nullptr, nullptr, s.grNew.a.data(), s.grNew.m.data()};
  guidedEdgeSearchIteration(s.corresp.data(), grOld, grNew, s.image.data(), s.imageNew.data(),
                            a2rot(s.motion.data()), o.prefLen, false, s.rows, s.cols, 1,
                            static_cast<unsigned>(n));
  std::vector<double> cur(2 * n);
  for (size_t k = 0; k < n; ++k) {
    cur[2 * k] = s.corresp[4 * k + 2];
    cur[2 * k + 1] = s.corresp[4 * k + 3];
  }
  std::vector<double> newLines;
  linesAt(s, newLines, cur, s.grNew);

  // One record per point: the new line at the new position, the old line at the old one.
  s.record.assign(13 * n, 0.0);
  for (size_t k = 0; k < n; ++k) {
    double* r = &s.record[13 * k];
    for (int i = 0; i < 3; ++i) {
      r[i] = newLines[3 * k + i];
      r[3 + i] = oldLines[3 * k + i];
    }
    r[6] = cur[2 * k];
    r[7] = cur[2 * k + 1];
    r[8] = 1;
    r[12] = static_cast<double>(k + 1);
  }
  Mat A;
  std::unique_ptr<bool[]> flags(new bool[n + 1]);
  std::vector<double> d(n);
  double score = 0;
  RandomSource rng = o.seed ? RandomSource(*o.seed) : RandomSource();
  ransac(A.data(), flags.get(), d.data(), &score, s.record.data(), s.evid.data(), s.gr.a.data(),
         s.win.data(), winPred.data(), o.thr, o.conf, 1 / scaleOf(s.motion), false, s.rows, s.cols,
         static_cast<unsigned>(n), false, &rng);
  std::vector<unsigned char> inl(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (flags[i]) inl[static_cast<size_t>(s.record[13 * i + 12]) - 1] = 1;

  // Refine against the key frame's edges, so that the small errors of the steps between frames
  // do not add up.
  evidence(s.evidNew, s.grNew, o);
  Mat newToKey = mul(s.toKey, A);
  double keyScore = 0;
  if (o.polish) keyScore = polishTo(s, newToKey, s.key, s.evidNew);
  const Mat motion = mul(inverse(newToKey), s.toKey);
  s.qualityNew.resize(pixels);
  updatePtQuality(s.qualityNew.data(), s.quality.data(), s.corresp.data(), oldLines.data(),
                  motion.data(), o.decay, s.evidNew.data(), s.grNew.a.data(), s.rows, s.cols,
                  static_cast<unsigned>(n));
  Mat toKey = newToKey;
  const Win win = applyWin(inverse(toKey), s.key.win);
  const bool rekey = o.polish && keyScore < o.rekey * s.key.score;
  Key key;
  if (rekey) {
    key = makeKey(s, s.grNew, s.evidNew, win, o);
    toKey = kIdentity;
  }

  // Keep the inliers, best quality first, and seed the window where it has few.
  std::vector<size_t> keep;
  s.values.clear();
  for (size_t k = 0; k < n; ++k)
    if (inl[k]) {
      keep.push_back(k);
      s.values.push_back(s.qualityNew[static_cast<size_t>(cur[2 * k + 1] - 1) +
                                      static_cast<size_t>(cur[2 * k] - 1) * s.rows]);
    }
  sortDescending(s.order, s.values);
  std::vector<double> nextPts;
  const size_t count = std::min(s.order.size(), static_cast<size_t>(o.maxPoints));
  for (size_t i = 0; i < count; ++i) {
    const size_t k = keep[s.order[i]];
    nextPts.insert(nextPts.end(), {cur[2 * k], cur[2 * k + 1]});
  }
  std::vector<double> nextLines;
  addSeeds(s, nextPts, nextLines, s.grNew, win, o);

  Frame f;
  f.window = toPublic(win);
  f.motion = toPublic(motion);
  f.points = static_cast<int>(n);
  f.inliers = static_cast<int>(std::count(inl.begin(), inl.end(), 1));
  f.score = score;
  f.key = rekey;

  s.pts.swap(nextPts);
  s.lines.swap(nextLines);
  s.quality.swap(s.qualityNew);
  s.image.swap(s.imageNew);
  std::swap(s.gr, s.grNew);
  s.evid.swap(s.evidNew);
  if (rekey) s.key = std::move(key);
  s.toKey = toKey;
  s.motion = motion;
  s.win = win;
  f.ms = msSince(t0);
  return f;
}

}  // namespace tracker
