// windowTracker through our host layer: the tracker's own windows on the host's column-major,
// 1-based terms, and errors that leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gateway_test.h"
#include "option_cases.h"
#include "tracker/tracker.h"
#include "tracker_scene.h"

namespace {

using host::Array;
using testscene::kCols;
using testscene::kRows;
using testscene::kWindow;

// One module object serves every test here, and it has to, because a tracker opened by 'start' in
// one call is found again by its id in later calls.
const host::Module& module() {
  static host::Module m("windowTracker");
  return m;
}

// The host's images are column-major.
Array hostFrame(const std::vector<std::uint8_t>& rowMajor) {
  // Transposes while copying: the value for row 1, column 2 is read at 1 * kCols + 2 and written
  // at 1 + 2 * kRows.
  Array a = host::numeric(mxUINT8_CLASS, {kRows, kCols});
  auto* v = static_cast<std::uint8_t*>(mxGetData(a.get()));
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) v[r + c * kRows] = rowMajor[r * kCols + c];
  return a;
}

// The same layout as hostFrame, with bytes scaled to 0..1, so 255 becomes 1.0 and 51 becomes 0.2.
// The tests expect the very same windows from both forms.
Array hostDoubleFrame(const std::vector<std::uint8_t>& rowMajor) {
  Array a = host::matrix(kRows, kCols);
  double* v = mxGetPr(a.get());
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) v[r + c * kRows] = rowMajor[r * kCols + c] / 255.0;
  return a;
}

// Gives a 2x4 matrix with one corner per column, x above y. The added 1 moves the tracker's
// 0-based positions to the host's 1-based ones, so a corner at (40, 30) becomes (41, 31).
Array hostWindow(const tracker::Window& w) {
  std::vector<double> v;
  for (const tracker::Point& p : w) v.insert(v.end(), {p.x + 1, p.y + 1});
  return host::matrix(2, 4, v);
}

// A struct of one field.
Array structWith(const char* name, Array value) {
  // The pair is built in place and moved on, because a braced initializer list would copy the
  // value.
  std::vector<std::pair<std::string, Array>> f;
  f.emplace_back(name, std::move(value));
  return host::structOf(std::move(f));
}

// Reads the first value of a field. A missing field gives -1, which can't match a count or a 0/1
// flag, so the comparison fails instead of reading through null.
double field(const mxArray* s, const char* name) {
  const mxArray* f = mxGetField(s, 0, name);
  return f ? host::values(f)[0] : -1;
}

// Runs the same sequence through the module and through a tracker used directly, both with seed 4,
// and expects equal results without tolerance. It does so once with byte frames and once with
// doubles, while the direct tracker gets bytes both times.
TEST(WindowTrackerGateway, GivesTheTrackersWindowsInOneBasedCorners) {
  const auto frames = testscene::sequence(8);
  tracker::Options o;
  o.seed = 4;

  const Array start = host::text("start"), track = host::text("track"), stop = host::text("stop");
  const Array win = hostWindow(kWindow);
  const Array opts = structWith("seed", host::scalar(4));
  for (bool asDoubles : {false, true}) {
    const Array first = asDoubles ? hostDoubleFrame(frames[0]) : hostFrame(frames[0]);
    host::Result r = module().call({start.get(), first.get(), win.get(), opts.get()}, 2);
    ASSERT_FALSE(r.failed) << r.error;
    // The id is moved out because r is overwritten by each later call, and both 'track' and 'stop'
    // need it.
    const Array id = std::move(r.outputs[0]);
    tracker::Tracker again(o);
    const tracker::Frame f0 = again.start(tracker::greyU8(frames[0].data(), kRows, kCols), kWindow);
    EXPECT_EQ(field(r.outputs[1].get(), "points"), f0.points);
    for (size_t k = 1; k < frames.size(); ++k) {
      const tracker::Frame f = again.track(tracker::greyU8(frames[k].data(), kRows, kCols));
      const Array frame = asDoubles ? hostDoubleFrame(frames[k]) : hostFrame(frames[k]);
      r = module().call({track.get(), id.get(), frame.get()}, 2);
      ASSERT_FALSE(r.failed) << r.error;
      const std::vector<double> got = host::values(r.outputs[0].get());
      // Stops the test on a wrong size, since the loop below reads indices 0 to 7.
      ASSERT_EQ(got.size(), 8u);
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(got[2 * c], f.window[c].x + 1) << "frame " << k + 1;
        EXPECT_EQ(got[2 * c + 1], f.window[c].y + 1) << "frame " << k + 1;
      }
      // Borrowed from r, so it may be used only until the next call replaces r.
      const mxArray* s = r.outputs[1].get();
      EXPECT_EQ(field(s, "points"), f.points);
      EXPECT_EQ(field(s, "inliers"), f.inliers);
      EXPECT_EQ(field(s, "estimated"), f.estimated ? 1 : 0);
      EXPECT_EQ(field(s, "score"), f.score);
    }
    r = module().call({stop.get(), id.get()}, 0);
    EXPECT_FALSE(r.failed) << r.error;
    // After 'stop' the id must no longer work, even with a frame that was accepted before.
    r = module().call({track.get(), id.get(), first.get()}, 1);
    EXPECT_TRUE(r.failed);
  }
}

