// tracker._core.Tracker: the C++ tracker over NumPy frames. Frames are viewed, not copied, when
// their rows are contiguous; the GIL is released while a frame is tracked.
#include "tracker/tracker.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "binding.h"
#include "tracker/conventions.h"

namespace py = pybind11;

namespace {

// One Python object may be used from several threads: calls on it take turns.
struct Locked {
  // Reached through step or under busy wherever its state may be changing.
  tracker::Tracker tracker;
  // The properties wait for this mutex with the GIL held, so a thread that holds it must never
  // wait for the GIL, or the two would block each other for good. step keeps to this by its order
  // of guards.
  std::mutex busy;
};

// A view of a grey frame; `keep` holds the array it views (a converted copy if needed).
tracker::Image greyView(const py::object& frame, py::array& keep) {
  if (!py::isinstance<py::array>(frame))
    throw py::type_error("a frame must be a NumPy array (rows x cols, uint8 or float)");
  keep = py::reinterpret_borrow<py::array>(frame);
  if (keep.ndim() == 3 && keep.shape(2) > 1)
    throw py::value_error("a frame must be grey (rows x cols), not " +
                          std::to_string(keep.shape(2)) +
                          " channels: convert it first with tracker.to_grey(frame), as "
                          "tracker-track and track_video do");
  // A trailing axis of one channel is dropped by indexing, which gives a view: 480x640x1 becomes
  // 480x640 without copying pixels.
  if (keep.ndim() == 3) keep = keep[py::make_tuple(py::ellipsis(), 0)];
  if (keep.ndim() != 2)
    throw py::value_error("a frame must be a 2-D array (rows x cols), not " +
                          std::to_string(keep.ndim()) + "-D");
  const char kind = keep.dtype().kind();
  const bool u8 = kind == 'u' && keep.dtype().itemsize() == 1;
  // Stricter than to_grey: uint16 frames are refused here, while floats of each size go on and
  // become doubles below.
  if (!u8 && kind != 'f')
    throw py::type_error("a frame must be uint8 or float, not " +
                         keep.dtype().attr("name").cast<std::string>());
  // float32 frames (and any other float) are read as doubles; the tracker takes rows of
  // contiguous pixels with a positive stride.
  if (!u8 && keep.dtype().itemsize() != 8) keep = py::array_t<double>::ensure(keep);
  // Read again after the conversion: a float32 frame had items of 4 bytes and now has items of 8.
  const py::ssize_t item = keep.dtype().itemsize();
  // A 480x640 uint8 frame has strides (640, 1) and is viewed; a crop to 100 of its columns keeps
  // them and is viewed too, as 640 >= 100. Taking every second column makes the pixel stride 2,
  // and flipping the rows makes the row stride negative, so those are copied.
  if (keep.strides(1) != item || keep.strides(0) < keep.shape(1) * item)
    keep = py::module_::import("numpy").attr("ascontiguousarray")(keep);
  if (keep.shape(0) > INT32_MAX || keep.shape(1) > INT32_MAX)
    throw py::value_error("the frame is too large");
  tracker::Image image;
  // The image only points into keep, so the caller must hold keep for as long as it uses the
  // image.
  image.data = keep.data();
  image.rows = static_cast<int>(keep.shape(0));
  image.cols = static_cast<int>(keep.shape(1));
  // Bytes from one row to the next. The distance between pixels in a row, step, keeps its default
  // because the pixels are contiguous by now.
  image.stride = static_cast<std::size_t>(keep.strides(0));
  image.type = u8 ? tracker::PixelType::U8 : tracker::PixelType::F64;
  return image;
}

// Four corners as a 4 x 2 array of (x, y), or a box (x, y, w, h): the w x h pixels from (x, y),
// its corners on the centres of its corner pixels, as tracker-track's --box.
tracker::Window windowOf(const py::object& value) {
  // Lists, tuples and other number types are converted to doubles in C order, which the flat
  // indexing of v below relies on. A failed conversion gives an empty handle with the Python error
  // cleared, hence the test that follows.
  const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!a) throw py::type_error("the window must be numbers: 4 x 2 corners or (x, y, w, h)");
  tracker::Window w;
  const double* v = a.data();
  // The shape alone tells the two forms apart: two dimensions of 4 x 2 are corners, one dimension
  // of 4 is a box.
  if (a.ndim() == 2 && a.shape(0) == 4 && a.shape(1) == 2) {
    for (int k = 0; k < 4; ++k) w[k] = {v[2 * k], v[2 * k + 1]};
  } else if (a.ndim() == 1 && a.shape(0) == 4) {
    try {
      // The corners lie on pixel centres, so the box (10, 20, 30, 40) runs from (10, 20) to (39,
      // 59), not to (40, 60).
      w = tracker::boxWindow(v[0], v[1], v[2], v[3]);
    } catch (const std::invalid_argument& e) {
      throw py::value_error(e.what());
    }
  } else {
    throw py::value_error("the window must be 4 x 2 corners (x, y) or a box (x, y, w, h)");
  }
  return w;
}

