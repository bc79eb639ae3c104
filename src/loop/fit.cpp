#include "loop/fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <opencv2/core.hpp>
#include <utility>

#include "lineRecord.h"
#include "loop/builtins.h"
#include "loop/frame.h"
#include "loop/points.h"
#include "loop/window.h"
#include "random.h"
#include "ransac.h"

namespace tracker::detail {

namespace {

constexpr double kPi = 3.141592653589793;  // Octave's pi

// The last motion's turn and zoom about the window's centre, with the centre's shift measured
// afresh: the peak of the phase correlation of the gradient magnitudes over the window's box in
// the two frames, zero-padded to powers of two (whole pixels; enough to start the searches from).
Mat coarseMotion(const FrameSize& size, const std::vector<double>& mOld,
                 const std::vector<double>& mNew, const Win& w, const Mat& M, Model model) {
  size_t r[4];
  windowRange(size, w, r);
  const double x0 = r[0], x1 = r[1], y0 = r[2], y1 = r[3];
  if (x1 - x0 + 1 < 8 || y1 - y0 + 1 < 8) return M;  // the window has (nearly) left the frame
  const int wd = static_cast<int>(x1 - x0 + 1), h = static_cast<int>(y1 - y0 + 1);
  // Octave's hanning(n): 0.5 - 0.5 cos(2 pi k / (n - 1)), k = 0 ... n - 1.
  const auto hanning = [](int n) {
    std::vector<double> v(n, 1.0);
    if (n > 1)
      for (int k = 0; k < n; ++k) v[k] = 0.5 - 0.5 * std::cos(2 * kPi * k / (n - 1));
    return v;
  };
  const std::vector<double> hx = hanning(wd), hy = hanning(h);
  cv::Mat a(h, wd, CV_64F), b(h, wd, CV_64F);
  double meanA = 0, meanB = 0;
  for (int c = 0; c < wd; ++c)
    for (int r = 0; r < h; ++r) {
      const size_t i =
          static_cast<size_t>(y0 - 1 + r) + static_cast<size_t>(x0 - 1 + c) * size.rows;
      a.at<double>(r, c) = mOld[i];
      b.at<double>(r, c) = mNew[i];
      meanA += mOld[i];
      meanB += mNew[i];
    }
  meanA /= static_cast<double>(wd) * h;
  meanB /= static_cast<double>(wd) * h;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < wd; ++c) {
      const double taper = hy[r] * hx[c];
      a.at<double>(r, c) = (a.at<double>(r, c) - meanA) * taper;
      b.at<double>(r, c) = (b.at<double>(r, c) - meanB) * taper;
    }
  // Zero-padded to powers of two (the taper leaves nothing at the box's border anyway).
  const auto pow2 = [](int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
  };
  const int ph = pow2(h), pw = pow2(wd);
  cv::Mat pa = cv::Mat::zeros(ph, pw, CV_64F), pb = cv::Mat::zeros(ph, pw, CV_64F);
  a.copyTo(pa(cv::Rect(0, 0, wd, h)));
  b.copyTo(pb(cv::Rect(0, 0, wd, h)));
  cv::Mat A, B, F, R;
  cv::dft(pa, A, cv::DFT_COMPLEX_OUTPUT);
  cv::dft(pb, B, cv::DFT_COMPLEX_OUTPUT);
  cv::mulSpectrums(B, A, F, 0, true);  // conj(A) .* B
  for (int r = 0; r < ph; ++r)
    for (int c = 0; c < pw; ++c) {
      cv::Vec2d& z = F.at<cv::Vec2d>(r, c);
      const double m = std::max(std::hypot(z[0], z[1]), 1e-12);
      z[0] /= m;
      z[1] /= m;
    }
  cv::dft(F, R, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
  // The first largest value in column order.
  int bestR = 0, bestC = 0;
  double best = -std::numeric_limits<double>::infinity();
  for (int c = 0; c < pw; ++c)
    for (int r = 0; r < ph; ++r)
      if (R.at<cv::Vec2d>(r, c)[0] > best) {
        best = R.at<cv::Vec2d>(r, c)[0];
        bestR = r;
        bestC = c;
      }
  double t[2] = {static_cast<double>(bestC), static_cast<double>(bestR)};
  // The far half of the cycle is a shift backwards.
  if (t[0] > pw / 2.0) t[0] -= pw;
  if (t[1] > ph / 2.0) t[1] -= ph;
  const std::array<double, 2> centre = centreOf(w);
  if (model != Model::similarity) {  // M's perspective kept, the centre put where it was found
    std::array<double, 2> at = centre;
    apply(M, at.data(), 1);
    const Mat shift = {1, 0, 0, 0, 1, 0, centre[0] + t[0] - at[0], centre[1] + t[1] - at[1], 1};
    return mul(shift, M);
  }
  Mat out = M;
  for (int i = 0; i < 2; ++i) {
    const double Lc = 0 + centre[0] * M[i] + centre[1] * M[i + 3];
    out[i + 6] = (centre[i] + t[i]) - Lc;
  }
  out[2] = 0;
  out[5] = 0;
  out[8] = 1;
  return out;
}

size_t nonzero(const std::vector<double>& v) {
  return static_cast<size_t>(std::count_if(v.begin(), v.end(), [](double x) { return x != 0; }));
}

// moveShown for any map: the change of the points' distances to their key lines, with the
// projective division.
double distancesMoved(const Mat& T, const Mat& T0, const std::vector<double>& q,
                      const std::vector<double>& kl, const std::vector<double>& w) {
  const size_t n = q.size() / 2;
  std::vector<double> p = q, p0 = q;
  apply(T, p.data(), n);
  apply(T0, p0.data(), n);
  double sq = 0, d2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double* l = &kl[3 * i];
    const double r = l[0] * p[2 * i] + l[1] * p[2 * i + 1] + l[2];
    const double r0 = l[0] * p0[2 * i] + l[1] * p0[2 * i + 1] + l[2];
    sq += w[i] * (r * r);
    d2 += w[i] * ((r - r0) * (r - r0));
  }
  const double s2 = sq / std::max(sum(w) - 4, 1.0);
  return d2 / std::max(s2, std::numeric_limits<double>::epsilon());
}

}  // namespace

