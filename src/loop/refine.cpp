#include "loop/refine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "loop/blur.h"
#include "loop/builtins.h"
#include "loop/fit.h"
#include "loop/frame.h"
#include "loop/window.h"
#include "simd.h"

namespace tracker::detail {

namespace {

// N = (A .* w) * A' and rhs = (A .* w) * v' over the samples flagged ok, A holding 4 values per
// sample and v one per sample flagged: every sum in sample order, as the reference BLAS adds up.
void weightedNormal(const std::vector<double>& A, const std::vector<double>& w,
                    const std::vector<char>& ok, const std::vector<double>& v, double N[16],
                    double rhs[4]) {
  weightedGram4(N, rhs, A.data(), w.data(), ok.data(), v.data(), ok.size());
}

// N = (A .* w) * A' and rhs = (A .* w) * v' for A holding np values per sample, v one per sample
// flagged ok: N's upper half summed, the lower half its mirror.
void weightedNormalN(const std::vector<double>& A, int np, const std::vector<double>& w,
                     const std::vector<char>& ok, const std::vector<double>& v, double* N,
                     double* rhs) {
  std::fill(N, N + np * np, 0.0);
  std::fill(rhs, rhs + np, 0.0);
  for (size_t k = 0, m = 0; k < ok.size(); ++k) {
    if (!ok[k] || w[k] == 0) {
      m += ok[k];
      continue;
    }
    const double* a = &A[np * k];
    const double wv = w[k] * v[m++];
    for (int j = 0; j < np; ++j) {
      const double wa = w[k] * a[j];
      for (int i = 0; i <= j; ++i) N[i + np * j] += wa * a[i];
      rhs[j] += wv * a[j];
    }
  }
  for (int j = 0; j < np; ++j)
    for (int i = j + 1; i < np; ++i) N[i + np * j] = N[j + np * i];
}

// out as I over the boxes `have` (where I holds the frame; out is read nowhere else).
void copyOver(std::vector<double>& out, const std::vector<double>& I, size_t rows,
              const std::vector<Box>& have) {
  out.resize(I.size());
  for (const Box& b : have)
    for (size_t c = b[0]; c <= b[1]; ++c)
      std::copy(I.begin() + (b[2] - 1) + (c - 1) * rows, I.begin() + b[3] + (c - 1) * rows,
                out.begin() + (b[2] - 1) + (c - 1) * rows);
}

// octave/trackSequence.m's softened: out is I with the window's box and a 4 px margin under
// the 7-tap binomial blur, normalised over the taps inside the box grown by 7 px (which are those
// inside the frame); over the boxes `have` where I holds the frame, which hold the box grown by 7.
void soften(const FrameSize& size, std::vector<double>& out, const std::vector<double>& I,
            const Win& w, const std::vector<Box>& have) {
  static const double g[7] = {1 / 64.0,  6 / 64.0, 15 / 64.0, 20 / 64.0,
                              15 / 64.0, 6 / 64.0, 1 / 64.0};
  size_t r[4], e[4];
  windowRange(size, w, r, 4);
  windowRange(size, w, e, 7);
  copyOver(out, I, size.rows, have);
  blurRegion<3>(out, I, size.rows, g, r, e);
}

// octave/trackSequence.m's flattened: out is S less its mean over the square of 21 x 21 pixels
// around each pixel (the part inside the frame), over the window's box and a 4 px margin; summed
// as Octave's cumsum does, down the columns of the box grown by 10 px, then along its rows. Over
// the boxes `have` where S holds the frame, which hold the box grown by 14.
void flatten(const FrameSize& size, std::vector<double>& out, const std::vector<double>& S,
             const Win& w, const std::vector<Box>& have) {
  static constexpr size_t h = 10;
  size_t r[4], e[4];
  windowRange(size, w, r, 4);
  windowRange(size, w, e, 4 + h);
  const size_t rows = size.rows, nr = e[3] - e[2] + 1, nc = e[1] - e[0] + 1, ny = r[3] - r[2] + 1;
  // The first and last row (or column) of the box around the pixel i of n, 0-based.
  const auto range = [](size_t i, size_t n, size_t& lo, size_t& hi) {
    lo = std::max(i, h) - h;
    hi = std::min(i + h, n - 1);
  };
  std::vector<double> c(std::max(nr, nc) + 1), R(ny * nc);  // R: the rows' sums, ny x nc
  c[0] = 0;
  for (size_t j = 0; j < nc; ++j) {
    const double* col = &S[(e[2] - 1) + (e[0] - 1 + j) * rows];
    for (size_t i = 0; i < nr; ++i) c[i + 1] = c[i] + col[i];
    for (size_t y = r[2]; y <= r[3]; ++y) {
      size_t lo, hi;
      range(y - e[2], nr, lo, hi);
      R[(y - r[2]) + ny * j] = c[hi + 1] - c[lo];
    }
  }
  copyOver(out, S, rows, have);
  for (size_t y = r[2]; y <= r[3]; ++y) {
    size_t lo, hi;
    range(y - e[2], nr, lo, hi);
    for (size_t j = 0; j < nc; ++j) c[j + 1] = c[j] + R[(y - r[2]) + ny * j];
    for (size_t x = r[0]; x <= r[1]; ++x) {
      size_t lo2, hi2;
      range(x - e[0], nc, lo2, hi2);
      const double count = static_cast<double>(hi - lo + 1) * static_cast<double>(hi2 - lo2 + 1);
      const size_t i = (y - 1) + (x - 1) * rows;
      out[i] = S[i] - (c[hi2 + 1] - c[lo2]) / count;
    }
  }
}

// The template's Jacobian in the affine map's or the homography's parameters: the warp
// [1 + p0, p1, p2; p3, 1 + p4, p5; p6, p7, 1] of the coordinates (u, v) about the centre c over
// the radius, which keeps the parameters of one size.
void modelJacobian(DenseTemplate& t, const std::array<double, 2>& c, Model model) {
  const size_t n = t.X.size() / 2;
  const int np = model == Model::affine ? 6 : 8;
  const double r = omax(t.radius, 1);
  t.params = np;
  t.grad.resize(2 * n);
  for (size_t k = 0; k < n; ++k) {  // the similarity's Jacobian ends with the gradient
    t.grad[2 * k] = t.J[4 * k + 2];
    t.grad[2 * k + 1] = t.J[4 * k + 3];
  }
  t.J.assign(np * n, 0.0);
  for (size_t k = 0; k < n; ++k) {
    const double gx = t.grad[2 * k], gy = t.grad[2 * k + 1];
    const double u = (t.X[2 * k] - c[0]) / r, v = (t.X[2 * k + 1] - c[1]) / r;
    double* j = &t.J[np * k];
    j[0] = r * gx * u;
    j[1] = r * gx * v;
    j[2] = r * gx;
    j[3] = r * gy * u;
    j[4] = r * gy * v;
    j[5] = r * gy;
    if (np == 8) {
      j[6] = -r * u * (gx * u + gy * v);
      j[7] = -r * v * (gx * u + gy * v);
    }
  }
  t.Tn = {r, 0, 0, 0, r, 0, c[0], c[1], 1};
}

// octave/denseTemplate.m: the key frame's grey levels on a grid of the given spacing inside
// the window, with their Jacobian in the model's parameters (a similarity's about the window's
// centre).
void denseTemplate(DenseTemplate& t, const std::vector<double>& I, int rows, int cols,
                   const Win& win, int step, Model model) {
  double lo[2], hi[2];
  for (int a = 0; a < 2; ++a) {
    bounds(win, a, lo[a], hi[a]);
    lo[a] = omax(std::floor(lo[a]), 2);
    hi[a] = omin(std::ceil(hi[a]), (a ? rows : cols) - 1);
  }
  std::vector<double> x, y, T;
  for (double px = lo[0]; px <= hi[0]; px += step)
    for (double py = lo[1]; py <= hi[1]; py += step)
      if (inWindow(px, py, win)) {
        x.push_back(px);
        y.push_back(py);
        T.push_back(I[(py - 1) + rows * (px - 1)]);
      }
  double mean = 0, sd = 0;
  meanAndSpread(T, mean, sd);
  sd = omax(sd, 1e-6);
  const std::array<double, 2> c = centreOf(win);
  const size_t n = x.size();
  t.X.resize(2 * n);
  t.G.resize(4 * n);
  t.J.resize(4 * n);
  t.radius = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (y[k] - 1) + rows * (x[k] - 1);
    const double gx = (I[i + rows] - I[i - rows]) / (2 * sd), gy = (I[i + 1] - I[i - 1]) / (2 * sd);
    const double X = x[k] - c[0], Y = y[k] - c[1];
    t.X[2 * k] = x[k];
    t.X[2 * k + 1] = y[k];
    double* g = &t.G[4 * k];
    g[0] = (T[k] - mean) / sd;
    g[1] = 1;
    g[2] = X / 100;
    g[3] = Y / 100;
    double* j = &t.J[4 * k];
    j[0] = gx * X + gy * Y;
    j[1] = gy * X - gx * Y;
    j[2] = gx;
    j[3] = gy;
    t.radius = omax(t.radius, std::sqrt(X * X + Y * Y));
  }
  t.Tc = {1, 0, 0, 0, 1, 0, c[0], c[1], 1};
  if (model != Model::similarity) modelJacobian(t, c, model);
}

// The similarity's parameters (scale, turn, shift in x, in y) as a step of the warp's: the
// similarity is the part of the affine map and the homography where p0 = p4 and p1 = -p3, with
// no perspective.
constexpr double kSimilarityPart[4][8] = {{1, 0, 0, 0, 1, 0, 0, 0},
                                          {0, -1, 0, 1, 0, 0, 0, 0},
                                          {0, 0, 1, 0, 0, 0, 0, 0},
                                          {0, 0, 0, 0, 0, 1, 0, 0}};

// The step d of the np warp parameters that solves the normal equations H d = g within the
// similarity's part (d = B s for B the rows of kSimilarityPart, B'HB s = B'g); false where that
// has no solution.
bool similarityStep(const double* H, const double* g, int np, double d[8]) {
  double Hs[16], s[4];
  for (int a = 0; a < 4; ++a) {
    s[a] = 0;
    for (int i = 0; i < np; ++i) s[a] += kSimilarityPart[a][i] * g[i];
    for (int b = 0; b < 4; ++b) {
      double t = 0;
      for (int j = 0; j < np; ++j)
        for (int i = 0; i < np; ++i)
          t += kSimilarityPart[a][i] * H[i + np * j] * kSimilarityPart[b][j];
      Hs[a + 4 * b] = t;
    }
  }
  if (!solveCholesky(Hs, 4, s)) return false;
  for (int i = 0; i < 8; ++i) {
    d[i] = 0;
    for (int a = 0; a < 4; ++a) d[i] += kSimilarityPart[a][i] * s[a];
  }
  return true;
}

double dot(const double* a, const double* b, int n) {
  double t = 0;
  for (int i = 0; i < n; ++i) t += a[i] * b[i];
  return t;
}

// How many variances of a residual the model's whole step must take off the weighted squared
// residuals beyond what the similarity's step takes off, for the grey levels to show the rest of
// the model (2 parameters more for an affine map, 4 for a homography). Samples 2 px apart share
// much of their noise through the two blurs, which makes the gains of chance far larger than
// independent samples would (calibrated on the tracking benchmark's tuning photos and on renders
// of other seeds: 100 tilts the window after people moving in the footage, 300 lags behind a fast
// tilting plane).
constexpr double kShowsModel = 200;

// One Gauss-Newton step of alignDense in the affine map's or the homography's parameters: P
// composed with the inverse of the step found (the inverse compositional update). The step is a
// similarity's until the grey levels clearly show the rest of the model (then `whole` is set and
// the steps after are the whole model's), so that their noise does not tilt the map. False where
// the step cannot be found or moves no sample by more than about a hundredth of a pixel.
bool modelStep(Mat& P, const DenseTemplate& t, const std::vector<double>& w,
               const std::vector<char>& ok, const std::vector<double>& r, bool& whole) {
  const int np = t.params;
  double H[64], g[8], d[8] = {0, 0, 0, 0, 0, 0, 0, 0}, all[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  weightedNormalN(t.J, np, w, ok, r, H, g);
  std::copy(g, g + np, all);
  if (whole) {
    if (!solveCholesky(H, np, all)) return false;
    std::copy(all, all + 8, d);
  } else {
    if (!similarityStep(H, g, np, d)) return false;
    if (solveCholesky(H, np, all)) {
      double sq = 0;
      for (size_t k = 0, m = 0; k < ok.size(); ++k)
        if (ok[k]) sq += w[k] * (r[m] * r[m]), ++m;
      const double s2 = sq / std::max(sum(w) - np, 1.0);
      // The Gauss-Newton gains g'd of the two steps.
      whole = dot(all, g, np) - dot(d, g, np) > kShowsModel * s2;
      if (whole) std::copy(all, all + 8, d);
    }
  }
  const Mat D = {1 + d[0], d[3], d[6], d[1], 1 + d[4], d[7], d[2], d[5], 1};
  P = normalised(divide(P, divide(mul(t.Tn, D), t.Tn)));
  double size = 0;
  for (int i = 0; i < np; ++i) size += d[i] * d[i];
  return omax(t.radius, 1) * std::sqrt(size) >= 0.01;
}

// The end of alignDense for the affine map and the homography: the largest move of a sample from
// where P0 put it, and how clearly the grey levels show the move from Pref to P (shown).
double movedAndShown(const Mat& P, const Mat& P0, const Mat& Pref, const DenseTemplate& t,
                     const std::vector<double>& w, const std::vector<char>& rok,
                     const std::vector<double>& r, double& shown) {
  const size_t n = t.X.size() / 2;
  std::vector<double> a(t.X.size()), b(t.X.size()), c(t.X.size());
  apply(P, t.X.data(), a.data(), n);
  apply(P0, t.X.data(), b.data(), n);
  double moved = 0;
  for (size_t k = 0; k < n; ++k)
    moved = omax(moved, std::hypot(a[2 * k] - b[2 * k], a[2 * k + 1] - b[2 * k + 1]));
  if (rok.empty()) return moved;
  // where Pref puts the samples, carried back by P, against the samples themselves
  apply(mul(inverse(P), Pref), t.X.data(), c.data(), n);
  double sq = 0, sd = 0;
  for (size_t k = 0, m = 0; k < n; ++k)
    if (rok[k]) sq += w[k] * (r[m] * r[m]), ++m;
  for (size_t k = 0; k < n; ++k) {
    const double dT = t.grad[2 * k] * (c[2 * k] - t.X[2 * k]) +
                      t.grad[2 * k + 1] * (c[2 * k + 1] - t.X[2 * k + 1]);
    sd += w[k] * (dT * dT);
  }
  const double s2 = sq / std::max(sum(w) - t.params, 1.0);
  shown = sd / std::max(s2, std::numeric_limits<double>::epsilon());
  return moved;
}

// octave/alignDense.m: the map P from the key frame to the frame I refined on the frame's grey
// levels. Returns the largest move of a sample from where the start put it; shown gets how clearly
// the grey levels show the move from Pref to P, spread the robust spread of the residuals in the
// last pass (both infinite where no pass was made). At most `passes` passes. read gets the box of
// the pixels read of I (none: its first column after its last).
double alignDense(Mat& P, const DenseTemplate& t, const std::vector<double>& I, int rows, int cols,
                  const Mat& Pref, double& shown, double& spread, Box& read, int passes = 10) {
  read = {static_cast<size_t>(cols) + 1, 0, static_cast<size_t>(rows) + 1, 0};
  const Mat P0 = P;
  const size_t n = t.X.size() / 2;
  std::vector<double> w(n, 1.0), v, r, a, x;
  std::vector<char> ok(n), rok;  // rok: the samples of the last residuals r
  bool whole = false;  // the steps the whole model's (the affine map's or the homography's)
  shown = std::numeric_limits<double>::infinity();  // no pass made: nothing to judge a move by
  spread = std::numeric_limits<double>::infinity();
  for (int pass = 1; pass <= passes; ++pass) {
    x.resize(t.X.size());
    apply(P, t.X.data(), x.data(), n);
    size_t inside = 0;
    for (size_t k = 0; k < n; ++k) {
      const double x0 = std::floor(x[2 * k]), y0 = std::floor(x[2 * k + 1]);
      ok[k] = x0 >= 1 && x0 < cols && y0 >= 1 && y0 < rows;
      inside += ok[k];
    }
    if (inside < omax(0.5 * n, 8)) break;  // the window has mostly left the frame
    v.clear();
    for (size_t k = 0; k < n; ++k) {
      if (!ok[k]) continue;
      const size_t x0 = static_cast<size_t>(x[2 * k]), y0 = static_cast<size_t>(x[2 * k + 1]);
      read = {std::min(read[0], x0), std::max(read[1], x0 + 1), std::min(read[2], y0),
              std::max(read[3], y0 + 1)};
      v.push_back(interpolated(I, rows, x[2 * k], x[2 * k + 1]));
    }
    double N[16], g[4];
    weightedNormal(t.G, w, ok, v, N, g);
    if (rcond4(N) < 1e-12) break;  // a template without contrast: nothing to align on
    solveSymmetric4(N, g);
    if (!(g[0] > 1e-3)) break;  // no contrast in the frame's window that matches the template's
    r.clear();
    for (size_t k = 0, m = 0; k < n; ++k) {
      if (!ok[k]) continue;
      const double* G = &t.G[4 * k];
      r.push_back((v[m++] - ((g[1] * G[1] + g[2] * G[2]) + g[3] * G[3])) / g[0] - G[0]);
    }
    rok = ok;
    a.resize(r.size());
    for (size_t m = 0; m < r.size(); ++m) a[m] = std::fabs(r[m]);
    spread = 1.4826 * median(a);
    const double scale = omax(4.685 * spread, 1e-9);
    for (size_t k = 0, m = 0; k < n; ++k) {
      w[k] = 0;
      if (!ok[k]) continue;
      const double u = r[m++] / scale, e = 1 - u * u;
      w[k] = (std::fabs(u) < 1 ? 1.0 : 0.0) * (e * e);
    }
    if (t.params != 4) {
      if (!modelStep(P, t, w, ok, r, whole)) break;
      continue;
    }
    double H[16], d[4];
    weightedNormal(t.J, w, ok, r, H, d);
    if (rcond4(H) < 1e-12) break;
    solveSymmetric4(H, d);
    const Mat D = {1 + d[0], d[1], 0, -d[1], 1 + d[0], 0, d[2], d[3], 1};
    P = divide(P, divide(mul(t.Tc, D), t.Tc));
    if (std::hypot(d[2], d[3]) + t.radius * std::hypot(d[0], d[1]) < 0.01)
      break;  // no sample moves by more than about a hundredth of a pixel
  }
  if (t.params != 4) return movedAndShown(P, P0, Pref, t, w, rok, r, shown);
  double moved = 0;
  for (size_t k = 0; k < n; ++k) {
    const double X = t.X[2 * k], Y = t.X[2 * k + 1];
    const double dx = ((P[0] * X + P[3] * Y) + P[6]) - ((P0[0] * X + P0[3] * Y) + P0[6]);
    const double dy = ((P[1] * X + P[4] * Y) + P[7]) - ((P0[1] * X + P0[4] * Y) + P0[7]);
    moved = omax(moved, std::sqrt(dx * dx + dy * dy));
  }
  if (!rok.empty()) {
    // where Pref puts the samples, carried back by P, against the samples themselves
    const Mat B = mul(inverse(P), Pref);
    double sq = 0, sd = 0;
    for (size_t k = 0, m = 0; k < n; ++k)
      if (rok[k]) sq += w[k] * (r[m] * r[m]), ++m;
    for (size_t k = 0; k < n; ++k) {
      const double X = t.X[2 * k], Y = t.X[2 * k + 1];
      const double dx = ((B[0] * X + B[3] * Y) + B[6]) - X, dy = ((B[1] * X + B[4] * Y) + B[7]) - Y;
      const double dT = t.J[4 * k + 2] * dx + t.J[4 * k + 3] * dy;
      sd += w[k] * (dT * dT);
    }
    const double s2 = sq / std::max(sum(w) - 4, 1.0);
    shown = sd / std::max(s2, std::numeric_limits<double>::epsilon());
  }
  return moved;
}

// How clearly the edges rule out the map `refined` the grey levels found, in squared standard
// errors of their fit: its move from their own map toKey for a similarity. The edges fit no
// perspective, so for the other models it is the move the edges' fit makes when started from
// `refined` itself, and they rule it out outright where they lose half their support there.
double edgesAgainst(const Mat& refined, const Mat& toKey, const EdgeSupport& edges, Model model) {
  if (model == Model::similarity)
    return moveShown(refined, toKey, edges.q, edges.kl, edges.centre, edges.w);
  std::vector<double> w;
  const Mat refit = fitToKey(refined, edges.q, edges.kl, edges.centre, w, model);
  if (sum(w) < 0.5 * sum(edges.w)) return std::numeric_limits<double>::infinity();
  return moveShown(refined, refit, edges.q, edges.kl, edges.centre, w, model);
}

// Whether a refinement fits much worse than the one kept before, whose residuals spread as wide as
// reference: a move of a pixel or more, its residuals spread more than twice as wide.
bool fitsMuchWorse(double moved, double fit, double reference) {
  return moved >= 1 && fit > 2 * reference;
}

// The residuals' spread (in the template's spreads of grey levels) below which a fit is not taken
// as the reference for the affine map and the homography: a plane seen face-on fits almost
// exactly, and the foreshortening of a fast tilt right after widens the residuals several times
// over, far less than an occluder does (calibrated on the tracking benchmark's tuning renders).
constexpr double kSpreadFloor = 0.06;

// The spread the next refinements of the model are judged against, after one that fit as wide as
// fit was taken.
double referenceSpread(double fit, Model model) {
  return model == Model::similarity ? fit : omax(fit, kSpreadFloor);
}

// How far the softened and the flattened grey levels of a window read the smoothed frame beyond
// the window's box (the 7-tap blur over the box and 4 px; the 21 x 21 mean over that).
constexpr double kSoftReach = 7;
constexpr double kFlatReach = 14;

// A template and the frame's grey levels it is aligned on.
struct AlignSource {
  const DenseTemplate* t;
  const std::vector<double>* I;
};

// alignDense on the grey levels `make` makes of the frame now near the window from (reading the
// smoothed frame up to reach beyond its box). Where the samples stray beyond what the frame holds,
// the frame is read farther out and the alignment made again from the start, so that it reads
// only values the whole frame would have given.
template <class Make>
double alignNear(Prepared& now, Mat& P, const Win& from, double reach, const Mat& Pref,
                 double& shown, double& spread, Make make) {
  coverNear(now, from, reach + 1);
  for (;;) {
    const AlignSource src = make();
    Mat Q = P;
    Box read;
    const double moved =
        alignDense(Q, *src.t, *src.I, now.size.rows, now.size.cols, Pref, shown, spread, read);
    if (read[0] > read[1] || covered(now, read)) {
      P = Q;
      return moved;
    }
    cover(now, read);
  }
}

// alignNear on the softened grey levels of the frame near the window from, against the template
// tpl; the move is measured from Pref.
double alignSoftened(const GreyFrames& frames, Mat& P, const Win& from, const Mat& Pref,
                     double& shown, double& fit, const DenseTemplate& tpl, Scratch& scratch) {
  return alignNear(frames.now, P, from, kSoftReach, Pref, shown, fit, [&] {
    soften(frames.now.size, scratch.soft, frames.now.image, from, frames.now.have);
    return AlignSource{&tpl, &scratch.soft};
  });
}

// Light that gain, brightness and a ramp do not model (a shadow's edge sweeping across the
// window, say) spoils the refinement on grey levels as an occluder would. Such light leaves the
// grey levels with their smooth part taken out much as they were: the map toKey refined on those
// instead is kept where they fit about as well as in the last frame (their residuals spread at
// most twice as wide, or the move below a pixel) and the edges allow it more closely than the
// other refinement (within 5 standard errors of their fit), these grey levels being the less
// exact.
void refineFlat(Mat& toKey, const EdgeSupport& edges, const GreyFrames& frames, KeyGrey& key,
                Scratch& scratch, Model model) {
  const FrameSize& size = frames.now.size;
  double unused = 0;
  Box read;
  if (std::isnan(key.flatSpread)) {  // measured in the last frame, where its map puts the window
    Mat last = inverse(frames.lastToKey);
    const Win lastWin = applyWin(last, frames.keyWin);
    // One pass, at the window: the last frame holds its values near it.
    size_t r[4];
    windowRange(size, lastWin, r, kFlatReach);
    const std::vector<Box> held = {{r[0], r[1], r[2], r[3]}};
    soften(size, scratch.soft, frames.lastImage, lastWin, held);
    flatten(size, scratch.flat, scratch.soft, lastWin, held);
    alignDense(last, key.flatTpl, scratch.flat, size.rows, size.cols, last, unused, key.flatSpread,
               read, 1);
  }
  Mat P = inverse(toKey);
  const Win from = applyWin(P, frames.keyWin);
  double fit = 0;
  const double moved = alignNear(frames.now, P, from, kFlatReach, P, unused, fit, [&] {
    soften(size, scratch.soft, frames.now.image, from, frames.now.have);
    flatten(size, scratch.flat, scratch.soft, from, frames.now.have);
    return AlignSource{&key.flatTpl, &scratch.flat};
  });
  const Mat refined = inverse(P);
  if (!fitsMuchWorse(moved, fit, key.flatSpread) &&
      edgesAgainst(refined, toKey, edges, model) < 25) {
    toKey = refined;
    if (std::isfinite(fit)) key.flatSpread = fit;
  }
}

// A frame pixel integrates the plane over its footprint and the refinement softens the frame
// over 7 pixels: together a blur of about this variance, in the frame's pixels (the pixel's box
// 1/12, the binomial 3/2), which a frame showing the window smaller spreads over more key pixels.
constexpr double kPixelBlur = 1.5 + 1.0 / 12;
// The change of that blur (px^2) below which the template made for it still serves (0.5 saves a
// tenth of the time on the tuning photos' tilted planes, but loses a fast one from a worse start).
constexpr double kBlurTolerance = 0.1;

// The positive part of the symmetric 2 x 2 matrix (xx, xy, yy): its negative eigenvalue made 0.
std::array<double, 3> positivePart(double xx, double xy, double yy) {
  const double half = (xx + yy) / 2, det = xx * yy - xy * xy;
  const double disc = std::sqrt(std::max(0.0, half * half - det));
  const double l1 = half + disc, l2 = half - disc;
  if (l2 >= 0) return {xx, xy, yy};
  if (l1 <= 0) return {0, 0, 0};
  // l1 times the unit eigenvector v of l1 outer itself
  double vx = xy, vy = l1 - xx;
  if (std::hypot(vx, vy) < 1e-12) vx = l1 - yy, vy = xy;
  const double n2 = vx * vx + vy * vy;
  return {l1 * vx * vx / n2, l1 * vx * vy / n2, l1 * vy * vy / n2};
}

double largestEigen(const std::array<double, 3>& c) {
  const double half = (c[0] + c[2]) / 2, det = c[0] * c[2] - c[1] * c[1];
  return half + std::sqrt(std::max(0.0, half * half - det));
}

// The blur the key frame needs further to look as the frame does where the map P (key frame to
// frame) puts the point c: the frame's blur kPixelBlur I carried back to the key frame, k (A'A)^-1
// for P's Jacobian A at c, less the key frame's own, where that is more (where the frame shows
// the window larger, its finer detail is left as it is).
std::array<double, 3> blurToMatch(const Mat& P, const std::array<double, 2>& c) {
  double p[6] = {c[0], c[1], c[0] + 1, c[1], c[0], c[1] + 1};
  apply(P, p, 3);
  const double a = p[2] - p[0], b = p[4] - p[0], cc = p[3] - p[1], d = p[5] - p[1];
  const double m00 = a * a + cc * cc, m01 = a * b + cc * d, m11 = b * b + d * d;
  const double det = m00 * m11 - m01 * m01;
  if (!(det > 0) || !std::isfinite(det)) return {0, 0, 0};
  const double k = kPixelBlur;
  return positivePart(k * (m11 / det - 1), -k * m01 / det, k * (m00 / det - 1));
}

// The box r of out (columns r[0] .. r[1], rows r[2] .. r[3], 1-based) written as I under the
// Gaussian blur of covariance c (xx, xy, yy), reading I out to 3 standard deviations; the rest
// of out is left as it is.
void blurOver(std::vector<double>& out, const std::vector<double>& I, const FrameSize& size,
              const size_t r[4], const std::array<double, 3>& c) {
  const int h = static_cast<int>(std::ceil(3 * std::sqrt(largestEigen(c))));
  // A blur along one direction only is given a tenth of a pixel across it.
  const double xx = c[0] + 0.01, xy = c[1], yy = c[2] + 0.01, det = xx * yy - xy * xy;
  // The planes are column-major: OpenCV sees them transposed, x down its rows.
  cv::Mat K(2 * h + 1, 2 * h + 1, CV_64F);
  double total = 0;
  for (int dx = -h; dx <= h; ++dx)
    for (int dy = -h; dy <= h; ++dy) {
      const double q = (yy * dx * dx - 2 * xy * dx * dy + xx * dy * dy) / det;
      total += K.at<double>(dx + h, dy + h) = std::exp(-0.5 * q);
    }
  K /= total;
  const cv::Mat src(size.cols, size.rows, CV_64F, const_cast<double*>(I.data()));
  cv::Mat dst(size.cols, size.rows, CV_64F, out.data());
  const cv::Rect box(static_cast<int>(r[2]) - 1, static_cast<int>(r[0]) - 1,
                     static_cast<int>(r[3] - r[2] + 1), static_cast<int>(r[1] - r[0] + 1));
  cv::filter2D(src(box), dst(box), CV_64F, K, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

// The key frame's template for the affine map or the homography P (key frame to frame): its grey
// levels blurred as the frame blurs them, so that a frame showing the window much smaller (a far
// tilted plane) is matched against the detail it still shows. A tilted plane shows its far side
// smaller than its near one: the blur is matched cell by cell, kCells x kCells over the window's
// box. Made again only where a cell's blur changed by more than kBlurTolerance.
constexpr size_t kCells = 3;

const DenseTemplate& templateFor(KeyGrey& key, const Mat& P) {
  size_t r[4];
  windowRange(key.size, key.win, r, 2);  // the samples and their neighbours for the gradient
  std::vector<std::array<double, 3>> blurs(kCells * kCells);
  std::vector<std::array<size_t, 4>> boxes(kCells * kCells);
  double most = 0, change = key.blurs.empty() ? kBlurTolerance + 1 : 0;
  for (size_t i = 0; i < kCells; ++i)
    for (size_t j = 0; j < kCells; ++j) {
      const size_t c = i + kCells * j;
      std::array<size_t, 4>& b = boxes[c];
      b[0] = r[0] + (r[1] - r[0] + 1) * i / kCells;
      b[1] = r[0] + (r[1] - r[0] + 1) * (i + 1) / kCells - 1;
      b[2] = r[2] + (r[3] - r[2] + 1) * j / kCells;
      b[3] = r[2] + (r[3] - r[2] + 1) * (j + 1) / kCells - 1;
      blurs[c] = blurToMatch(P, {(b[0] + b[1]) / 2.0, (b[2] + b[3]) / 2.0});
      most = std::max(most, largestEigen(blurs[c]));
      for (size_t q = 0; q < 3 && !key.blurs.empty(); ++q)
        change = std::max(change, std::fabs(blurs[c][q] - key.blurs[c][q]));
    }
  if (most < kBlurTolerance) return key.tpl;
  if (change > kBlurTolerance) {
    std::vector<double> blurred = key.soft;
    for (size_t c = 0; c < blurs.size(); ++c)
      blurOver(blurred, key.soft, key.size, boxes[c].data(), blurs[c]);
    denseTemplate(key.matched, blurred, key.size.rows, key.size.cols, key.win, 2,
                  key.tpl.params == 6 ? Model::affine : Model::homography);
    key.blurs = blurs;
  }
  return key.matched;
}

// The similarity nearest the map S over the corners of the window w: the least-squares fit to
// where S puts them.
Mat similarityOver(const Mat& S, const Win& w) {
  double q[8];
  apply(S, w.data(), q, 4);
  double p0[2] = {0, 0}, q0[2] = {0, 0};
  for (int i = 0; i < 4; ++i)
    for (int a = 0; a < 2; ++a) {
      p0[a] += w[2 * i + a] / 4;
      q0[a] += q[2 * i + a] / 4;
    }
  double pp = 0, c = 0, s = 0;
  for (int i = 0; i < 4; ++i) {
    const double dx = w[2 * i] - p0[0], dy = w[2 * i + 1] - p0[1];
    const double ex = q[2 * i] - q0[0], ey = q[2 * i + 1] - q0[1];
    pp += dx * dx + dy * dy;
    c += dx * ex + dy * ey;
    s += dx * ey - dy * ex;
  }
  const double a = c / pp, b = s / pp;
  return {a, b, 0, -b, a, 0, q0[0] - (a * p0[0] - b * p0[1]), q0[1] - (b * p0[0] + a * p0[1]), 1};
}

// The edges' map toKey with the change of perspective (and of shear) since the last frame's map
// fromToKey taken out: that change comes from the last motion repeated, which the edges (fitting a
// similarity) never correct, so that its errors would run on frame after frame. The grey levels
// put back what the frame shows.
Mat withoutPredictedTilt(const Mat& toKey, const GreyFrames& frames) {
  const Win now = applyWin(inverse(toKey), frames.keyWin);
  return mul(frames.fromToKey, similarityOver(mul(inverse(frames.fromToKey), toKey), now));
}

// Residuals at most this many times as wide as at the last refinement taken for a map found
// afresh: a fast tilting plane's foreshortening, which the template's blur follows only a frame
// late, widens them a little (calibrated on the tracking benchmark's tuning renders).
constexpr double kFitsAsBefore = 2.5;

// The grey levels refined from the map start, taken as toKey where they fit about as well as at
// the last refinement taken.
bool refinedFrom(const Mat& start, Mat& toKey, const GreyFrames& frames, KeyGrey& key,
                 Scratch& scratch, const DenseTemplate& tpl, Model model) {
  Mat P = inverse(start);
  const Win from = applyWin(P, frames.keyWin);
  double shown = 0, fit = 0;
  alignSoftened(frames, P, from, P, shown, fit, tpl, scratch);
  if (!(fit <= kFitsAsBefore * key.spread)) return false;
  toKey = inverse(P);
  key.spread = referenceSpread(fit, model);
  key.flatSpread = std::numeric_limits<double>::quiet_NaN();
  return true;
}

// Where the edges' map fits the grey levels much worse than usual: on a repeating texture (a
// facade's windows) the points may all have followed the last motion onto the next repeat when
// the motion stopped short or turned; under fast tilting motion, blurred and foreshortened, they
// may lose the window. The grey levels are refined from the last frame's map instead, or else
// (the window having moved on fast) from where the last motion repeated puts it.
bool refinedFromOtherStarts(Mat& toKey, const GreyFrames& frames, KeyGrey& key, Scratch& scratch,
                            const DenseTemplate& tpl, Model model) {
  return refinedFrom(frames.fromToKey, toKey, frames, key, scratch, tpl, model) ||
         refinedFrom(frames.predictedToKey, toKey, frames, key, scratch, tpl, model);
}

}  // namespace

KeyGrey keyGrey(const Prepared& frame, const Win& win, Scratch& scratch, Model model) {
  const FrameSize& size = frame.size;
  KeyGrey key;
  soften(size, scratch.soft, frame.image, win, frame.have);
  denseTemplate(key.tpl, scratch.soft, size.rows, size.cols, win, 2, model);
  if (model != Model::similarity) {
    key.soft = scratch.soft;
    key.size = size;
    key.win = win;
  }
  flatten(size, scratch.flat, scratch.soft, win, frame.have);
  denseTemplate(key.flatTpl, scratch.flat, size.rows, size.cols, win, 2, model);
  return key;
}

Mat refine(const Mat& toKey, const EdgeSupport& edges, const GreyFrames& frames, KeyGrey& key,
           Scratch& scratch, const Options& o) {
  Mat newToKey = o.model == Model::similarity ? toKey : withoutPredictedTilt(toKey, frames);
  // The edges' map refined on the grey levels of the whole window, unless that moves it farther
  // than the edges allow (100 squared standard errors of their fit), or by a pixel or more while
  // the grey levels fit much worse than at the last refinement taken (their residuals spread
  // twice as wide): they then match something else, an occluder say. Where the edges are faint
  // and the grey levels fit as well as before, the grey levels may move the map by several
  // pixels. The edges, blurred by fast motion and foreshortened, hold a homography less
  // tightly: for that model they rule out only 300 squared standard errors.
  const double allowed = o.model == Model::homography ? 300 : 100;
  Mat P = inverse(newToKey);
  double shown = 0, fit = 0;
  const Win from = applyWin(P, frames.keyWin);
  const DenseTemplate& tpl = o.model == Model::similarity ? key.tpl : templateFor(key, P);
  const double moved =
      alignSoftened(frames, P, from, inverse(frames.fromToKey), shown, fit, tpl, scratch);
  const Mat refined = inverse(P);
  // A homography's start may put the window where its grey levels match the template's nowhere
  // (no pass made): a fast tilt the edges lost, to be refined from the other starts.
  const bool worse = fitsMuchWorse(moved, fit, key.spread) ||
                     (o.model != Model::similarity && !std::isfinite(fit));
  if (!worse && edgesAgainst(refined, newToKey, edges, o.model) < allowed) {
    newToKey = refined;
    if (std::isfinite(fit)) key.spread = referenceSpread(fit, o.model);
    key.flatSpread = std::numeric_limits<double>::quiet_NaN();
    // The grey levels, more exact than the edges, show no move. Samples 2 px apart share much
    // of their noise through the two blurs ([1 6 1] / 8 and the 7-tap binomial): the sum over
    // them shows a move about 5.7 times as clearly as independent samples would.
    if (o.still > 0 && shown < 5.7 * o.still) newToKey = frames.fromToKey;
  } else if (worse && (o.model == Model::similarity ||
                       !refinedFromOtherStarts(newToKey, frames, key, scratch, tpl, o.model))) {
    refineFlat(newToKey, edges, frames, key, scratch, o.model);
  }
  return newToKey;
}

}  // namespace tracker::detail