// Each case pairs a call with its full error text. They cover the choice of command, the window
// against the frame, the id and the options.
TEST(WindowTrackerGateway, RefusesBadCallsAndLeavesNothingBehind) {
  const auto frames = testscene::sequence(1);
  const Array start = host::text("start"), track = host::text("track");
  const Array frame = hostFrame(frames[0]), win = hostWindow(kWindow);
  // A command that isn't text, and one that merely begins with "start": both must give the usage
  // text, so matching a prefix is not enough.
  const Array number = host::scalar(1), longName = host::text("startagain");
  const Array badOpts = structWith("prefLen", host::text("x"));
  const Array tiny = host::numeric(mxUINT8_CLASS, {1, 1}), noId = host::scalar(-3);
  std::vector<double> corners = host::values(win.get());
  // Index 2 is the x of the second corner, as each corner takes two values. Its y stays valid,
  // hence "(nan, 31)" in the message.
  corners[2] = NAN;
  const Array nanCorner = host::matrix(2, 4, corners);
  // 200 rows by 119 columns, which the message gives as width by height, 119x200. The window's
  // second corner has x = 120, one column too far, while its first corner still fits.
  const Array wide = host::numeric(mxUINT8_CLASS, {200, 119});
  // Not taken modulo 2^32 nor rounded: only the one domain of seeds.
  const Array seedHalf = structWith("seed", host::scalar(2.5)),
              seedMinus = structWith("seed", host::scalar(-1)),
              seedBig = structWith("seed", host::scalar(4294967296.0)),
              seedNan = structWith("seed", host::scalar(NAN)),
              seedText = structWith("seed", host::text("7")),
              seedPair = structWith("seed", host::matrix(1, 2, {1, 2})),
              seedTrue = structWith("seed", host::logicals(1, 1, {true}));
  // The upper limit is 2^32 - 1, so seedBig, at 4294967296, is the first whole number above it.
  // Text, a pair and a logical value get the same message as a number out of range.
  const std::string kSeed = "seed must be a whole number from 0 to 4294967295";
  const std::string usage =
      "usage: [id, s] = windowTracker('start', frame, win, opts), "
      "[win, s] = windowTracker('track', id, frame), windowTracker('stop', id)";
  const std::vector<MessageCase> cases = {
      {{}, usage},
      {{number.get()}, usage},
      {{longName.get(), frame.get(), win.get()}, usage},
      {{start.get(), frame.get(), win.get(), badOpts.get()},
       "prefLen must be a real double scalar"},
      {{start.get(), tiny.get(), win.get()}, "win: corner 1 (41, 31) lies outside the 1x1 frame"},
      {{start.get(), frame.get(), nanCorner.get()}, "win: corner 2 (nan, 31) is not finite"},
      {{start.get(), wide.get(), win.get()},
       "win: corner 2 (120, 31) lies outside the 119x200 frame"},
      {{track.get(), noId.get(), frame.get()}, "id: no tracker -3 is open (start one first)"},
      {{track.get(), frame.get(), frame.get()}, "id must be a real double scalar"},
      {{start.get(), frame.get(), win.get(), seedHalf.get()}, kSeed},
      {{start.get(), frame.get(), win.get(), seedMinus.get()}, kSeed},
      {{start.get(), frame.get(), win.get(), seedBig.get()}, kSeed},
      {{start.get(), frame.get(), win.get(), seedNan.get()}, kSeed},
      {{start.get(), frame.get(), win.get(), seedText.get()}, kSeed},
      {{start.get(), frame.get(), win.get(), seedPair.get()}, kSeed},
      {{start.get(), frame.get(), win.get(), seedTrue.get()}, kSeed}};
  expectMessages(module(), cases, 2);
}