Mat fitToKey(Mat T, const std::vector<double>& q, const std::vector<double>& kl,
             const std::array<double, 2>& centre, std::vector<double>& w, Model model) {
  if (model != Model::similarity) {
    std::vector<double> p = q;
    std::array<double, 2> c = centre;
    apply(T, p.data(), p.size() / 2);
    apply(T, c.data(), 1);
    return mul(fitToKey(kIdentity, p, kl, c, w), T);
  }
  const size_t n = q.size() / 2;
  const Mat Tc = {1, 0, 0, 0, 1, 0, centre[0], centre[1], 1};
  Mat B = mul(T, Tc);  // on points centred on the window, for a well-conditioned system
  std::vector<double> J(4 * n), r(n);  // J row-wise: 4 values per point
  for (size_t i = 0; i < n; ++i) {
    const double px = q[2 * i] - centre[0], py = q[2 * i + 1] - centre[1];
    const double a = kl[3 * i], b = kl[3 * i + 1];
    J[4 * i] = a * px + b * py;
    J[4 * i + 1] = b * px - a * py;
    J[4 * i + 2] = a;
    J[4 * i + 3] = b;
  }
  const auto residuals = [&](const Mat& M) {
    const double v[4] = {M[0], M[1], M[6], M[7]};
    for (size_t i = 0; i < n; ++i) {
      double t = 0;
      for (int k = 0; k < 4; ++k) t = t + v[k] * J[4 * i + k];
      r[i] = t + kl[3 * i + 2];
    }
  };
  const auto weigh = [&](double c) {
    w.resize(n);
    size_t nonzero = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = r[i] / c, u = 1 - t * t;
      w[i] = (std::fabs(r[i]) < c ? 1.0 : 0.0) * (u * u);
      nonzero += w[i] != 0;
    }
    return nonzero;
  };
  double c = 0;
  for (const double scale : {4.0, 2.0, 1.0, 0.7, 0.5}) {
    c = scale;
    residuals(B);
    const size_t nonzero = weigh(c);
    double N[16] = {}, rhs[4] = {};
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        double t = 0;
        for (size_t l = 0; l < n; ++l) t = t + (J[4 * l + i] * w[l]) * J[4 * l + j];
        N[i + 4 * j] = t;
      }
    if (nonzero < 8 || rcond4(N) < 1e-12) break;  // too few points near the lines to fix the map
    for (int i = 0; i < 4; ++i) {
      double t = 0;
      for (size_t l = 0; l < n; ++l) t = t + (J[4 * l + i] * w[l]) * kl[3 * l + 2];
      rhs[i] = t;
    }
    // x = -N \ rhs, which Octave solves with -N.
    int piv[4];
    for (double& v : N) v = -v;
    luFactor(N, 4, piv);
    luSolve(N, piv, 4, rhs);
    B = {rhs[0], rhs[1], 0, -rhs[1], rhs[0], 0, rhs[2], rhs[3], 1};
  }
  T = divide(B, Tc);
  residuals(B);
  weigh(c);
  return T;
}

