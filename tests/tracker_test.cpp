// tracker::Tracker through its public interface: it follows a known motion and, with the
// homography model, a tilted plane, a plane tilting fast to and fro and a similarity's motion as
// closely as the similarity model; reads every image layout alike, repeats with a seed, and
// refuses bad input without changing what it holds.
#include "tracker/tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "tracker_scene.h"

namespace {

using testscene::kCols;
using testscene::kRows;
using testscene::kStep;
using testscene::kWindow;
using testscene::Scene;
using testscene::sequence;
using tracker::Frame;
using tracker::Image;
using tracker::Options;
using tracker::Point;
using tracker::Tracker;
using tracker::Window;

// Default options with a fixed seed, so that two trackers fed the same frames can be compared
// exactly.
Options seeded() {
  Options o;
  o.seed = 9;
  return o;
}

// Rows follow each other without padding here. The tests keep the vector alive for as long as the
// Image is in use.
Image view(const std::vector<std::uint8_t>& f) { return tracker::greyU8(f.data(), kRows, kCols); }

Image stepped(Image image, std::size_t step) {
  image.step = step;
  return image;
}

// The first image starts the tracker with kWindow and the others are tracked in order. The tracker
// keeps its state between calls, so each sequence to be compared needs a tracker of its own.
std::vector<Window> trackAll(Tracker& t, const std::vector<Image>& images) {
  std::vector<Window> out;
  for (size_t k = 0; k < images.size(); ++k)
    out.push_back((k == 0 ? t.start(images[k], kWindow) : t.track(images[k])).window);
  return out;
}

// The comparison is exact, with no tolerance.
void expectSameWindows(const std::vector<Window>& a, const std::vector<Window>& b) {
  // A failed ASSERT leaves this helper, which keeps the loop from reading past the end of the
  // shorter list; the calling test goes on.
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(a[k][c].x, b[k][c].x) << "frame " << k + 1 << " corner " << c;
      EXPECT_EQ(a[k][c].y, b[k][c].y) << "frame " << k + 1 << " corner " << c;
    }
}

TEST(Tracker, FollowsAKnownMotion) {
  // The last of the twelve frames is shifted by (14.3, -7.7) px, so the window, with its right
  // edge then near 133 and its top near 22, stays inside the 160x120 frame.
  const auto frames = sequence(12);
  Tracker t(seeded());
  Frame f = t.start(view(frames[0]), kWindow);
  EXPECT_GT(f.points, 20);
  // The first frame has no predecessor, so there is no step to estimate.
  EXPECT_FALSE(f.estimated);
  for (size_t k = 1; k < frames.size(); ++k) {
    f = t.track(view(frames[k]));
    // Well inside a pixel: a slip of the coordinate convention would be a whole one.
    for (int c = 0; c < 4; ++c) {
      // The expected place is counted from the first frame, not from the previous one, so small
      // errors that add up over the eleven steps must also stay within half a pixel.
      EXPECT_NEAR(f.window[c].x, kWindow[c].x + kStep[0] * k, 0.5) << "frame " << k + 1;
      EXPECT_NEAR(f.window[c].y, kWindow[c].y + kStep[1] * k, 0.5) << "frame " << k + 1;
    }
    // The map from the previous frame is the step, row-major on 0-based coordinates.
    EXPECT_NEAR(f.motion[2], kStep[0], 0.5);
    // Elements 2 and 5 close the first two rows and hold the shift in x and y. Element 6 opens the
    // bottom row and must be exactly 0.
    EXPECT_NEAR(f.motion[5], kStep[1], 0.5);
    EXPECT_NEAR(f.motion[0], 1, 0.01);
    EXPECT_EQ(f.motion[6], 0);
    EXPECT_GT(f.inliers, 20);
    EXPECT_LE(f.inliers, f.points);
    EXPECT_GE(f.ms, 0);
  }
  EXPECT_EQ(t.window()[0].x, f.window[0].x);
  // Positions are 0-based, so the largest x allowed is 159.
  for (const Point& p : t.points()) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, kCols - 1);
  }
}

// The window's corners carried by the homography H (row-major), with the projective division.
Window carried(const tracker::Map& H, const Window& w) {
  Window out;
  for (int c = 0; c < 4; ++c) {
    const double x = w[c].x, y = w[c].y, s = H[6] * x + H[7] * y + H[8];
    out[c] = {(H[0] * x + H[1] * y + H[2]) / s, (H[3] * x + H[4] * y + H[5]) / s};
  }
  return out;
}

