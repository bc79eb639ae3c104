// tracker::Tracker follows a window through a sequence of frames by its edges and their straight
// lines: the tracking loop of octave/trackSequence.m over the library, without Octave.
//
// Conventions, for everything in this header:
// - Images are grey, rows x cols, views of the caller's pixels read in place: pixel (row r,
//   column c) is at byte offset r * stride + c * step from data. Both are in bytes; step 0 means
//   the size of a pixel and stride 0 rows packed one after the other (row-major as in C, OpenCV
//   and NumPy); a column-major frame (Octave's, MATLAB's) has stride the size of a pixel and step
//   rows times that. The pixels must not overlap: with step below stride a row's cols pixels fit
//   in a stride, otherwise a column's rows pixels fit in a step. Pixels are 8-bit (0 to 255) or
//   double (0 to 1; a double frame whose largest value is above 1 is taken on the 8-bit scale, as
//   the Octave loop takes it). The tracker reads a frame near the window only (the whole of it
//   while the target is lost, and a double frame's values, for its scale) and copies what it
//   keeps: the caller's buffer is free again as soon as a call returns.
// - Coordinates are 0-based pixel coordinates, x the column and y the row, pixel centres at whole
//   numbers (OpenCV's convention). trackSequence's 1-based (x, y) is this plus 1 on both axes.
// - A map is a 3x3 matrix, row-major, on these 0-based coordinates: a homography, taking
//   [x, y, 1] to a multiple of [x', y', 1] (divide by the third coordinate). Its last row is 0 0 1
//   (an affine map) unless Options::model is Model::homography, where its last entry is 1. The
//   window in a frame is the quadrilateral the map gives.
// - Bad input (an empty image, a window with a corner not finite or outside the image, of no area
//   or crossing itself, a first window with too little texture to track, a frame of another size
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
#include <vector>

#include "tracker/options.h"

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
  std::size_t step = 0;  // bytes from one column to the next; 0: the size of a pixel
};

inline Image greyU8(const std::uint8_t* data, int rows, int cols, std::size_t stride = 0) {
  return {data, rows, cols, stride, PixelType::U8};
}
inline Image greyF64(const double* data, int rows, int cols, std::size_t stride = 0) {
  return {data, rows, cols, stride, PixelType::F64};
}

// How far a frame's window can be trusted: tracked (on the target), uncertain (perhaps a few
// pixels off, or the evidence disagrees), lost (not on the target).
enum class Status { tracked, uncertain, lost };
// "tracked", "uncertain" or "lost".
const char* name(Status status);

// What a frame gave.
struct Frame {
  Window window;  // the window in this frame
  // The map from the previous frame to this one (the identity at the start and in a frame the
  // search for a lost target ran in). It carries the last window onto this one where the loop
  // followed the target; a window held because the target is gone, or found by the search, does
  // not follow from it.
  Map motion;
  int points = 0;          // edge points followed into the frame (seeded, at the start)
  int inliers = 0;         // of them, those that agree with the frame's map
  double score = 0;        // evidence score of the robust estimate (0 when it did not run)
  bool estimated = false;  // the robust estimate between the frames ran (false at the start)
  double ms = 0;           // time spent on the call, milliseconds
  // How well the first frame's grey levels in the window, carried into this frame by the map,
  // match this frame's (the median over parts of the window of their correlation), in [0, 1];
  // and the status it gives. 1 and tracked at the start. Once the target counts as gone (5 frames
  // lost in a row, or a window that runs off), the window stays where it was last not lost, the
  // frames are lost with confidence 0 and searched whole for the target; the frame it is found in
  // again is uncertain.
  double confidence = 1;
  Status status = Status::tracked;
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
  // image, the window must have an area, not cross itself and show enough texture.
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