double moveShown(const Mat& T, const Mat& T0, const std::vector<double>& q,
                 const std::vector<double>& kl, const std::array<double, 2>& centre,
                 const std::vector<double>& w, Model model) {
  if (model != Model::similarity) return distancesMoved(T, T0, q, kl, w);
  const size_t n = q.size() / 2;
  const Mat Tc = {1, 0, 0, 0, 1, 0, centre[0], centre[1], 1};
  const Mat B = mul(T, Tc), B0 = mul(T0, Tc);
  const double x[4] = {B[0], B[1], B[6], B[7]};
  const double dx[4] = {x[0] - B0[0], x[1] - B0[1], x[2] - B0[6], x[3] - B0[7]};
  std::vector<double> J(4 * n);
  double sq = 0;
  for (size_t i = 0; i < n; ++i) {
    const double px = q[2 * i] - centre[0], py = q[2 * i + 1] - centre[1];
    const double a = kl[3 * i], b = kl[3 * i + 1];
    double* j = &J[4 * i];
    j[0] = a * px + b * py;
    j[1] = b * px - a * py;
    j[2] = a;
    j[3] = b;
    double r = 0;
    for (int k = 0; k < 4; ++k) r = r + x[k] * j[k];
    r = r + kl[3 * i + 2];
    sq += w[i] * (r * r);
  }
  const double s2 = sq / std::max(sum(w) - 4, 1.0);  // the variance of a point's distance
  double N[16];
  for (int jj = 0; jj < 4; ++jj)
    for (int ii = 0; ii < 4; ++ii) {
      double t = 0;
      for (size_t l = 0; l < n; ++l) t = t + (J[4 * l + ii] * w[l]) * J[4 * l + jj];
      N[ii + 4 * jj] = t;
    }
  double d2 = 0;
  for (int jj = 0; jj < 4; ++jj) {
    double t = 0;
    for (int ii = 0; ii < 4; ++ii) t = t + N[ii + 4 * jj] * dx[ii];
    d2 += t * dx[jj];
  }
  return d2 / std::max(s2, std::numeric_limits<double>::epsilon());
}