double cornerError(const Window& a, const Window& b) {
  double e = 0;
  for (int c = 0; c < 4; ++c) e = std::max(e, std::hypot(a[c].x - b[c].x, a[c].y - b[c].y));
  return e;
}

// A plane turning away about a vertical axis through the window's centre while it drifts: in
// frame k the homography [1 0 t; 0 1 0; g 0 1] about the centre, g growing to 1/250 (the right
// edge 16% nearer, the left 16% farther), t to 6 px. Its textured grey levels let the homography
// model hold the window within about a tenth of a pixel (its key frame blurred as the frames show
// it: 0.15 px without), while the similarity model ends several pixels off; the map of every
// frame carries the last window onto the new one.
TEST(Tracker, RecoversATiltedPlaneWithTheHomographyModelOnly) {
  const int frames = 25;
  const double cx = 79.5, cy = 59.5;
  std::vector<tracker::Map> truth;
  std::vector<std::vector<std::uint8_t>> images;
  const Scene scene;
  for (int k = 0; k < frames; ++k) {
    const double g = k / (250.0 * (frames - 1)), t = 6.0 * k / (frames - 1);
    // T(c) [1 0 t; 0 1 0; g 0 1] T(-c)
    const tracker::Map H = {1 + g * cx, 0, t - g * cx * cx, g * cy, 1, -g * cy * cx,
                            g,          0, 1 - g * cx};
    truth.push_back(H);
    images.push_back(scene.seen(H));
  }
  double worst[2] = {0, 0}, last[2] = {0, 0};
  for (const tracker::Model model : {tracker::Model::similarity, tracker::Model::homography}) {
    Options o = seeded();
    o.model = model;
    Tracker t(o);
    Window before = t.start(view(images[0]), kWindow).window;
    const int m = model == tracker::Model::homography;
    for (int k = 1; k < frames; ++k) {
      const Frame f = t.track(view(images[k]));
      worst[m] = std::max(worst[m], cornerError(f.window, carried(truth[k], kWindow)));
      // the map from the last frame carries its window onto this one's where the loop followed
      // the target (the similarity loses it here, and its window is then held or found again)
      if (f.status == tracker::Status::tracked) {
        EXPECT_LT(cornerError(carried(f.motion, before), f.window), 1e-6) << "frame " << k + 1;
      }
      EXPECT_EQ(f.motion[8], 1);
      before = f.window;
    }
    last[m] = cornerError(before, carried(truth.back(), kWindow));
  }
  EXPECT_LT(worst[1], 0.12);
  EXPECT_GT(last[0], 1.5);
}

// A plane tilting fast to and fro about a vertical axis through the window's centre while it
// swings sideways: in frame k the homography [1 0 t; 0 1 0; g 0 1] about the centre with g =
// 0.015 sin(2 pi k / 15) and t = 8 sin(2 pi k / 15) px. Between the tilts the plane is seen
// face-on and the grey levels fit almost exactly; the foreshortening right after widens their
// residuals several times over, which must not be taken for an occluder (the window then ran
// off by tens of pixels). With any seed the homography model holds it within a few pixels.
TEST(Tracker, HoldsAPlaneTiltingFastToAndFro) {
  const int frames = 16;
  const double cx = 79.5, cy = 59.5, pi = 3.14159265358979;
  std::vector<tracker::Map> truth;
  std::vector<std::vector<std::uint8_t>> images;
  const Scene scene;
  for (int k = 0; k < frames; ++k) {
    const double s = std::sin(2 * pi * k / (frames - 1)), g = 0.015 * s, t = 8 * s;
    const tracker::Map H = {1 + g * cx, 0, t - g * cx * cx, g * cy, 1, -g * cy * cx,
                            g,          0, 1 - g * cx};
    truth.push_back(H);
    images.push_back(scene.seen(H));
  }
  for (const unsigned seed : {1u, 9u, 12u}) {
    Options o;
    o.seed = seed;
    o.model = tracker::Model::homography;
    Tracker t(o);
    t.start(view(images[0]), kWindow);
    for (int k = 1; k < frames; ++k)
      EXPECT_LT(cornerError(t.track(view(images[k])).window, carried(truth[k], kWindow)), 3)
          << "seed " << seed << " frame " << k + 1;
  }
}

