// What the tracking loop keeps between frames, and the records its stages hand on. Inside the loop
// everything is kept as the Octave loop keeps it: planes column-major, positions 1-based, maps 3x3
// column-major.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "geometry.h"
#include "tracker/options.h"
#include "tracker/tracker.h"

namespace tracker::detail {

using Mat = std::array<double, 9>;  // column-major, as Octave and the library store it
using Win = std::array<double, 8>;  // x1, y1, ..., x4, y4, 1-based

constexpr Mat kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct FrameSize {
  int rows = 0, cols = 0;
};

// The four planes of a gradient, rows x cols, column-major, zero wherever the last gradient did
// not write (as slopeField's planes are).
struct Planes {
  std::vector<double> x, y, a, m;
  unsigned written[4] = {0, 0, 0, 0};  // limits of the last gradient; none while xMin is 0
  Gradient record() { return {x.data(), y.data(), a.data(), m.data()}; }
};

// The mean gradient magnitude over the window's box for the spread of its grey levels (all): what
// blur lowers and changes of gain do not; and the mean size of the gradient's component along x,
// the diagonal, y and the other diagonal for that spread (along): a blur along one direction
// weakens the component along it much more.
struct Sharpness {
  double all = 0;
  double along[4] = {0, 0, 0, 0};
};

// The key frame's grey levels in the window (octave/denseTemplate.m), sample by sample.
struct DenseTemplate {
  std::vector<double> X;  // x, y (1-based)
  std::vector<double> G;  // grey level (zero mean, unit spread), 1, x and y about the centre / 100
  // Derivatives in the model's parameters, `params` per sample: the similarity's a, b, tx, ty;
  // for the affine map and the homography, the entries of the warp of the coordinates about the
  // centre over the radius (the affine map's 6, then the projective 2).
  std::vector<double> J;
  std::vector<double> grad;  // the grey levels' gradient (x, y) per sample, for those models
  int params = 4;
  Mat Tc = kIdentity;  // the shift to the window's centre
  Mat Tn = kIdentity;  // the coordinates about the centre over the radius to the frame's
  double radius = 0;   // the farthest sample from it
};

// A box of a frame's pixels: columns x0 .. x1, rows y0 .. y1, 1-based inclusive.
using Box = std::array<size_t, 4>;

// The edge evidence of the robust estimate (loop/frame.h), rows x cols, column-major, zero outside
// the rectangle last written.
struct Evidence {
  std::vector<double> plane;
  unsigned written[4] = {0, 0, 0, 0};  // as Planes::written
  double* data() { return plane.data(); }
};

// A frame made ready for the loop (prepareFrame). Its planes are frame-sized and kept from frame to
// frame, but hold this frame's values only in the boxes listed: the work of a frame stays near the
// window, and grows (cover) where a stage reads farther out.
struct Prepared {
  FrameSize size;
  Image source;               // the caller's frame, while the call that gave it runs
  bool scaled = false;        // a double frame on the 8-bit scale (divided by 255 as read)
  std::vector<double> raw;    // as given, column-major
  std::vector<double> image;  // smoothed
  Planes gr;                  // its gradient near the region asked for, zero elsewhere
  std::vector<double> looks;  // the frame as the search sees it near that region
  double looksMean = 0, looksScale = 0;  // looks = (image - looksMean) * looksScale + 0.5
  bool looksSet = false;
  std::vector<Box> read, have;  // where raw holds the frame; where image and looks hold it
};

// The key frame's grey levels, and how well the refinements last taken matched them.
struct KeyGrey {
  DenseTemplate tpl;      // the key frame's grey levels in the window
  DenseTemplate flatTpl;  // the same with their smooth part taken out
  // The residuals' spread of the last refinement on grey levels taken: how well they matched.
  double spread = std::numeric_limits<double>::infinity();
  // The same for the grey levels with their smooth part taken out, not a number until measured.
  double flatSpread = std::numeric_limits<double>::quiet_NaN();
  // For the affine map and the homography: the key frame softened (soft, size, win), and the
  // template made from it under the further blurs `blurs` (their covariances xx, xy, yy in key
  // frame pixels, by cells of the window's box) for the frames that show the window smaller.
  std::vector<double> soft;
  FrameSize size;
  Win win{};
  DenseTemplate matched;
  std::vector<std::array<double, 3>> blurs;
};

// The first frame's smoothed grey levels on a grid inside the window, by cells of the window's
// box: what a frame's map is checked against (loop/status.h).
struct Appearance {
  std::vector<double> X;     // x, y (1-based) in the first frame
  std::vector<double> v;     // grey level there, and its fine detail (loop/status.cpp)
  std::vector<size_t> cell;  // the cell each sample lies in
  size_t cells = 0;
};

// Points followed into the new frame, with their lines there to a fraction of a pixel (ln),
// their places on the edge (q) and the lines they carried (pl, kl), those without a line dropped.
struct Followed {
  std::vector<double> cur, ln, q, pl, kl;
  std::vector<char> ok;  // over the columns of the correspondences followed: kept
  size_t size() const { return cur.size() / 2; }
};

// Scratch kept between frames so that a frame allocates little.
struct Scratch {
  std::vector<unsigned char> mark;
  std::vector<double> values, soft, flat;
  std::vector<unsigned> corresp, pixels;
};

struct Features;  // the first frame's features to find the target again by (loop/reacquire.h)

struct State {
  int rows = 0, cols = 0;
  long frame = 0;                // 1-based index of the last frame
  Prepared next;                 // the new frame
  std::vector<double> imageOld;  // the last frame smoothed
  Planes gr, keyGr;              // gradients of the frame the points are followed from and the key
  std::vector<double> looksOld;  // the frame the points are followed from as the search sees it
  KeyGrey grey;                  // the key frame's grey levels
  // Every point carries its line in the last frame (pl) and the same edge's line in the key
  // frame (kl).
  std::vector<double> pts, pl, kl;
  size_t held = 0;            // points held after the last seeding
  Win keyWin{};               // the window in the key frame (the first)
  Mat toKey = kIdentity;      // the points' frame to the key frame
  Mat lastToKey = kIdentity;  // the last frame returned to the key frame
  Mat step = kIdentity;       // the last motion between two frames
  int gap = 0;                // blurred frames since the frame the points are followed from
  Sharpness sharp;            // the sharpness of that frame
  Win win{};                  // the window in that frame
  Evidence evid;              // the edge evidence of the robust estimate, kept for its buffer
  // The first frame's grey levels and features in the window, what the frames are checked
  // against and the target searched for by; the window last reported not lost, and the frames
  // reported lost in a row since.
  Appearance first;
  std::shared_ptr<const Features> features;
  Win lastGood{};
  Win lastFollowed{};  // the window last not lost or supported by the loop's own evidence
  int lostRun = 0;
  Scratch scratch;

  FrameSize size() const { return {rows, cols}; }
};

}  // namespace tracker::detail
