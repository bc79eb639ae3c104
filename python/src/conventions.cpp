// The conventions the faces share, from Python: a colour frame's grey (tracker.to_grey), as
// tracker-track makes it.
#include "tracker/conventions.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "binding.h"

namespace py = pybind11;

namespace {

// A frame's samples as toGrey reads them.
struct Samples {
  // Borrowed, not owned: valid only while the array that samplesOf leaves in keep is alive.
  const void* pixels;
  tracker::SampleType type;
  int rows, cols, channels;
  // Bytes from one row's start to the next. It may exceed the samples of a row, so a crop of a
  // wider frame can be read in place.
  std::size_t step;
};

// Kind and item size decide together: a float16 has kind 'f' but size 2 and is refused, as are
// signed integers ('i') and booleans ('b').
tracker::SampleType sampleTypeOf(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  if (kind == 'u' && size == 1) return tracker::SampleType::u8;
  if (kind == 'u' && size == 2) return tracker::SampleType::u16;
  if (kind == 'f' && size == 4) return tracker::SampleType::f32;
  if (kind == 'f' && size == 8) return tracker::SampleType::f64;
  throw py::type_error("frame must be uint8, uint16, float32 or float64, not " +
                       dtype.attr("name").cast<std::string>());
}

// The samples of frame; keep holds the array they are in (a copy where its pixels were not
// interleaved in rows).
Samples samplesOf(const py::object& frame, py::array& keep) {
  if (!py::isinstance<py::array>(frame))
    throw py::type_error("frame must be a NumPy array (rows x cols [x channels])");
  keep = py::reinterpret_borrow<py::array>(frame);
  if (keep.ndim() != 2 && keep.ndim() != 3)
    throw py::value_error("frame must be rows x cols or rows x cols x channels, not " +
                          std::to_string(keep.ndim()) + "-D");
  const tracker::SampleType type = sampleTypeOf(keep.dtype());
  const py::ssize_t channels = keep.ndim() == 3 ? keep.shape(2) : 1;
  const py::ssize_t item = keep.dtype().itemsize();
  // toGrey takes rows of interleaved samples, `step` bytes apart.
  const bool interleaved = (keep.ndim() == 2 || keep.strides(2) == item) &&
                           keep.strides(1) == channels * item &&
                           keep.strides(0) >= keep.shape(1) * channels * item;
  // A 480x640x3 uint8 frame has strides (1920, 3, 1) and is used in place, and so is its crop to
  // 320 columns, as 1920 >= 960. A frame flipped upside down has a row stride of -1920 and is
  // copied.
  if (!interleaved) keep = py::module_::import("numpy").attr("ascontiguousarray")(keep);
  if (keep.shape(0) > INT32_MAX || keep.shape(1) > INT32_MAX || channels > INT32_MAX)
    throw py::value_error("frame is too large");
  // Pointer and row stride are taken after the possible copy, so that they describe the array now
  // in keep.
  return {keep.data(),
          type,
          static_cast<int>(keep.shape(0)),
          static_cast<int>(keep.shape(1)),
          static_cast<int>(channels),
          static_cast<std::size_t>(keep.strides(0))};
}

py::array_t<double> toGrey(const py::object& frame) {
  // Has to outlive the call of toGrey, which reads through the pointer in s.
  py::array keep;
  const Samples s = samplesOf(frame, keep);
  py::array_t<double> grey({static_cast<py::ssize_t>(s.rows), static_cast<py::ssize_t>(s.cols)});
  try {
    tracker::toGrey(s.pixels, s.type, s.rows, s.cols, s.channels, s.step, grey.mutable_data());
  } catch (const std::invalid_argument& e) {
    // pybind11 would turn invalid_argument into ValueError by itself; catching it here adds which
    // argument was wrong.
    throw py::value_error(std::string("frame: ") + e.what());
  }
  return grey;
}

}  // namespace

void bindConventions(py::module_& m) {
  m.def("to_grey", &toGrey, py::arg("frame"),
        R"(to_grey(frame) -> (rows, cols) float64 array in [0, 1]

The grey image of FRAME as tracker-track makes it: rows x cols [x 1, 3 or 4 channels], colour in
OpenCV's order (B, G, R[, A]), uint8 or uint16 samples over their largest value (255, 65535),
float32 or float64 ones as they are, then 0.299 R + 0.587 G + 0.114 B.)");
}
