// windowTracker: the compiled tracking loop (tracker::Tracker) for Octave and MATLAB, one frame a
// call. Trackers live between calls in this module, found by the id 'start' hands out.
//   [id, s] = windowTracker('start', frame, win, opts)
//   [win, s] = windowTracker('track', id, frame)
//   windowTracker('stop', id)
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "args.h"
#include "mex.h"
#include "tracker/tracker.h"

namespace {

// Runs a tracker across separate calls from the host by keeping it in a static map under a numeric
// id. A start call converts options, frame and window, runs the first frame and stores the
// tracker; a track call finds it again, feeds it one frame and returns the moved window; a stop
// call erases it. On the way in, frames are reordered from columns to rows and corners shifted to
// 0-based, and windows are shifted back on the way out. Results pass through a local pair of slots
// before reaching the host.
const char kUsage[] =
    "usage: [id, s] = windowTracker('start', frame, win, opts), "
    "[win, s] = windowTracker('track', id, frame), windowTracker('stop', id)";

// Enough for any sensible use; a bound keeps a caller who never stops from filling the memory.
const size_t kMostOpen = 1000;

// The map is built on first use and lasts as long as the module stays loaded. It owns the
// trackers, so erasing an entry destroys its tracker. Keys are doubles because the host passes ids
// as doubles; the ids are small whole numbers, which compare exactly.
std::map<double, std::unique_ptr<tracker::Tracker>>& openTrackers() {
  static std::map<double, std::unique_ptr<tracker::Tracker>> trackers;
  return trackers;
}

// The reference stays valid while other trackers are added or removed, and ends when this id is
// stopped.
tracker::Tracker& trackerOf(const mxArray* a) {
  const double id = realScalar(a, "id");
  const auto it = openTrackers().find(id);
  if (it == openTrackers().end()) refuse("id: no tracker %g is open (start one first)", id);
  return *it->second;
}

// A grey frame as the tracker reads it: the host's column-major pixels in place.
struct RowsFrame {
  // Its data pointer refers to whichever vector above was filled, so the RowsFrame must outlive
  // any use of the image. A copy of the struct would still point into the original's buffer.
  tracker::Image image;
};

void loadFrame(const mxArray* a, RowsFrame& f) {
  if (mxIsComplex(a) || mxIsSparse(a) || !(mxIsDouble(a) || mxIsUint8(a)))
    refuse("frame must be a real double or uint8 image (it is %s%s%s)",
           mxIsComplex(a) ? "complex " : "", mxIsSparse(a) ? "sparse " : "", mxGetClassName(a));
  if (mxGetNumberOfDimensions(a) != 2)
    refuse("frame must be grey, rows x cols (convert colour frames first, e.g. with toGrey)");
  const size_t rows = mxGetM(a), cols = mxGetN(a);
  if (rows > INT32_MAX || cols > INT32_MAX) refuse("frame is too large");
  f.image.rows = static_cast<int>(rows);
  f.image.cols = static_cast<int>(cols);
  const size_t pixel = mxIsUint8(a) ? sizeof(uint8_t) : sizeof(double);
  f.image.stride = pixel;
  f.image.step = rows * pixel;
  f.image.data = mxGetData(a);
  f.image.type = mxIsUint8(a) ? tracker::PixelType::U8 : tracker::PixelType::F64;
}

// A frame loadFrame took: the first value that is not finite, in the host's order, refused.
void requireFinite(const mxArray* a) {
  if (mxIsUint8(a)) return;
  const size_t rows = mxGetM(a), cols = mxGetN(a);
  const double* v = mxGetPr(a);
  for (size_t c = 0; c < cols; ++c)
    for (size_t r = 0; r < rows; ++r)
      if (!std::isfinite(v[r + c * rows]))
        refuse("frame holds a value that is not finite at (%zu, %zu)", r + 1, c + 1);
}

// 1-based corners (x; y) in the host, 0-based in the tracker.
tracker::Window loadWindow(const mxArray* a, const tracker::Image& frame) {
  const double* v = realDoublesExactly(a, "win", 8);
  if (mxGetM(a) != 2) refuse("win must be 2x4: the corners (x; y) in order round the window");
  tracker::Window w;
  for (int k = 0; k < 4; ++k) {
    const double x = v[2 * k], y = v[2 * k + 1];
    if (!std::isfinite(x) || !std::isfinite(y))
      refuse("win: corner %d (%g, %g) is not finite", k + 1, x, y);
    if (!(x >= 1 && x <= frame.cols && y >= 1 && y <= frame.rows))
      refuse("win: corner %d (%g, %g) lies outside the %dx%d frame", k + 1, x, y, frame.cols,
             frame.rows);
    w[k] = {x - 1, y - 1};
  }
  return w;
}

// Undoes the shift of loadWindow. Corners are not clipped, so they come out as the tracker left
// them, even beyond the frame.
mxArray* windowOut(const tracker::Window& w) {
  mxArray* out = mxCreateDoubleMatrix(2, 4, mxREAL);
  double* v = mxGetPr(out);
  for (int k = 0; k < 4; ++k) {
    v[2 * k] = w[k].x + 1;
    v[2 * k + 1] = w[k].y + 1;
  }
  return out;
}

mxArray* statsOut(const tracker::Frame& f) {
  const char* names[] = {"points", "inliers", "estimated", "score", "status", "confidence"};
  mxArray* s = mxCreateStructMatrix(1, 1, 6, names);
  mxSetFieldByNumber(s, 0, 0, mxCreateDoubleScalar(f.points));
  mxSetFieldByNumber(s, 0, 1, mxCreateDoubleScalar(f.inliers));
  mxArray* estimated = mxCreateLogicalMatrix(1, 1);
  *mxGetLogicals(estimated) = f.estimated;
  mxSetFieldByNumber(s, 0, 2, estimated);
  mxSetFieldByNumber(s, 0, 3, mxCreateDoubleScalar(f.score));
  mxSetFieldByNumber(s, 0, 4, mxCreateString(tracker::name(f.status)));
  mxSetFieldByNumber(s, 0, 5, mxCreateDoubleScalar(f.confidence));
  return s;
}

// Both bounds are inclusive. Checking them here is what lets callers cast the returned double to
// an integer type without overflow.
double wholeOption(const mxArray* a, const char* name, double lo, double hi) {
  const double v = finiteScalar(a, name);
  if (v != std::floor(v) || v < lo || v > hi)
    refuse("%s must be a whole number from %.0f to %.0f (it is %g)", name, lo, hi, v);
  return v;
}

// A field of opts as its option's member holds it.
void read(const mxArray* v, const tracker::OptionEntry& entry, double& out) {
  out = realScalar(v, entry.name);
}
// Whole numbers from the lower limit of their range; the other limits are the tracker's to check.
void read(const mxArray* v, const tracker::OptionEntry& entry, int& out) {
  const double lo = tracker::limitsOf(entry.range).lo;
  out = static_cast<int>(wholeOption(v, entry.name, std::isfinite(lo) ? lo : INT32_MIN, INT32_MAX));
}
void read(const mxArray* v, const tracker::OptionEntry& entry, bool& out) {
  out = flagScalar(v, entry.name) != 0;
}
// A model by its name, e.g. 'homography'.
void read(const mxArray* v, const tracker::OptionEntry& entry, tracker::Model& out) {
  if (!mxIsChar(v)) refuse("%s must be text, e.g. 'homography'", entry.name);
  std::vector<char> name(mxGetNumberOfElements(v) + 1);
  mxGetString(v, name.data(), static_cast<mwSize>(name.size()));
  out = tracker::modelNamed(name.data());
}
// A seed of the one domain; [] for none.
void read(const mxArray* v, const tracker::OptionEntry& entry, std::optional<uint32_t>& out) {
  out = seedScalar(v, entry.name);
}

// trackSequence's options by name (the table's); those not given keep their defaults.
tracker::Options loadOptions(const mxArray* a) {
  tracker::Options o;
  if (mxIsEmpty(a) && !mxIsStruct(a)) return o;
  if (!mxIsStruct(a) || mxGetNumberOfElements(a) != 1)
    refuse("opts must be a struct of options (one element), e.g. struct('maxPoints', 300)");
  for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
    const char* name = mxGetFieldNameByNumber(a, f);
    const mxArray* v = mxGetFieldByNumber(a, 0, f);
    if (!v) refuse("opts.%s has no value", name);
    const tracker::OptionEntry* entry = tracker::findOption(name, tracker::Spelling::camel);
    if (!entry) refuse("opts: there is no option '%s'", name);
    std::visit([&](auto member) { read(v, *entry, o.*member); }, entry->member);
  }
  return o;
}