// 'track' names a frame's first value that is not finite in the host's order (down the columns,
// 1-based), before a size that differs from the first frame's, and the tracker goes on as if it
// had never seen such a frame.
TEST(WindowTrackerGateway, RefusesAFrameThatIsNotFiniteAndGoesOn) {
  const auto frames = testscene::sequence(3);
  const Array start = host::text("start"), track = host::text("track");
  const Array first = hostDoubleFrame(frames[0]), win = hostWindow(kWindow);
  const Array opts = structWith("seed", host::scalar(4));
  host::Result r = module().call({start.get(), first.get(), win.get(), opts.get()}, 2);
  ASSERT_FALSE(r.failed) << r.error;
  const Array id = std::move(r.outputs[0]);
  struct Bad {
    // More than one position tells the scan orders apart. In the second case (119, 2) has index
    // 119 + 2 * 120 = 359 and (0, 3) has 360, so going down the columns meets (120, 3) first,
    // while going along the rows would report (1, 4).
    std::vector<std::pair<int, int>> at;  // 0-based (row, col), given the value in turn
    bool narrow;                          // a column fewer than the first frame
    const char* message;
  };
  const Bad cases[] = {
      {{{5, 7}}, false, "frame holds a value that is not finite at (6, 8)"},
      {{{kRows - 1, 2}, {0, 3}}, false, "frame holds a value that is not finite at (120, 3)"},
      {{{0, 0}, {kRows - 1, kCols - 1}}, false, "frame holds a value that is not finite at (1, 1)"},
      {{{kRows - 1, kCols - 2}}, true, "frame holds a value that is not finite at (120, 159)"},
  };
  const double values[] = {NAN, INFINITY, -INFINITY};
  for (const Bad& c : cases) {
    const int cols = c.narrow ? kCols - 1 : kCols;
    std::vector<double> v = host::values(hostDoubleFrame(frames[1]).get());
    // In column-major order the last column is the tail of the data, so cutting the vector to 120
    // * 159 values removes just that column.
    v.resize(size_t{kRows} * cols);
    // The values start afresh in each case: the first position gets NaN and the second, if there
    // is one, infinity.
    for (size_t k = 0; k < c.at.size(); ++k)
      v[c.at[k].first + size_t{kRows} * c.at[k].second] = values[k % 3];
    const Array bad = host::matrix(kRows, cols, v);
    r = module().call({track.get(), id.get(), bad.get()}, 2);
    EXPECT_TRUE(r.failed && !r.escaped);
    EXPECT_EQ(r.error, c.message);
  }
  tracker::Options o;
  o.seed = 4;
  // This tracker sees only the good frames. If a refused frame had changed any state that matters
  // to tracking, the module's windows would drift from these.
  tracker::Tracker again(o);
  again.start(tracker::greyU8(frames[0].data(), kRows, kCols), kWindow);
  for (size_t k = 1; k < frames.size(); ++k) {
    const tracker::Frame f = again.track(tracker::greyU8(frames[k].data(), kRows, kCols));
    const Array frame = hostDoubleFrame(frames[k]);
    r = module().call({track.get(), id.get(), frame.get()}, 2);
    ASSERT_FALSE(r.failed) << r.error;
    const std::vector<double> got = host::values(r.outputs[0].get());
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(got[2 * c], f.window[c].x + 1) << "frame " << k + 1;
      EXPECT_EQ(got[2 * c + 1], f.window[c].y + 1) << "frame " << k + 1;
    }
  }
  // Closes the tracker, as the module object outlives this test. The temporary text lives until
  // the end of the full expression, so its pointer holds for the whole call.
  module().call({host::text("stop").get(), id.get()}, 0);
}

TEST(WindowTrackerGateway, TakesEveryOptionOfTheTableInItsRangeOnly) {
  // A flat frame, with nothing to seed (a spacing near 0 would make a seeding grid too large to
  // hold): only the options' passage is tested, each taken value reaching the texture check.
  const Array start = host::text("start"), stop = host::text("stop");
  const Array frame = host::matrix(12, 12, std::vector<double>(144, 0.5));
  // Corners at 3 and 10 lie well within the 12x12 frame, so the window itself gives no cause for
  // an error.
  const Array win = host::matrix(2, 4, {3, 3, 10, 3, 10, 10, 3, 10});
  // Runs over the table itself, so an added entry is tested too, with the values that valuesOf
  // gives for it.
  for (const tracker::OptionEntry& entry : tracker::kOptions) {
    const optioncases::Values values = optioncases::valuesOf(entry);
    for (const double v : values.outside) {
      const Array opts = structWith(entry.name, host::scalar(v));
      const host::Result r = module().call({start.get(), frame.get(), win.get(), opts.get()}, 2);
      EXPECT_TRUE(r.failed && !r.escaped) << entry.name << " = " << v;
      // With a start position of 0, rfind can match only at the beginning, which makes this a test
      // for a prefix. The rest of the message depends on the option's range and is left open.
      EXPECT_EQ(r.error.rfind(std::string(entry.name) + " must ", 0), 0u) << r.error;
    }
    for (const std::string& name : values.outsideNames) {
      const Array opts = structWith(entry.name, host::text(name));
      const host::Result r = module().call({start.get(), frame.get(), win.get(), opts.get()}, 2);
      EXPECT_TRUE(r.failed && !r.escaped) << entry.name << " = " << name;
      // The text names model outright, so only that entry may supply outsideNames; for the others
      // the loop must be empty.
      EXPECT_EQ(r.error,
                "model must be one of similarity, affine, homography (it is \"" + name + "\")");
    }
    // Keeps the structs alive for the loop below, with numbers and names in one list because both
    // must end in the same way.
    std::vector<Array> taken;
    for (const double v : values.inside) taken.push_back(structWith(entry.name, host::scalar(v)));
    for (const std::string& name : values.insideNames)
      taken.push_back(structWith(entry.name, host::text(name)));
    for (const Array& opts : taken) {
      const host::Result r = module().call({start.get(), frame.get(), win.get(), opts.get()}, 2);
      EXPECT_TRUE(r.failed && !r.escaped) << entry.name;
      // An accepted value also ends in an error, but in the one about texture. Reaching it shows
      // that the options were taken, as a refused one gives its own message instead.
      EXPECT_EQ(r.error.rfind("the window has too little texture to track", 0), 0u)
          << entry.name << ": " << r.error;
    }
  }
}

}  // namespace