LineFit fitLines(State& s, const FirstSearch& first, Mat M, Win winPred,
                 const std::array<double, 2>& centre, long k, const Options& o) {
  const SearchFrames at = {s.gr, s.looksOld, s.next};
  const std::vector<double>& pts0 = first.pts;
  const std::vector<double>& pl0 = first.pl;
  const std::vector<double>& kl0 = first.kl;
  Followed f = first.f;
  bool fromC0 = true;  // the points as followed from C0 (not from a farther search)

  // The map to the key frame is fitted to the key lines of all points, which keeps it from
  // drifting. It starts from the last motion repeated; only when too few points confirm that
  // does the robust estimate of the step between the frames run, and the start with the larger
  // support wins.
  bool estimated = !o.polish;
  double score = 0;
  Mat newToKey = kIdentity;
  std::vector<double> w;
  if (o.polish) {
    newToKey = fitToKey(divide(s.toKey, M), f.q, f.kl, centre, w, o.model);
    estimated = static_cast<double>(nonzero(w)) < o.confirm * static_cast<double>(f.size());
  }
  if (estimated) {
    // What the last motion gave is kept aside, as it may still be the best (in a blurred frame).
    const Mat keptToKey = newToKey;
    const std::vector<double> keptW = w;
    const Followed keptF = f;
    if (o.polish) {
      // The motion changed: take the window's shift afresh from the frames, and search farther
      // for the points around where it puts them.
      const Mat Mc = coarseMotion(s.size(), s.gr.m, s.next.gr.m, s.win, M, o.model);
      double a[2] = {centre[0], centre[1]}, b[2] = {centre[0], centre[1]};
      apply(Mc, a, 1);
      apply(M, b, 1);
      if (std::hypot(a[0] - b[0], a[1] - b[1]) > o.jump) M = Mc;  // only a clear jump
      winPred = applyWin(M, s.win);
      std::vector<size_t> in2;
      std::vector<unsigned> Cc;
      predictPixels(s.size(), M, pts0, in2, Cc);
      f = follow(at, s.scratch, Cc, pick(pl0, in2, 3), pick(kl0, in2, 3), M, 2 * o.prefLen);
      fromC0 = false;
      newToKey = fitToKey(divide(s.toKey, M), f.q, f.kl, centre, w, o.model);
      // Enough points confirm the map from the farther search: no robust estimate needed.
      estimated = static_cast<double>(nonzero(w)) < o.confirm * static_cast<double>(f.size());
      if (!estimated && sum(keptW) > sum(w)) {
        newToKey = keptToKey;
        w = keptW;
        f = keptF;
        fromC0 = true;
      }
    }
    if (estimated) {
      // Robustly from the line pairs (current line, previous line) of every so many points:
      // at most 200, as the estimate only starts the fit.
      const size_t n = f.size(), every = std::max<size_t>((n + 199) / 200, 1);
      std::vector<size_t> sub;
      for (size_t i = 0; i < n; i += every) sub.push_back(i);
      const size_t m = sub.size();
      std::vector<double> u(record::kSize * m, 0.0);
      for (size_t j = 0; j < m; ++j) {
        const size_t i = sub[j];
        double* r = record::at(u.data(), j);
        for (int c = 0; c < 3; ++c) {
          r[record::kFirstLine + c] = f.ln[3 * i + c];
          r[record::kSecondLine + c] = f.pl[3 * i + c];
        }
        r[record::kPoint] = f.cur[2 * i];
        r[record::kPoint + 1] = f.cur[2 * i + 1];
        r[record::kPoint + 2] = 1;
        r[record::kIndex] = static_cast<double>(j + 1);
      }
      evidence(s.evid, s.gr, o, s.rows);
      // A generator of its own for every frame, as trackSequence seeds evidAffine.
      RandomSource rng =
          o.seed ? RandomSource(static_cast<std::uint32_t>(*o.seed + k)) : RandomSource();
      RansacSettings settings;
      settings.thr = o.thr;
      settings.conf = o.conf;
      settings.rng = &rng;
      const LineProblem problem{u.data(),
                                static_cast<unsigned>(m),
                                s.evid.data(),
                                s.gr.a.data(),
                                static_cast<unsigned>(s.rows),
                                static_cast<unsigned>(s.cols),
                                s.win.data(),
                                winPred.data(),
                                1 / scaleOf(M)};
      const RansacResult est = ransac(problem, settings);
      const Mat A = est.A;
      score = est.score;
      std::vector<double> inl(n, 0.0);
      for (size_t j = 0; j < m; ++j)  // the flags come in the estimator's own order
        if (est.inliers[j])
          inl[sub[static_cast<size_t>(record::at(u.data(), j)[record::kIndex]) - 1]] = 1;
      const Mat stepToKey = mul(s.toKey, A);
      if (o.polish) {
        std::vector<double> w2;
        const Mat fitted = fitToKey(stepToKey, f.q, f.kl, centre, w2, o.model);
        if (sum(w2) > sum(w)) {
          newToKey = fitted;
          w.swap(w2);
        }
      } else {
        newToKey = stepToKey;
        w = inl;
      }
      if (nonzero(w) < 12 && !(o.polish && nonzero(keptW) >= 12)) {
        newToKey = stepToKey;  // too little support: keep the step and anchor the points anew
        w = inl;
        f.kl.clear();
        toKeyLines(f.kl, f.ln, newToKey);
      } else if (o.polish && sum(keptW) > sum(w)) {
        newToKey = keptToKey;
        w = keptW;
        f = keptF;
        fromC0 = true;
      }
    }
  }
  return {newToKey, std::move(w), std::move(f), winPred, score, estimated, fromC0};
}