// The scene turning, zooming and drifting as a similarity does (in frame k a turn of 0.4 degrees
// times k, a zoom of 0.3% times k, a drift of (0.9, -0.6) px times k about the window's centre):
// the homography model's extra parameters, which the grey levels do not show, must not add their
// noise, so that it holds the window about as closely as the similarity model does.
TEST(Tracker, HoldsASimilarityMotionWithTheHomographyModelAsCloselyAsTheSimilarityModel) {
  const int frames = 25;
  const double cx = 79.5, cy = 59.5;
  const Scene scene;
  std::vector<tracker::Map> truth;
  std::vector<std::vector<std::uint8_t>> images;
  for (int k = 0; k < frames; ++k) {
    const double a = 0.4 * k * 3.141592653589793 / 180, s = 1 + 0.003 * k;
    const double c = s * std::cos(a), n = s * std::sin(a);
    // T(c + drift) [c -n 0; n c 0; 0 0 1] T(-c)
    const tracker::Map H = {
        c, -n, cx + 0.9 * k - (c * cx - n * cy), n, c, cy - 0.6 * k - (n * cx + c * cy), 0, 0, 1};
    truth.push_back(H);
    images.push_back(scene.seen(H));
  }
  double mean[2] = {0, 0};
  for (const tracker::Model model : {tracker::Model::similarity, tracker::Model::homography}) {
    Options o = seeded();
    o.model = model;
    Tracker t(o);
    t.start(view(images[0]), kWindow);
    const int m = model == tracker::Model::homography;
    for (int k = 1; k < frames; ++k)
      mean[m] +=
          cornerError(t.track(view(images[k])).window, carried(truth[k], kWindow)) / (frames - 1);
  }
  EXPECT_LT(mean[1], 1.25 * mean[0]);
}

TEST(Tracker, ReadsEveryLayoutAlike) {
  const auto frames = sequence(6);
  std::vector<Image> packed, padded, unit, eightBit, columns, columnsEightBit;
  std::vector<std::vector<std::uint8_t>> paddedData, columnData;
  std::vector<std::vector<double>> unitData, eightBitData, columnEightBitData;
  const size_t stride = kCols + 13;  // bytes
  for (const auto& f : frames) {
    std::vector<std::uint8_t> p(kRows * stride, 255);
    std::vector<double> d(kRows * kCols), e(kRows * kCols), ce(kRows * kCols);
    std::vector<std::uint8_t> cu(kRows * kCols);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        p[r * stride + c] = f[r * kCols + c];
        d[r * kCols + c] = f[r * kCols + c] / 255.0;
        e[r * kCols + c] = f[r * kCols + c];   // on the 8-bit scale
        cu[r + c * kRows] = f[r * kCols + c];  // column-major, as Octave holds a frame
        ce[r + c * kRows] = f[r * kCols + c];
      }
    columnData.push_back(cu);
    columnEightBitData.push_back(ce);
    paddedData.push_back(p);
    unitData.push_back(d);
    eightBitData.push_back(e);
  }
  for (size_t k = 0; k < frames.size(); ++k) {
    packed.push_back(view(frames[k]));
    padded.push_back(tracker::greyU8(paddedData[k].data(), kRows, kCols, stride));
    unit.push_back(tracker::greyF64(unitData[k].data(), kRows, kCols));
    eightBit.push_back(tracker::greyF64(eightBitData[k].data(), kRows, kCols));
    Image u = tracker::greyU8(columnData[k].data(), kRows, kCols, 1);
    u.step = kRows;
    columns.push_back(u);
    Image e = tracker::greyF64(columnEightBitData[k].data(), kRows, kCols, sizeof(double));
    e.step = kRows * sizeof(double);
    columnsEightBit.push_back(e);
  }
  Tracker a(seeded()), b(seeded()), c(seeded()), d(seeded()), e(seeded()), g(seeded());
  const auto reference = trackAll(a, packed);
  expectSameWindows(trackAll(b, padded), reference);
  expectSameWindows(trackAll(c, unit), reference);
  expectSameWindows(trackAll(d, eightBit), reference);
  expectSameWindows(trackAll(e, columns), reference);
  expectSameWindows(trackAll(g, columnsEightBit), reference);
}