py::array_t<double> cornersOf(const tracker::Window& w) {
  py::array_t<double> out({4, 2});
  for (int k = 0; k < 4; ++k) {
    out.mutable_at(k, 0) = w[k].x;
    out.mutable_at(k, 1) = w[k].y;
  }
  return out;
}

// Creates Python objects, so it must run with the GIL held; step calls it after its unlocked block
// has ended.
py::tuple result(const tracker::Frame& f) {
  py::array_t<double> motion({3, 3});
  // Nine values copied in their stored order into a C-ordered array, so the third one becomes
  // motion[0, 2].
  std::copy(f.motion.begin(), f.motion.end(), motion.mutable_data());
  py::dict stats;
  stats["motion"] = motion;
  stats["points"] = f.points;
  stats["inliers"] = f.inliers;
  stats["score"] = f.score;
  stats["estimated"] = f.estimated;
  stats["ms"] = f.ms;
  stats["status"] = tracker::name(f.status);
  stats["confidence"] = f.confidence;
  return py::make_tuple(cornersOf(f.window), stats);
}

// A keyword's value as its option's member holds it; TypeError naming the keyword otherwise.
[[noreturn]] void refuseType(const std::string& keyword, const char* expected,
                             const py::handle& value) {
  // The value is shown by its repr, which keeps quotes: pref_len given as 'ten' reads "pref_len
  // must be a number, not 'ten'".
  throw py::type_error(keyword + " must be " + expected + ", not " +
                       py::str(py::repr(value)).cast<std::string>());
}
// Takes the plain number and flag options. For models and seeds overload resolution prefers the
// non-template functions below, so a new kind of option needs its own overload if a plain cast
// does not suit it.
template <class T>
void load(const py::handle& value, const std::string& keyword, T& out) {
  try {
    out = value.cast<T>();
  } catch (const py::cast_error&) {
    // Left alone, a cast_error would reach Python as RuntimeError; a wrong type for a keyword
    // should be a TypeError. The int cast fails for any Python float, so 300.0 is refused for an
    // int option.
    refuseType(keyword,
               std::is_same_v<T, bool>  ? "True or False"
               : std::is_same_v<T, int> ? "an int"
                                        : "a number",
               value);
  }
}
// A model by its name; ValueError naming the option and the choices otherwise.
void load(const py::handle& value, const std::string& keyword, tracker::Model& out) {
  // Tested before the cast because pybind11 would also convert bytes to std::string.
  if (!py::isinstance<py::str>(value)) refuseType(keyword, "a str", value);
  out = tracker::modelNamed(value.cast<std::string>());
}
// A seed from the one domain of every face, 0 ... 2^32 - 1: an int, or a whole float as Octave
// gives them (not a bool, not a str); None for none. ValueError otherwise.
void load(const py::handle& value, const std::string& keyword, std::optional<std::uint32_t>& out) {
  if (value.is_none()) {
    out.reset();
    return;
  }
  PyObject* v = value.ptr();
  // The slot is read directly to find out whether the type converts to float. A type without
  // number methods has a null table here, and str has a table but no nb_float.
  const PyNumberMethods* number = Py_TYPE(v)->tp_as_number;
  // Python's bool is a kind of int and would pass as 0 or 1, so both branches exclude it. The
  // index test also lets in NumPy's integers.
  if (!PyBool_Check(v) && PyIndex_Check(v)) {
    // PyNumber_Index returns a new reference, which is why it is stolen; null means that the
    // object's own conversion raised.
    const auto whole = py::reinterpret_steal<py::int_>(PyNumber_Index(v));
    if (!whole) throw py::error_already_set();
    // Compared as Python integers, which cannot overflow: 2**80 is simply too large, and the cast
    // runs only on a value known to fit. 4294967295 is taken, 4294967296 falls through to the
    // ValueError.
    if (!(whole < py::int_(0)) && !(whole > py::int_(4294967295ULL))) {
      out = whole.cast<std::uint32_t>();
      return;
    }
  } else if (!PyBool_Check(v) && number && number->nb_float) {
    const double d = PyFloat_AsDouble(v);
    // -1 is both the error result and a possible value, so only a pending exception means failure.
    // A real -1.0 goes on to isSeed.
    if (d == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (tracker::isSeed(d)) {
      out = static_cast<std::uint32_t>(d);
      return;
    }
  }
  // Reached by whatever did not return above: booleans, strings and numbers outside the domain.
  throw py::value_error(keyword + " " + tracker::kSeedDomain);
}

// Starts from the defaults and overwrites the members named by keywords. Names and types are
// checked here, and the seed's domain, but not the ranges of the other options.
tracker::Options optionsOf(const py::kwargs& keywords) {
  tracker::Options o;
  for (const auto& [key, value] : keywords) {
    const std::string keyword = py::str(key);
    const tracker::OptionEntry* entry = tracker::findOption(keyword, tracker::Spelling::snake);
    if (!entry)
      throw py::type_error("Tracker() got an unexpected keyword argument '" + keyword + "'");
    // entry->member holds a pointer to the option's member, and that member's type picks the load
    // overload: a Model is read by name, an optional seed through the seed rules.
    std::visit([&](auto member) { load(value, keyword, o.*member); }, entry->member);
  }
  return o;
}

// An option's value as Python shows it: a model by its name.
py::object shown(const tracker::OptionValue& value) {
  // Handled before the visit so that a model comes out as its name, in the form the constructor
  // accepts.
  if (const auto* model = std::get_if<tracker::Model>(&value))
    return py::str(tracker::nameOf(*model));
  // An optional without a value becomes None, through the conversions in pybind11/stl.h.
  return std::visit([](const auto& v) { return py::cast(v); }, value);
}

// Read from a freshly made Options, so that the docstring, the signature and the option table show
// the values a Tracker without keywords gets.
py::object defaultOf(const tracker::OptionEntry& entry) {
  return shown(tracker::valueOf(entry, tracker::Options()));
}

py::dict dictOf(const tracker::Options& o) {
  py::dict d;
  for (const tracker::OptionEntry& entry : tracker::kOptions)
    d[py::str(tracker::spelled(entry, tracker::Spelling::snake))] =
        shown(tracker::valueOf(entry, o));
  return d;
}

// The class's docstring, its options listed from the table.
std::string classDoc() {
  std::string doc =
      R"(Follows a window through a sequence of grey frames by its edges and their lines.

Tracker(**options): the options (keywords only) are those of the Octave loop trackSequence, in
snake_case (prefLen is pref_len, and so on). seed, a whole number from 0 to 4294967295 (anything
else raises ValueError), makes runs repeat exactly; without one the estimator draws from the C
library's rand(). An option outside its range raises ValueError.
Frames: 2-D (rows, cols) uint8 or float arrays; coordinates 0-based (x, y) as in OpenCV. Calls
on one Tracker from several threads take turns; separate Trackers run at once (the GIL is
released while a frame is tracked).

Options, with their defaults:
)";
  // Help text starts at column 16 and wraps at 96 - 16 = 80 characters. An option name with its
  // two leading spaces must fit in those 16 columns: the padding is an unsigned subtraction, and a
  // longer name would ask for a huge string and throw while the module is imported. "  pref_len"
  // takes 10 and is padded by 6.
  const size_t column = 16, width = 96;
  for (const tracker::OptionEntry& entry : tracker::kOptions) {
    const std::string name = "  " + tracker::spelled(entry, tracker::Spelling::snake);
    const std::string text =
        entry.help + (" (" + py::str(py::repr(defaultOf(entry))).cast<std::string>() + ")");
    const std::vector<std::string> lines = tracker::wrapWords(text, width - column);
    for (size_t k = 0; k < lines.size(); ++k)
      doc += (k == 0 ? name + std::string(column - name.size(), ' ') : std::string(column, ' ')) +
             lines[k] + "\n";
  }
  return doc;
}

