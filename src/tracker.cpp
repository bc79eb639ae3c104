// The tracking loop of octave/trackSequence.m, step for step, over the library functions the
// Octave modules call: tracker::Tracker at the public edge, converting to and from the loop's own
// conventions (src/loop/state.h), and its frames as a short sequence of stages (src/loop/). Where
// the loop leans on an Octave built-in, the same operations are done in the same order
// (src/loop/builtins.h), so that both loops take the same decisions on the same frames.
#include "tracker/tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "loop/builtins.h"
#include "loop/fit.h"
#include "loop/follow.h"
#include "loop/frame.h"
#include "loop/points.h"
#include "loop/reacquire.h"
#include "loop/refine.h"
#include "loop/refusals.h"
#include "loop/state.h"
#include "loop/status.h"
#include "loop/window.h"

namespace tracker {

namespace {

using detail::addSeeds;
using detail::appearanceOf;
using detail::appearanceReach;
using detail::applyWin;
using detail::blurredAgainst;
using detail::centreOf;
using detail::checkTexture;
using detail::checkWindow;
using detail::confidenceOf;
using detail::cover;
using detail::coverNear;
using detail::EdgeSupport;
using detail::featuresOf;
using detail::findTarget;
using detail::FirstSearch;
using detail::firstSearch;
using detail::fitLines;
using detail::FrameSize;
using detail::gone;
using detail::inverse;
using detail::judge;
using detail::keepsShape;
using detail::keyGrey;
using detail::kIdentity;
using detail::LineFit;
using detail::Mat;
using detail::meanGradient;
using detail::moveShown;
using detail::mul;
using detail::nextPoints;
using detail::placedSamples;
using detail::Points;
using detail::predictedMotion;
using detail::prepareFrame;
using detail::prepareNear;
using detail::prepareRaw;
using detail::prepareWhole;
using detail::refine;
using detail::refollow;
using detail::refuse;
using detail::SearchFrames;
using detail::Sharpness;
using detail::sharpness;
using detail::State;
using detail::statusOf;
using detail::Win;

// How far beyond the gradient's rectangle the searches read the frame's looks (the patches of
// the guided search, prefLen long), and beyond the window's box the seeding, the lines and the
// next frame's searches read the frame.
double searchReach(const Options& o) { return std::ceil(o.prefLen) + 2; }
double windowReach(const Options& o) { return detail::kGradientMargin + searchReach(o); }

// The caller's frame forgotten as a call ends: nothing reads it after.
struct ForgetFrame {
  detail::Prepared& frame;
  ~ForgetFrame() { frame.source = Image(); }
};

// Inlier points from which a homography's map counts as supported by the loop's own evidence
// (tuned on the tuning photos' perspective-fast sequences).
constexpr int kSupported = 8;

size_t nonzeroPositive(const std::vector<double>& v) {
  return static_cast<size_t>(std::count_if(v.begin(), v.end(), [](double x) { return x > 0; }));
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

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// What a frame gave: the window win and the map fromKey from the key frame it was found by, from
// the last frame (lastToKey), and the line fit's support.
Frame report(const Win& win, const Mat& fromKey, const Mat& lastToKey, const LineFit& fit,
             Model model) {
  Frame out;
  out.window = toPublic(win);
  out.motion = toPublic(mul(fromKey, lastToKey));
  if (model == Model::homography) {  // a homography's scale is free: its last entry made 1
    const double scale = out.motion[8];
    for (double& v : out.motion) v /= scale;
  }
  out.points = static_cast<int>(fit.f.size());
  out.inliers = static_cast<int>(nonzeroPositive(fit.w));
  out.score = fit.score;
  out.estimated = fit.estimated;
  return out;
}

// A blurred frame k (its gradient much weaker for its contrast than that of the frame the points
// come from) shows its edges off their places: its window is given, but the next frame follows
// the points from the frame before it (those of the first search still in the frame), by the
// motion of two frames.
void skipBlurred(State& s, FirstSearch& first, const Mat& step, const Mat& toKey, long k) {
  s.frame = k;
  ++s.gap;
  s.pts = std::move(first.pts);
  s.pl = std::move(first.pl);
  s.kl = std::move(first.kl);
  s.step = step;
  s.lastToKey = toKey;
}

// Frame k, with the window win found by the map toKey, becomes the frame the points are followed
// from: its points, gradient, looks and sharpness.
void advance(State& s, Points& next, const Mat& toKey, const Mat& step, const Sharpness& sharp,
             const Win& win, long k) {
  s.frame = k;
  s.pts.swap(next.pts);
  s.pl.swap(next.pl);
  s.kl.swap(next.kl);
  s.held = next.held;
  s.looksOld.swap(s.next.looks);
  std::swap(s.gr, s.next.gr);
  s.toKey = toKey;
  s.lastToKey = toKey;
  s.step = step;
  s.gap = 0;
  s.sharp = sharp;
  s.win = win;
}

// A frame while the target is gone: the first frame's features searched for over the whole
// frame; where a homography from them passes the confidence test (not lost), the loop goes on from
// the window it gives, with points seeded there and their lines measured in the key frame (reported
// uncertain: the features' map is coarser than the loop's). Until then the window stays where it
// was last not lost. k is the frame's number.
Frame search(State& s, const Image& image, const Options& o, long k) {
  prepareRaw(s.next, s.imageOld, image);
  s.frame = k;
  Frame out;
  out.window = toPublic(s.lastGood);
  out.motion = toPublic(kIdentity);
  out.confidence = 0;
  out.status = Status::lost;
  Mat P;
  if (!s.features || !findTarget(*s.features, s.size(), s.next.raw, o.model, P)) return out;
  const Win found = applyWin(P, s.keyWin);
  try {
    checkWindow(toPublic(found), s.size());
  } catch (const std::invalid_argument&) {
    return out;  // not a window to follow (yet): partly outside the frame, or crossing itself
  }
  // The features' matches under RANSAC are evidence of their own: a map the grey levels do not
  // rule out (not lost) is taken.
  const std::vector<double> placed = placedSamples(s.first, P);
  cover(s.next, appearanceReach(placed, s.size()));
  const double confidence = confidenceOf(s.first, placed, s.size(), s.next.image);
  if (statusOf(confidence) == Status::lost) return out;
  prepareNear(s.next, found, s.scratch);
  coverNear(s.next, found, windowReach(o));
  const Mat toKey = inverse(P);
  Points next =
      nextPoints(detail::Followed(), {}, s.held, found, toKey, s.next, s.keyGr, s.scratch, o);
  if (next.pts.size() / 2 < detail::kLeastSeeds) return out;
  const Sharpness sharp = sharpness(s.size(), s.next.image, s.next.gr, found);
  advance(s, next, toKey, kIdentity, sharp, found, k);
  s.lostRun = 0;
  s.lastGood = found;
  s.lastFollowed = found;
  out.window = toPublic(found);
  out.points = static_cast<int>(s.held);
  out.confidence = confidence;
  out.status = Status::uncertain;
  return out;
}

}  // namespace

const char* name(Status status) {
  switch (status) {
    case Status::tracked:
      return "tracked";
    case Status::uncertain:
      return "uncertain";
    case Status::lost:
      return "lost";
  }
  return "";
}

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
  // A bad window is refused before its corners are used; a bad image by prepareFrame.
  if (image.data && image.rows >= 2 && image.cols >= 2)
    checkWindow(window, {image.rows, image.cols});
  auto s = std::make_unique<State>();
  const Win win = toInternal(window);
  prepareWhole(s->next, s->imageOld, image, win, s->scratch);
  s->rows = image.rows;
  s->cols = image.cols;
  s->frame = 1;
  s->win = win;
  s->keyWin = win;
  std::vector<double> seeded;
  addSeeds(s->size(), s->scratch, s->pts, s->pl, seeded, s->next.image, s->next.gr, win, options_);
  checkTexture(s->pts.size() / 2, meanGradient(s->size(), s->next.gr, win));
  detail::keepSpread(s->pts, s->pl, nullptr, 0, options_.maxPoints);
  s->kl = s->pl;
  s->held = s->pts.size() / 2;
  s->keyGr = s->next.gr;
  s->grey = keyGrey(s->next, win, s->scratch, options_.model);
  s->sharp = sharpness(s->size(), s->next.image, s->next.gr, win);
  s->first = appearanceOf(s->size(), s->next.image, win);
  s->features = featuresOf(s->size(), s->next.raw, win);
  s->next.source = Image();
  s->lastGood = win;
  s->lastFollowed = win;
  std::swap(s->gr, s->next.gr);
  s->looksOld.swap(s->next.looks);
  // The frame-sized planes the frames reuse, made here once: a frame then writes near the window
  // only.
  const size_t n = static_cast<size_t>(image.rows) * image.cols;
  s->next.gr = s->gr;
  s->next.looks.resize(n);
  s->imageOld.resize(n);
  s->evid.plane.assign(n, 0.0);

