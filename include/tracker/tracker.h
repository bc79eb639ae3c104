// tracker::Tracker follows a window through a sequence of frames by its edges and their straight
// lines: the tracking loop of examples/trackSequence.m over the library, without Octave.
//
// Conventions, for everything in this header:
// - Images are grey, rows x cols, row-major as in C, OpenCV and NumPy: pixel (row r, column c) is
//   at byte offset r * stride + c * (size of a pixel) from data. stride is in bytes and at least a
//   row's size; 0 means rows packed one after the other. Pixels are 8-bit (0 to 255) or double
//   (0 to 1; a double frame whose largest value is above 1 is taken on the 8-bit scale, as the
//   Octave loop takes it). The tracker copies what it keeps: the caller's buffer is free again as
//   soon as a call returns.
// - Coordinates are 0-based pixel coordinates, x the column and y the row, pixel centres at whole
//   numbers (OpenCV's convention). trackSequence's 1-based (x, y) is this plus 1 on both axes.
// - A map is a 3x3 affine matrix, row-major, on these 0-based coordinates: p' = M p.
// - Bad input (an empty image, a window outside the image or of no area, a frame of another size
//   than the first, bad options) throws std::invalid_argument with a message saying what was wrong,
//   and leaves the tracker as it was before the call.
// - A Tracker is not shared between threads without a lock; separate trackers may run on separate
//   threads (with a seed each run repeats exactly; without one the estimator draws from the C
//   library's process-wide rand(), and the threads' runs take turns at it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tracker {

namespace detail {
struct State;  // what the loop keeps between frames
}

struct Point {
  double x = 0;  // column
  double y = 0;  // row
};

// The four corners of a window, in order round a convex quadrilateral (either way round).
using Window = std::array<Point, 4>;

// A 3x3 matrix, row-major.
using Map = std::array<double, 9>;

enum class PixelType { U8, F64 };

// A view of a grey image the caller owns.
struct Image {
  const void* data = nullptr;
  int rows = 0;
  int cols = 0;
  std::size_t stride = 0;  // bytes from one row to the next; 0: packed rows
  PixelType type = PixelType::U8;
};

inline Image greyU8(const std::uint8_t* data, int rows, int cols, std::size_t stride = 0) {
  return {data, rows, cols, stride, PixelType::U8};
}
inline Image greyF64(const double* data, int rows, int cols, std::size_t stride = 0) {
  return {data, rows, cols, stride, PixelType::F64};
}

// The options of trackSequence, with the same meanings and defaults (its name-value options
// 'prefLen', 'thr', ... are these members), and the estimator's seed.
struct Options {
  double prefLen = 2;       // preferred length of the edge searches in px
  double thr = 2;           // inlier distance of the line correspondences
  double conf = 0.99;       // confidence of the adaptive sample count, in (0, 1)
  double spacing = 5;       // seeding grid in px: at most one new point per cell
  double minMag = 0.005;    // weakest gradient magnitude that is seeded, grey levels in [0, 1];
                            // raised to three times the noise around the window
  int maxPoints = 600;      // points kept at most, those closest to their key lines first
  double evidScale = 0.15;  // magnitude at which the evidence saturates
  bool polish = true;       // fit each map to the key frame's lines of the points
  double confirm = 0.5;     // share of the points that must confirm the last motion repeated;
                            // below it the robust estimate between the frames runs, and new
                            // points are seeded only in frames where this share agrees
  double refollow = 0.3;    // share of the predictions the fitted map must move for the points
                            // to be searched for once more around where it puts them
  double still = 40;        // how clearly (squared, in units of the points' noise) the points
                            // must show a move for the map to move; 0 lets it follow any
  double jump = 2;          // shift in px between the last motion and the frames' phase
                            // correlation above which the latter starts the searches, where
                            // the step is estimated
  double blur = 0.75;       // a frame whose gradient, for its contrast, is weaker than this share
                            // of that of the frame the points come from (or along one direction
                            // weaker than 0.8 of this share of it there) counts as blurred: it
                            // gets its window, and the next frame follows the points from the
                            // frame before
  bool dense = true;  // refine every map that moves on the window's grey levels against those of
                      // the first frame: more exact where the edges are blurred or few
  // Seed of the estimator: frame k (1-based) draws from a generator of its own seeded with
  // seed + k (modulo 2^32), as trackSequence's 'seed' does, so runs repeat exactly on every
  // platform. Without it the estimator draws from the C library's process-wide rand().
  std::optional<std::uint32_t> seed;
};

// What a frame gave.
struct Frame {
  Window window;     // the window in this frame
  Map motion;        // the map from the previous frame to this one (the identity at the start)
  int points = 0;    // edge points followed into the frame (seeded, at the start)
  int inliers = 0;   // of them, those that agree with the frame's map
  double score = 0;  // evidence score of the robust estimate (0 when it did not run)
  bool estimated = false;  // the robust estimate between the frames ran (false at the start)
  double ms = 0;           // time spent on the call, milliseconds
};

class Tracker {
 public:
  // Throws std::invalid_argument for an option outside its range.
  explicit Tracker(const Options& options = Options());
  ~Tracker();
  Tracker(Tracker&&) noexcept;
  Tracker& operator=(Tracker&&) noexcept;
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Starts (or restarts) on the first frame with the window in it; every corner must lie in the
  // image and the window must have an area.
  Frame start(const Image& image, const Window& window);
  // Follows the window into the next frame, of the first frame's size. Throws std::logic_error
  // before start.
  Frame track(const Image& image);

  bool started() const;
  const Options& options() const;
  // The window in the last frame.
  Window window() const;
  // The edge points held for the next frame (their pixels in the last frame).
  std::vector<Point> points() const;

 private:
  Options options_;
  std::unique_ptr<detail::State> state_;
};

}  // namespace tracker