// Without the key-frame fit the robust estimate runs in every frame the loop follows (here it
// slips off under the shake until the target, counted gone, is found again by its features: that
// frame is not estimated); the seed makes it all repeat.
TEST(Tracker, RepeatsWithASeed) {
  const Scene scene;
  std::vector<std::vector<std::uint8_t>> frames;
  const double shake[][2] = {{0, 0}, {3, -2}, {-1, 2.5}, {4, 1}, {0.5, -3}, {-2, 0}};
  for (const auto& s : shake) frames.push_back(scene.frame(s[0], s[1]));
  std::vector<Image> images;
  for (const auto& f : frames) images.push_back(view(f));
  Options o = seeded();
  o.polish = false;
  Tracker a(o), b(o);
  int estimated = 0;
  std::vector<Window> first;
  for (size_t k = 0; k < images.size(); ++k) {
    const Frame f = k == 0 ? a.start(images[k], kWindow) : a.track(images[k]);
    estimated += f.estimated;
    first.push_back(f.window);
  }
  EXPECT_GE(estimated, static_cast<int>(images.size()) - 2);
  expectSameWindows(trackAll(b, images), first);
}

// A grid finer than a pixel seeds as one of a pixel does, however fine.
TEST(Tracker, SeedsNoFinerThanAPixel) {
  const auto frames = sequence(4);
  std::vector<Image> images;
  for (const auto& f : frames) images.push_back(view(f));
  Options pixel = seeded(), finer = seeded();
  pixel.spacing = 1;
  finer.spacing = 1e-300;
  Tracker a(pixel), b(finer);
  expectSameWindows(trackAll(b, images), trackAll(a, images));
  EXPECT_EQ(a.points().size(), b.points().size());
}

// maxPoints caps the points followed in every frame, seeding included, on a scene with several
// times as many candidates; the points kept spread over the window (not the first cells seeded,
// which fill its left side first) and still follow the motion.
TEST(Tracker, FollowsNoMoreThanMaxPoints) {
  const auto frames = sequence(12);
  Options fine = seeded();
  fine.spacing = 2.5;
  Tracker all(fine);
  const int candidates = all.start(view(frames[0]), kWindow).points;
  for (const int cap : {20, 45}) {
    ASSERT_GT(candidates, 3 * cap);
    Options o = fine;
    o.maxPoints = cap;
    Tracker t(o);
    Frame f = t.start(view(frames[0]), kWindow);
    EXPECT_EQ(f.points, cap) << "the room left unused";
    double lo = kCols, hi = 0;
    for (const Point& p : t.points()) {
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
    }
    EXPECT_GT(hi - lo, 0.7 * (kWindow[1].x - kWindow[0].x)) << "cap " << cap;
    for (size_t k = 1; k < frames.size(); ++k) {
      f = t.track(view(frames[k]));
      EXPECT_LE(f.points, cap) << "frame " << k + 1;
      EXPECT_LE(t.points().size(), static_cast<size_t>(cap)) << "frame " << k + 1;
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(f.window[c].x, kWindow[c].x + kStep[0] * k, 0.5) << "frame " << k + 1;
        EXPECT_NEAR(f.window[c].y, kWindow[c].y + kStep[1] * k, 0.5) << "frame " << k + 1;
      }
    }
  }
}

// The scene slides out of the frame and the window with it: every frame is tracked, whatever is
// left to see (under the sanitizers this also checks every box and index at the frame's edge),
// until the window's centre leaves the frame: from then on it is lost and held where it was,
// inside the frame.
TEST(Tracker, GoesOnWhenTheWindowLeavesTheFrameThenHoldsIt) {
  const Scene scene;
  Tracker t(seeded());
  Frame f = t.start(view(scene.frame(0, 0)), kWindow);
  double rightmost = 0;
  Window held{};
  int lost = 0;
  for (int k = 1; k <= 60; ++k) {
    f = t.track(view(scene.frame(2.5 * k, 0.5 * k)));
    EXPECT_GE(f.points, 0);
    for (const Point& p : f.window) rightmost = std::max(rightmost, p.x);
    double cx = 0, cy = 0;
    for (const Point& p : f.window) cx += p.x / 4, cy += p.y / 4;
    EXPECT_TRUE(cx >= 0 && cx <= kCols - 1 && cy >= 0 && cy <= kRows - 1) << "frame " << k;
    if (lost > 0) {
      EXPECT_EQ(f.status, tracker::Status::lost) << "frame " << k;
      expectSameWindows({f.window}, {held});
    }
    if (f.status == tracker::Status::lost && lost++ == 0) held = f.window;
  }
  EXPECT_GT(rightmost, kCols + 10);  // it did leave
  EXPECT_GT(lost, 10);
}