  Frame f;
  f.window = window;
  f.motion = toPublic(kIdentity);
  f.points = static_cast<int>(s->held);
  state_ = std::move(s);
  f.ms = msSince(t0);
  return f;
}

Frame Tracker::track(const Image& image) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!state_) throw std::logic_error("track called before start");
  State& s = *state_;
  const ForgetFrame forget{s.next};
  if (image.rows != s.rows || image.cols != s.cols)
    refuse("the frame is " + std::to_string(image.cols) + "x" + std::to_string(image.rows) +
           " pixels, the first was " + std::to_string(s.cols) + "x" + std::to_string(s.rows));
  const Options& o = options_;
  const long k = s.frame + 1;
  if (gone(s.lostRun)) {
    Frame out = search(s, image, o, k);
    out.ms = msSince(t0);
    return out;
  }

  // The frame read and made ready around where the last motion puts the window.
  const Mat M = predictedMotion(s.step, s.gap);
  const Win winPred = applyWin(M, s.win);
  prepareFrame(s.next, s.imageOld, image, winPred, s.scratch, searchReach(o));
  // The points followed there, the map to the key frame fitted to their lines, and the points
  // searched for once more around where that map puts them.
  const SearchFrames at = {s.gr, s.looksOld, s.next};
  FirstSearch first = firstSearch(s.pts, s.pl, s.kl, M, at, s.scratch, o.prefLen);
  const std::array<double, 2> centre = centreOf(s.win);
  LineFit fit = fitLines(s, first, M, winPred, centre, k, o);
  refollow(fit, first, s.toKey, centre, at, s.scratch, o);

  // The noise of the points moves the fitted map a little in every frame; a window that stands
  // still must not follow it, so the map moves only when the points show a move clearly larger
  // than that noise. A map that moves is refined on the window's grey levels.
  const EdgeSupport edges = {fit.f.q, fit.f.kl, fit.w, centre};
  Mat toKey = fit.toKey;
  if (o.polish && o.still > 0 &&
      moveShown(toKey, s.toKey, edges.q, edges.kl, edges.centre, edges.w, o.model) < o.still)
    toKey = s.toKey;
  else if (o.dense)
    toKey = refine(toKey, edges,
                   {s.next, s.imageOld, s.keyWin, s.toKey, s.lastToKey, mul(s.toKey, inverse(M))},
                   s.grey, s.scratch, o);

  // A homography may fold the window (its horizon crossing it) or throw it far off: the map then
  // stays where it was.
  if (o.model == Model::homography && !keepsShape(applyWin(inverse(toKey), s.keyWin), s.win))
    toKey = s.toKey;

  // The frame's window, and the state for the next frame.
  const Mat fromKey = inverse(toKey);
  const Win win = applyWin(fromKey, s.keyWin);
  Frame out = report(win, fromKey, s.lastToKey, fit, o.model);
  // The frame read where the window ended up, for what is measured there and for the next frame.
  coverNear(s.next, win, windowReach(o));
  const std::vector<double> placed = placedSamples(s.first, fromKey);
  cover(s.next, appearanceReach(placed, s.size()));
  coverNear(s.next, fit.winPred, 0);
  out.confidence = confidenceOf(s.first, placed, s.size(), s.next.image);
  // A homography's confidence falls under strong foreshortening while its map still holds: the
  // support of kSupported points vouches for it.
  const bool supported = o.model == Model::homography && out.inliers >= kSupported;
  // A homography's window followed so moves on as it last moved: it runs off from there.
  if (o.model == Model::homography) s.lastFollowed = applyWin(M, s.lastFollowed);
  out.status =
      judge(out.confidence, win, supported, s.size(), s.lastGood, s.lastFollowed, s.lostRun);
  if (gone(s.lostRun)) out.window = toPublic(s.lastGood);  // held: the window does not run off
  // The motion of one frame, for the next prediction (its map is good enough for that, also in a
  // blurred frame).
  const Mat step = s.gap == 0 ? mul(fromKey, s.toKey) : s.step;
  const Sharpness sharp = sharpness(s.size(), s.next.image, s.next.gr, fit.winPred);
  if (blurredAgainst(sharp, s.sharp, o.blur) && s.gap < 2) {
    skipBlurred(s, first, step, toKey, k);
  } else {
    // Keep the points that agree with the map and seed new ones where needed.
    Points next = nextPoints(fit.f, fit.w, s.held, win, toKey, s.next, s.keyGr, s.scratch, o);
    advance(s, next, toKey, step, sharp, win, k);
  }
  out.ms = msSince(t0);
  return out;
}

}  // namespace tracker