void start(int nrhs, const mxArray* prhs[], mxArray* plhs[]) {
  if (nrhs < 3 || nrhs > 4) refuse(kUsage);
  if (openTrackers().size() >= kMostOpen)
    refuse("%zu trackers are open: stop those no longer used with windowTracker('stop', id)",
           kMostOpen);
  const tracker::Options o = nrhs == 4 ? loadOptions(prhs[3]) : tracker::Options();
  RowsFrame f;
  loadFrame(prhs[1], f);
  requireFinite(prhs[1]);
  const tracker::Window w = loadWindow(prhs[2], f.image);
  auto t = std::make_unique<tracker::Tracker>(o);
  const tracker::Frame out = t->start(f.image, w);
  static double last = 0;
  const double id = ++last;
  openTrackers()[id] = std::move(t);
  plhs[0] = mxCreateDoubleScalar(id);
  plhs[1] = statsOut(out);
}

void track(int nrhs, const mxArray* prhs[], mxArray* plhs[]) {
  if (nrhs != 3) refuse(kUsage);
  tracker::Tracker& t = trackerOf(prhs[1]);
  RowsFrame f;
  loadFrame(prhs[2], f);
  // The tracker reads every value of a frame and refuses one that is not finite before anything
  // changes, so the frame is searched for it only then, and not read twice in every call; it is
  // named first, before what else the tracker finds wrong, as in 'start'.
  const tracker::Frame out = [&] {
    try {
      return t.track(f.image);
    } catch (const std::exception&) {
      requireFinite(prhs[2]);
      throw;
    }
  }();
  plhs[0] = windowOut(out.window);
  plhs[1] = statsOut(out);
}