// Shared path of start and track: the frame is viewed with the GIL held, the call runs without it,
// and the result is built once it is held again. The call must therefore touch no Python object.
template <class Call>
py::tuple step(Locked& t, const py::object& frame, Call&& call) {
  // Keeps a reference to the array, so its pixels stay allocated while other Python threads run.
  py::array keep;
  const tracker::Image image = greyView(frame, keep);
  tracker::Frame f;
  {
    // The order of these two guards matters. The GIL is given up before waiting for busy, and
    // since guards are destroyed in reverse, busy is freed before the GIL is taken back. If the
    // call throws, both unwind the same way before the exception becomes a Python one.
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> turn(t.busy);
    f = call(t.tracker, image);
  }
  return result(f);
}

}  // namespace

void bindTracker(py::module_& m) {
  static const std::string doc = classDoc();
  py::class_<Locked> cls(m, "Tracker", doc.c_str());
  cls.def(py::init([](const py::kwargs& options) {
            // A mutex can be neither copied nor moved, so the Locked is built in place on the heap
            // and handed to pybind11, which owns it from then on.
            return new Locked{tracker::Tracker(optionsOf(options)), {}};
          }),
          "Tracker(**options): see the class's help for the options.");
  // inspect.signature(Tracker) and editors show the keywords and their defaults.
  const py::module_ inspect = py::module_::import("inspect");
  const py::object parameter = inspect.attr("Parameter");
  py::list parameters;
  for (const tracker::OptionEntry& entry : tracker::kOptions)
    parameters.append(parameter(tracker::spelled(entry, tracker::Spelling::snake),
                                parameter.attr("KEYWORD_ONLY"),
                                py::arg("default") = defaultOf(entry)));
  // The constructor takes **kwargs, from which no option names could be told; inspect.signature
  // uses this attribute instead.
  cls.attr("__signature__") = inspect.attr("Signature")(parameters);
  m.def(
      "_option_table",
      [] {
        py::list table;
        for (const tracker::OptionEntry& entry : tracker::kOptions) {
          const tracker::Limits l = tracker::limitsOf(entry.range);
          // An option with this range has no limits to show, so lo and hi are given as None.
          const bool any = entry.range == tracker::Range::any;
          py::dict d;
          d["name"] = tracker::spelled(entry, tracker::Spelling::snake);
          d["member"] = entry.name;
          d["default"] = defaultOf(entry);
          d["lo"] = any ? py::none() : py::cast(l.lo);
          d["hi"] = any ? py::none() : py::cast(l.hi);
          d["open"] = l.open;
          d["most"] = entry.most;
          py::list choices;  // the names a model takes, none for the other options
          // The type of member pointer held tells whether the option is a model; for the rest the
          // list stays empty.
          if (std::holds_alternative<tracker::Model tracker::Options::*>(entry.member))
            for (const char* name : tracker::kModelNames) choices.append(name);
          d["choices"] = choices;
          table.append(d);
        }
        return table;
      },
      "The options' table: keyword, member, default and range (lo, hi, open; None: any value; "
      "most: a further bound; choices: the names it takes, if it is named).");
  cls.def(
         "start",
         [](Locked& t, const py::object& frame, const py::object& window) {
           // Converted before step because it needs the GIL, and so that a bad window is refused
           // before the tracker is touched.
           const tracker::Window w = windowOf(window);
           return step(t, frame, [&](tracker::Tracker& tr, const tracker::Image& im) {
             return tr.start(im, w);
           });
         },
         py::arg("frame"), py::arg("window"),
         R"(start(frame, window) -> (window, stats)

Starts (or restarts) on FRAME with WINDOW: 4 x 2 corners (x, y) in order round it, or a box
(x, y, w, h), the w x h pixels from pixel (x, y), whose corners are (x, y), (x + w - 1, y),
(x + w - 1, y + h - 1) and (x, y + h - 1), as tracker-track's --box takes it (before, a box
reached to x + w and y + h). Returns the window as a (4, 2) float64 array and the frame's
statistics, a dict: motion, the (3, 3) map from the previous frame (the identity here), a
homography taking [x, y, 1] to a multiple of [x', y', 1] (its last row 0 0 1 unless the model is
homography), points, inliers, score, estimated (whether the robust estimate between the frames
ran), ms, status ('tracked', 'uncertain' or 'lost') and confidence (in [0, 1]).)")
      .def(
          "track",
          [](Locked& t, const py::object& frame) {
            return step(t, frame, [](tracker::Tracker& tr, const tracker::Image& im) {
              return tr.track(im);
            });
          },
          py::arg("frame"),
          R"(track(frame) -> (window, stats)

Follows the window into FRAME, of the first frame's size. Returns the window, a (4, 2) float64
array of (x, y), and the statistics as start does. RuntimeError before start.)")
      .def_property_readonly("started",
                             [](Locked& t) {
                               // Another thread may be inside start or track without the GIL, so
                               // holding the GIL is not enough to read the state.
                               std::lock_guard<std::mutex> turn(t.busy);
                               return t.tracker.started();
                             })
      .def_property_readonly("options", [](Locked& t) { return dictOf(t.tracker.options()); })
      .def_property_readonly("window",
                             [](Locked& t) {
                               // Waits for a call in progress to end, so the corners come from one
                               // frame and not from a half-made update.
                               std::lock_guard<std::mutex> turn(t.busy);
                               return cornersOf(t.tracker.window());
                             })
      .def_property_readonly("points", [](Locked& t) {
        // The points are copied under the lock and turned into an array after it is released,
        // which keeps the lock short.
        std::vector<tracker::Point> p;
        {
          std::lock_guard<std::mutex> turn(t.busy);
          p = t.tracker.points();
        }
        // Without points this is an empty 0 x 2 array, so callers can still index its columns.
        py::array_t<double> out({static_cast<py::ssize_t>(p.size()), py::ssize_t{2}});
        for (size_t k = 0; k < p.size(); ++k) {
          out.mutable_at(k, 0) = p[k].x;
          out.mutable_at(k, 1) = p[k].y;
        }
        return out;
      });
}