// The view cuts away to other content for 8 frames, then comes back: while the target is away no
// frame is reported tracked, the window stays in the frame and, once the target counts as gone,
// where it was last not lost; the target is found again within 5 frames of its return.
TEST(Tracker, FindsTheTargetAgainAfterACutAway) {
  const Scene scene, other(11);
  const auto at = [&](int k) { return scene.frame(kStep[0] * k, kStep[1] * k); };
  Tracker t(seeded());
  t.start(view(at(0)), kWindow);
  Window lastNotLost = kWindow;
  int lostInARow = 0, back = -1;
  for (int k = 1; k < 28; ++k) {
    const bool away = k >= 8 && k < 16;
    const std::vector<std::uint8_t> image = away ? other.frame(k, 0) : at(k);
    const Frame f = t.track(view(image));
    EXPECT_GE(f.confidence, 0);
    EXPECT_LE(f.confidence, 1);
    double cx = 0, cy = 0;
    for (const Point& p : f.window) cx += p.x / 4, cy += p.y / 4;
    if (away) {
      EXPECT_NE(f.status, tracker::Status::tracked) << "frame " << k;
      EXPECT_TRUE(cx >= 0 && cx <= kCols - 1 && cy >= 0 && cy <= kRows - 1) << "frame " << k;
    }
    lostInARow = f.status == tracker::Status::lost ? lostInARow + 1 : 0;
    if (lostInARow >= 5) expectSameWindows({f.window}, {lastNotLost});
    if (f.status != tracker::Status::lost) lastNotLost = f.window;
    if (k >= 16 && back < 0 && f.status == tracker::Status::tracked) back = k;
    if (back >= 0) {
      EXPECT_EQ(f.status, tracker::Status::tracked) << "frame " << k;
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(f.window[c].x, kWindow[c].x + kStep[0] * k, 1) << "frame " << k;
        EXPECT_NEAR(f.window[c].y, kWindow[c].y + kStep[1] * k, 1) << "frame " << k;
      }
    }
  }
  EXPECT_GE(back, 16);
  EXPECT_LT(back, 21);
}

// message is a part of the expected text, not the whole. The image's data belongs to the test and
// must outlive the case.
struct BadStart {
  const char* name;
  Image image;
  Window window;
  const char* message;
};

TEST(Tracker, RefusesABadStartAndStaysUnstarted) {
  const auto frames = sequence(1);
  const std::vector<double> withNan = [] {
    std::vector<double> v(kRows * kCols, 0.5);
    v[7 * kCols + 3] = std::numeric_limits<double>::quiet_NaN();
    return v;
  }();
  const Image good = view(frames[0]);
  const std::vector<std::uint8_t> flat(kRows * kCols, 128);
  // A dark frame: a grey level of 0 or 1 at random, its gradient the noise's alone.
  const std::vector<std::uint8_t> noise = [] {
    std::vector<std::uint8_t> v(kRows * kCols);
    std::uint32_t r = 1;
    for (auto& p : v) p = (r = r * 1664525u + 1013904223u) >> 31;
    return v;
  }();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const BadStart cases[] = {
      {"no data", tracker::greyU8(nullptr, kRows, kCols), kWindow, "the image has no data"},
      {"one row", tracker::greyU8(frames[0].data(), 1, kCols), kWindow,
       "the image must be at least 2x2 pixels (it is 160x1)"},
      {"empty", tracker::greyU8(frames[0].data(), 0, 0), kWindow, "at least 2x2"},
      {"short stride", tracker::greyU8(frames[0].data(), kRows, kCols, kCols - 1), kWindow,
       "the image's row stride (159 bytes) is shorter than a row (160 bytes)"},
      {"short column step", stepped(tracker::greyU8(frames[0].data(), kRows, kCols, 1), kRows - 1),
       kWindow, "the image's column step (119 bytes) is shorter than a column (120 bytes)"},
      {"overlapping pixels", stepped(tracker::greyF64(withNan.data(), kRows, kCols), 4), kWindow,
       "the image's column step (4 bytes) is shorter than a pixel (8 bytes)"},
      {"pixel not a number", tracker::greyF64(withNan.data(), kRows, kCols), kWindow,
       "the image holds a value that is not finite at row 7, column 3"},
      {"corner outside",
       good,
       {Point{40, 30}, {160, 30}, {119, 89}, {40, 89}},
       "the window corner (160, 30) lies outside the 160x120 image"},
      {"corner not a number",
       good,
       {Point{40, 30}, {nan, 30}, {119, 89}, {40, 89}},
       "the window [(40, 30), (nan, 30), (119, 89), (40, 89)] has a corner that is not finite"},
      {"corner infinite",
       good,
       {Point{40, 30}, {119, 30}, {119, -std::numeric_limits<double>::infinity()}, {40, 89}},
       "has a corner that is not finite"},
      {"no area",
       good,
       {Point{40, 30}, {80, 30}, {119, 30}, {60, 30}},
       "the window [(40, 30), (80, 30), (119, 30), (60, 30)] has no area"},
      {"crossing itself",
       good,
       {Point{40, 30}, {119, 89}, {119, 30}, {40, 60}},
       "the window [(40, 30), (119, 89), (119, 30), (40, 60)] crosses itself"},
      {"flat frame", tracker::greyU8(flat.data(), kRows, kCols), kWindow,
       "the window has too little texture to track: 0 edge points, at least 20 needed"},
      {"black frame, noise only", tracker::greyU8(noise.data(), kRows, kCols), kWindow,
       "the window has too little texture to track"},
  };
  for (const BadStart& c : cases) {
    Tracker t;
    try {
      t.start(c.image, c.window);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.name;
    }
    EXPECT_FALSE(t.started()) << c.name;
  }
  Tracker t;
  EXPECT_THROW(t.track(good), std::logic_error);
}