void windowTracker(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // Room for seven characters and the terminator. mxGetString reports failure for longer text and
  // for anything but a string, and those get the usage text; shorter unknown words reach the last
  // branch.
  char command[8];
  if (nrhs < 1 || mxGetString(prhs[0], command, sizeof command) != 0) refuse(kUsage);
  // Outputs are made before they are handed over, so that an error leaves none behind.
  mxArray* out[2] = {nullptr, nullptr};
  if (std::strcmp(command, "start") == 0) {
    start(nrhs, prhs, out);
  } else if (std::strcmp(command, "track") == 0) {
    track(nrhs, prhs, out);
  } else if (std::strcmp(command, "stop") == 0) {
    if (nrhs != 2) refuse(kUsage);
    openTrackers().erase(realScalar(prhs[1], "id"));  // stopping a tracker twice does no harm
    // Leaves before the hand-over below, as this command fills neither slot.
    return;
  } else {
    refuse("unknown command '%s'; %s", command, kUsage);
  }
  plhs[0] = out[0];
  // The host provides a second slot only when two outputs are asked for, so otherwise the
  // statistics are destroyed here rather than written past the end of plhs.
  if (nlhs > 1) {
    plhs[1] = out[1];
  } else {
    mxDestroyArray(out[1]);
  }
}

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  runGateway([&] { windowTracker(nlhs, plhs, nrhs, prhs); });
}