void refollow(LineFit& lineFit, const FirstSearch& first, const Mat& fromToKey,
              const std::array<double, 2>& centre, const SearchFrames& at, Scratch& scratch,
              const Options& o) {
  Mat& newToKey = lineFit.toKey;
  std::vector<double>& w = lineFit.w;
  Followed& f = lineFit.f;
  const bool fromC0 = lineFit.fromC0;
  const std::vector<unsigned>& C0 = first.C;
  const std::vector<double>& pts0 = first.pts;
  const std::vector<double>& pl0 = first.pl;
  const std::vector<double>& kl0 = first.kl;
  const std::vector<char>& ok0 = first.f.ok;
  // Search once more around where the fitted map puts the points: nearer their true places,
  // fewer of them take a neighbouring edge of a dense texture. Not needed when the prediction
  // put nearly all of them on the same pixels.
  const Mat fit = mul(inverse(newToKey), fromToKey);
  const size_t n0 = C0.size() / 4;
  std::vector<double> moved = pts0;
  apply(fit, moved.data(), n0);
  std::vector<char> changed(n0);
  double shifted = 0;
  for (size_t i = 0; i < n0; ++i) {
    moved[2 * i] = std::round(moved[2 * i]);
    moved[2 * i + 1] = std::round(moved[2 * i + 1]);
    changed[i] = moved[2 * i] != C0[4 * i + 2] || moved[2 * i + 1] != C0[4 * i + 3];
    shifted += changed[i] ? 1 : 0;
  }
  const double share = shifted / static_cast<double>(n0);  // not a number without points
  if (o.polish && share > o.refollow) {
    // Where the points came from the first search, only those whose pixel changes.
    std::vector<size_t> redo;
    std::vector<unsigned> C1;
    for (size_t i = 0; i < n0; ++i) {
      const double x = moved[2 * i], y = moved[2 * i + 1];
      if (!inFrame(at.next.size, x, y) || (fromC0 && !changed[i])) continue;
      redo.push_back(i);
      C1.insert(C1.end(),
                {C0[4 * i], C0[4 * i + 1], static_cast<unsigned>(x), static_cast<unsigned>(y)});
    }
    Followed f1 = follow(at, scratch, C1, pick(pl0, redo, 3), pick(kl0, redo, 3), fit, o.prefLen);
    if (fromC0) {
      // The points of the first search whose pixel stays, and the new ones, in C0's order.
      Followed merged;
      size_t a = 0, b = 0, r = 0;  // in f (over ok0), in f1, in redo
      const auto take = [&](const Followed& from, size_t k) {
        merged.cur.insert(merged.cur.end(), from.cur.begin() + 2 * k, from.cur.begin() + 2 * k + 2);
        merged.q.insert(merged.q.end(), from.q.begin() + 2 * k, from.q.begin() + 2 * k + 2);
        for (auto [to, src] :
             {std::pair{&merged.ln, &from.ln}, {&merged.pl, &from.pl}, {&merged.kl, &from.kl}})
          to->insert(to->end(), src->begin() + 3 * k, src->begin() + 3 * k + 3);
      };
      for (size_t i = 0; i < n0; ++i) {
        const bool redone = r < redo.size() && redo[r] == i;
        if (redone) {
          if (f1.ok[r]) take(f1, b++);
          ++r;
        } else if (ok0[i] && !changed[i]) {
          take(f, a);
        }
        if (ok0[i]) ++a;
      }
      f1 = std::move(merged);
    }
    std::vector<double> w1;
    const Mat fitted = fitToKey(newToKey, f1.q, f1.kl, centre, w1, o.model);
    if (sum(w1) >= sum(w)) {
      newToKey = fitted;
      w.swap(w1);
      f = std::move(f1);
    }
  }
}

}  // namespace tracker::detail
