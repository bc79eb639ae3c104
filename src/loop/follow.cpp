/*
 * Carries points from an earlier frame into the new one. A motion built from the last step
 * predicts where each point lands, points predicted outside the frame are dropped, and a guided
 * search then moves the rest onto edges near their predictions. Points, their lines and the
 * columns of C are matched by index alone, so they must be filtered together and kept in the same
 * order. The image and looks around the predictions have to be covered before the search reads
 * them.
 */
#include "loop/follow.h"

#include <algorithm>
#include <cmath>

#include "corrs.h"
#include "loop/builtins.h"
#include "loop/frame.h"
#include "loop/points.h"
#include "loop/window.h"
#include "matrix3.h"

namespace tracker::detail {

Mat predictedMotion(const Mat& step, int gap) {
  Mat M = step;
  // The two tests build on each other: gap 1 gives step^2, gap 2 goes on to step^3, and a larger
  // gap also stops at step^3.
  if (gap >= 1) M = mul(step, step);
  if (gap >= 2) M = mul(step, M);
  return M;
}

void predictPixels(const FrameSize& size, const Mat& P, const std::vector<double>& from,
                   std::vector<size_t>& in, std::vector<unsigned>& C) {
  std::vector<double> pred = from;
  apply(P, pred.data(), pred.size() / 2);
  in.clear();
  C.clear();
  for (size_t i = 0; i < pred.size() / 2; ++i) {
    const double x = std::round(pred[2 * i]), y = std::round(pred[2 * i + 1]);
    // Tested before the casts below, since converting a negative double to unsigned is undefined.
    if (!inFrame(size, x, y)) continue;
    in.push_back(i);
    C.insert(C.end(), {static_cast<unsigned>(from[2 * i]), static_cast<unsigned>(from[2 * i + 1]),
                       static_cast<unsigned>(x), static_cast<unsigned>(y)});
  }
}

std::vector<double> pick(const std::vector<double>& v, const std::vector<size_t>& in, int dim) {
  std::vector<double> out;
  for (size_t i : in) out.insert(out.end(), v.begin() + dim * i, v.begin() + dim * i + dim);
  return out;
}

// C is taken by value because the search overwrites its predicted places with the found ones; the
// caller's copy keeps the predictions.
Followed follow(const SearchFrames& at, Scratch& scratch, std::vector<unsigned> C,
                const std::vector<double>& pl, const std::vector<double>& kl, const Mat& M,
                double prefLen) {
  const size_t n = C.size() / 4;
  // The new frame's looks read where the search lines (3 prefLen to either side of a prediction)
  // and the patches on them (prefLen to either side of a candidate) reach.
  if (n > 0) {
    const size_t reach = static_cast<size_t>(std::ceil(3 * prefLen) + std::ceil(prefLen)) + 2;
    Box near = {C[2], C[2], C[3], C[3]};
    for (size_t i = 1; i < n; ++i)
      near = {std::min<size_t>(near[0], C[4 * i + 2]), std::max<size_t>(near[1], C[4 * i + 2]),
              std::min<size_t>(near[2], C[4 * i + 3]), std::max<size_t>(near[3], C[4 * i + 3])};
    // The lower bounds are clamped here because size_t would wrap below zero; cover clips the
    // upper ones. With prefLen 10 reach is 42, so a smallest column of 30 starts the box at 1.
    cover(at.next, {near[0] > reach ? near[0] - reach : 1, near[1] + reach,
                    near[2] > reach ? near[2] - reach : 1, near[3] + reach});
  }
  const Gradient grOld = {nullptr, nullptr, at.gr.a.data(), nullptr};
  const Gradient grNew = {nullptr, nullptr, at.next.gr.a.data(), at.next.gr.m.data()};
  guidedEdgeSearchIteration(C.data(), grOld, grNew, at.looks.data(), at.next.looks.data(),
                            a2rot(M.data()), prefLen, false, at.next.size.rows, at.next.size.cols,
                            1, static_cast<unsigned>(n));
  Followed f;
  std::vector<double> cur(2 * n), ln, q;
  for (size_t i = 0; i < n; ++i) {
    cur[2 * i] = C[4 * i + 2];
    cur[2 * i + 1] = C[4 * i + 3];
  }
  linesAt(at.next.size, scratch, ln, cur, at.next.gr);
  subPixel(at.next.size, ln, cur, at.next.gr, &q);
  // A point on a flat patch (a clipped highlight) has no line; one such record would spoil the
  // whole estimate.
  f.ok.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!finiteLine(&ln[3 * i])) continue;
    // ok keeps one entry per column of C while the other arrays are packed: with ok = 1, 0, 1 the
    // third point's record is the second in q.
    f.ok[i] = 1;
    f.cur.insert(f.cur.end(), cur.begin() + 2 * i, cur.begin() + 2 * i + 2);
    f.q.insert(f.q.end(), q.begin() + 2 * i, q.begin() + 2 * i + 2);
    f.ln.insert(f.ln.end(), ln.begin() + 3 * i, ln.begin() + 3 * i + 3);
    f.pl.insert(f.pl.end(), pl.begin() + 3 * i, pl.begin() + 3 * i + 3);
    f.kl.insert(f.kl.end(), kl.begin() + 3 * i, kl.begin() + 3 * i + 3);
  }
  return f;
}

FirstSearch firstSearch(const std::vector<double>& pts, const std::vector<double>& pl,
                        const std::vector<double>& kl, const Mat& M, const SearchFrames& at,
                        Scratch& scratch, double prefLen) {
  FirstSearch out;
  std::vector<size_t> in;
  predictPixels(at.next.size, M, pts, in, out.C);
  out.pts = pick(pts, in, 2);
  out.pl = pick(pl, in, 3);
  out.kl = pick(kl, in, 3);
  out.f = follow(at, scratch, out.C, out.pl, out.kl, M, prefLen);
  return out;
}

}  // namespace tracker::detail