// A refused frame leaves the tracker as it was: it goes on exactly as one that never saw it.
TEST(Tracker, RefusesABadFrameAndGoesOnAsBefore) {
  const auto frames = sequence(5);
  const Scene scene;
  const std::vector<std::uint8_t> smaller(60 * 80, 100);
  std::vector<double> withInf(kRows * kCols, 0.5);
  withInf[5] = std::numeric_limits<double>::infinity();
  Tracker a(seeded()), b(seeded());
  a.start(view(frames[0]), kWindow);
  b.start(view(frames[0]), kWindow);
  a.track(view(frames[1]));
  b.track(view(frames[1]));
  try {
    a.track(tracker::greyU8(smaller.data(), 60, 80));
    ADD_FAILURE() << "a smaller frame was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "the frame is 80x60 pixels, the first was 160x120");
  }
  EXPECT_THROW(a.track(tracker::greyF64(withInf.data(), kRows, kCols)), std::invalid_argument);
  for (size_t k = 2; k < frames.size(); ++k) {
    const Frame fa = a.track(view(frames[k])), fb = b.track(view(frames[k]));
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(fa.window[c].x, fb.window[c].x);
      EXPECT_EQ(fa.window[c].y, fb.window[c].y);
    }
    EXPECT_EQ(fa.points, fb.points);
  }
}

TEST(Tracker, RefusesBadOptions) {
  struct Case {
    // Lambdas without captures convert to this pointer type. Each changes one field of fresh
    // default options, so the refusal can be traced to that field.
    void (*set)(Options&);
    const char* message;
  };
  // The limits are tested too: conf = 1 is refused because its range is open, and a prefLen of 1e7
  // is positive and finite but above the cap of 333333.
  const Case cases[] = {
      {[](Options& o) { o.prefLen = 0; }, "prefLen must be positive and finite (it is 0)"},
      {[](Options& o) { o.prefLen = 1e7; }, "prefLen must be at most 333333"},
      {[](Options& o) { o.thr = -1; }, "thr must be finite and not negative (it is -1)"},
      {[](Options& o) { o.conf = 1; }, "conf must lie strictly between 0 and 1 (it is 1)"},
      {[](Options& o) { o.spacing = std::numeric_limits<double>::infinity(); },
       "spacing must be positive and finite (it is inf)"},
      {[](Options& o) { o.minMag = std::nan(""); }, "minMag must be finite"},
      {[](Options& o) { o.maxPoints = -1; }, "maxPoints must not be negative (it is -1)"},
      {[](Options& o) { o.evidScale = 0; }, "evidScale must be positive and finite (it is 0)"},
      {[](Options& o) { o.confirm = 1.5; }, "confirm must lie between 0 and 1 (it is 1.5)"},
  };
  for (const Case& c : cases) {
    Options o;
    c.set(o);
    try {
      // The constructor itself must throw; no frame is needed to find a bad option.
      Tracker t(o);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
    }
  }
}

}  // namespace
