// The nine gateways, called through our own host layer: NumPy arrays become host arrays with the
// same class and column-major layout, so each gateway checks and refuses exactly as under Octave.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "host.h"
#include "mex.h"

namespace py = pybind11;

extern "C" {
// The usual MEX signature: output count and slots, then input count and arrays. With C linkage the
// linker matches the bare name, so a definition with other parameters would still link.
void slopeFieldGateway(int, mxArray**, int, const mxArray**);
void freeTraceGateway(int, mxArray**, int, const mxArray**);
void steeredTraceGateway(int, mxArray**, int, const mxArray**);
void borderSegmentsGateway(int, mxArray**, int, const mxArray**);
void evidAffineGateway(int, mxArray**, int, const mxArray**);
void polishAffineGateway(int, mxArray**, int, const mxArray**);
void lineGapsGateway(int, mxArray**, int, const mxArray**);
void trustDecayGateway(int, mxArray**, int, const mxArray**);
void polyOverlapGateway(int, mxArray**, int, const mxArray**);
}

namespace {

struct Entry {
  const char* name;
  host::Gateway gateway;
};

// A gateway can be reached from Python only with both a declaration above and a row here.
const Entry kGateways[] = {
    {"slopeField", slopeFieldGateway},     {"freeTrace", freeTraceGateway},
    {"steeredTrace", steeredTraceGateway}, {"borderSegments", borderSegmentsGateway},
    {"evidAffine", evidAffineGateway},     {"polishAffine", polishAffineGateway},
    {"lineGaps", lineGapsGateway},         {"trustDecay", trustDecayGateway},
    {"polyOverlap", polyOverlapGateway},
};

host::Gateway findGateway(const std::string& name) {
  for (const Entry& e : kGateways)
    if (name == e.name) return e.gateway;
  throw py::value_error("no module named " + name);
}

// The classes of NumPy and of the host, one to one; complex arrays are complex double and single.
struct ClassName {
  mxClassID cls;
  const char* dtype;
};

// Read both ways: classOf goes from dtype name to class, fromHost from class to dtype. One row per
// class and per name keeps the two lookups inverse.
const ClassName kClasses[] = {
    {mxLOGICAL_CLASS, "bool"},  {mxDOUBLE_CLASS, "float64"}, {mxSINGLE_CLASS, "float32"},
    {mxINT8_CLASS, "int8"},     {mxUINT8_CLASS, "uint8"},    {mxINT16_CLASS, "int16"},
    {mxUINT16_CLASS, "uint16"}, {mxINT32_CLASS, "int32"},    {mxUINT32_CLASS, "uint32"},
    {mxINT64_CLASS, "int64"},   {mxUINT64_CLASS, "uint64"},
};

// Complex arrays get the class of their parts; fromNumpy passes the complex flag separately.
// NumPy's name leaves out the byte order, so a big-endian float64 matches too and columnMajor
// swaps its bytes. float16 or object arrays match no row and raise TypeError.
mxClassID classOf(const py::dtype& dt, const std::string& what) {
  std::string name = dt.attr("name").cast<std::string>();
  if (name == "complex128") name = "float64";
  if (name == "complex64") name = "float32";
  for (const ClassName& c : kClasses)
    if (name == c.dtype) return c.cls;
  throw py::type_error(what + ": arrays of dtype " + name + " have no counterpart in Octave");
}

// Column-major in native byte order: the bytes the host keeps.
py::array columnMajor(const py::object& arr) {
  const py::module_ np = py::module_::import("numpy");
  // NumPy returns the same array when order and dtype already fit, so the result may share the
  // caller's memory.
  return np.attr("asfortranarray")(arr, arr.attr("dtype").attr("newbyteorder")("="));
}

// Copies between NumPy's memory and the host's, made at once without the GIL; the arrays read from
// are kept alive until then.
class Copies {
 public:
  void in(void* to, const py::array& from) {
    // The pointer is taken now but used in run, so the destination must stay allocated until then.
    // Empty arrays add no job.
    if (from.nbytes()) jobs_.push_back({to, from.data(), static_cast<size_t>(from.nbytes())});
    keep_.push_back(from);
  }
  // Nothing is kept alive here, unlike in: the caller must hold both arrays until run is done.
  void out(py::array& to, const void* from) {
    if (to.nbytes()) jobs_.push_back({to.mutable_data(), from, static_cast<size_t>(to.nbytes())});
  }
  // With the GIL released already.
  void run() const {
    // A flat copy works because both sides are contiguous, column-major and of one item type. Only
    // raw pointers are touched, so the GIL is not needed.
    for (const Job& j : jobs_) std::memcpy(j.to, j.from, j.bytes);
  }

 private:
  struct Job {
    void* to;
    const void* from;
    size_t bytes;
  };
  std::vector<Job> jobs_;
  // Dropping these references needs the GIL, so a Copies must be destroyed with it held.
  std::vector<py::array> keep_;
};

// Allocates the host array at its final size but only queues its contents, so its values must not
// be read before copies.run().
host::Array fromNumpy(const py::array& arr, const std::string& what, Copies& copies) {
  const mxClassID cls = classOf(arr.dtype(), what);
  const bool complex = arr.dtype().kind() == 'c';
  // 0-d arrays are scalars and 1-d arrays rows, as MATLAB writes [1 2 3].
  std::vector<mwSize> dims;
  if (arr.ndim() == 0) dims = {1, 1};
  if (arr.ndim() == 1) dims = {1, static_cast<mwSize>(arr.shape(0))};
  if (arr.ndim() >= 2)
    for (py::ssize_t k = 0; k < arr.ndim(); ++k) dims.push_back(static_cast<mwSize>(arr.shape(k)));
  host::Array a(mxCreateNumericArray(dims.size(), dims.data(), cls, complex ? mxCOMPLEX : mxREAL));
  if (complex) {
    // NumPy interleaves the two parts, the host keeps them in separate blocks. The real view of a
    // complex128 array steps 16 bytes between 8-byte values, so columnMajor has to pack it before
    // a flat copy.
    copies.in(mxGetPr(a.get()), columnMajor(arr.attr("real")));
    copies.in(mxGetPi(a.get()), columnMajor(arr.attr("imag")));
  } else {
    copies.in(mxGetData(a.get()), columnMajor(arr));
  }
  return a;
}

// Declared ahead because structOf and toHost call each other for nested dicts.
host::Array toHost(py::handle obj, const std::string& what, Copies& copies);

// One struct element per dict, all with the fields of the first, in its order.
host::Array structOf(const std::vector<py::dict>& elements, const std::string& what,
                     Copies& copies) {
  std::vector<std::string> names;
  // elements must not be empty; toHost passes one dict or a list it has found non-empty.
  for (const auto& item : elements[0]) {
    if (!py::isinstance<py::str>(item.first))
      throw py::type_error(what + ": the keys of a structure must be strings");
    names.push_back(item.first.cast<std::string>());
  }
  // Collected only once names is complete: a growing vector moves its strings, which can leave
  // earlier character pointers dangling.
  std::vector<const char*> raw;
  for (const std::string& n : names) raw.push_back(n.c_str());
  host::Array s(mxCreateStructMatrix(1, elements.size(), static_cast<int>(raw.size()), raw.data()));
  for (size_t e = 0; e < elements.size(); ++e) {
    // Equal counts and every name of the first dict present mean equal key sets. Keys may come in
    // another order: values are placed by name.
    if (elements[e].size() != names.size())
      throw py::type_error(what + ": every element of a structure array needs the same fields");
    for (size_t f = 0; f < names.size(); ++f) {
      if (!elements[e].contains(names[f]))
        throw py::type_error(what + ": every element of a structure array needs the same fields");
      host::Array v = toHost(elements[e][names[f].c_str()], what + "." + names[f], copies);
      // release hands the value over to the struct, which frees it with itself; the copies queued
      // into it stay valid.
      mxSetFieldByNumber(s.get(), e, static_cast<int>(f), v.release());
    }
  }
  return s;
}

host::Array toHost(py::handle obj, const std::string& what, Copies& copies) {
  if (py::isinstance<py::dict>(obj))
    return structOf({py::reinterpret_borrow<py::dict>(obj)}, what, copies);
  if ((py::isinstance<py::list>(obj) || py::isinstance<py::tuple>(obj)) && py::len(obj) > 0) {
    // Only a list made wholly of dicts is a structure array. A mixed list goes on to asarray, as
    // does an empty one, which becomes a 1 x 0 double.
    bool dicts = true;
    for (py::handle item : obj) dicts = dicts && py::isinstance<py::dict>(item);
    if (dicts) {
      std::vector<py::dict> elements;
      for (py::handle item : obj) elements.push_back(py::reinterpret_borrow<py::dict>(item));
      return structOf(elements, what, copies);
    }
  }
  if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj) || obj.is_none())
    throw py::type_error(what + ": expected an array or a number, got " +
                         py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>());
  const py::module_ np = py::module_::import("numpy");
  py::array arr;
  try {
    arr = np.attr("asarray")(obj);
  } catch (py::error_already_set& e) {
    throw py::type_error(what + ": not convertible to an array (" + std::string(e.what()) + ")");
  }
  // Python's whole numbers, alone or in lists, are doubles as Octave's literals are; NumPy's
  // integer arrays keep their class, and True and False stay logical.
  const bool python = !py::isinstance<py::array>(obj) && !py::isinstance(obj, np.attr("generic"));
  const char kind = arr.dtype().kind();
  // So 5 becomes a 1 x 1 double while np.int32(5) stays int32. A list of NumPy integers counts as
  // Python's and becomes double too.
  if (python && (kind == 'i' || kind == 'u')) arr = py::array_t<double>::ensure(arr);
  return fromNumpy(arr, what, copies);
}

py::object fromHost(const mxArray* a, Copies& copies) {
  if (!a) return py::none();
  if (mxIsStruct(a)) {
    py::list elements;
    // Elements are walked in storage order, so a structure array comes back as a flat list without
    // its shape: one element gives a bare dict, none an empty list.
    for (size_t e = 0; e < mxGetNumberOfElements(a); ++e) {
      py::dict d;
      for (int f = 0; f < mxGetNumberOfFields(a); ++f)
        d[mxGetFieldNameByNumber(a, f)] = fromHost(mxGetFieldByNumber(a, e, f), copies);
      elements.append(d);
    }
    if (elements.size() == 1) return elements[0];
    return std::move(elements);
  }
  const mwSize* d = mxGetDimensions(a);
  const std::vector<py::ssize_t> shape(d, d + mxGetNumberOfDimensions(a));
  for (const ClassName& c : kClasses) {
    // Complex arrays skip every row and classes outside the table match none, so both end at the
    // throw below.
    if (c.cls != mxGetClassID(a) || mxIsComplex(a)) continue;
    const py::dtype dtype(c.dtype);
    std::vector<py::ssize_t> strides;
    // Strides are in bytes and grow from the first axis: a 3 x 4 float64 array gets 8 and 24, the
    // layout of the host's block.
    py::ssize_t step = dtype.itemsize();
    for (py::ssize_t n : shape) {
      strides.push_back(step);
      step *= n;
    }
    py::array out(dtype, shape, strides);
    copies.out(out, mxGetData(a));
    return std::move(out);
  }
  throw std::runtime_error(std::string("a module returned a ") + mxGetClassName(a) + " array");
}

// (outputs, error, printed); error is None on success. A fault of the gateway itself (an escaped
// exception, an output stored past its slots) raises RuntimeError.
py::tuple call(const std::string& name, const py::sequence& args, int nout) {
  const host::Gateway gateway = findGateway(name);
  std::vector<host::Array> inputs;
  Copies in;
  for (size_t k = 0; k < args.size(); ++k)
    inputs.push_back(toHost(args[k], name + " argument " + std::to_string(k + 1), in));
  // These pointers are borrowed; inputs owns the arrays and must outlive the call.
  std::vector<const mxArray*> raw;
  for (const host::Array& a : inputs) raw.push_back(a.get());
  host::Result r;
  {
    py::gil_scoped_release unlocked;
    // The queued inputs must be filled before the gateway reads them.
    in.run();
    r = host::call(gateway, raw, nout);
  }
  // An escaped fault raises; an ordinary failure is returned as text with an empty output list.
  if (r.escaped) throw std::runtime_error(name + " failed inside: " + r.error);
  py::list outputs;
  Copies out;
  if (!r.failed)
    for (const host::Array& a : r.outputs) outputs.append(fromHost(a.get(), out));
  {
    py::gil_scoped_release unlocked;
    // fromHost has only allocated the arrays. The queue points into r's outputs, so r must still
    // be alive here.
    out.run();
  }
  return py::make_tuple(outputs, r.failed ? py::object(py::str(r.error)) : py::object(py::none()),
                        py::str(r.printed));
}

}  // namespace

void bindModules(py::module_& m) {
  m.def("call", &call, py::arg("name"), py::arg("args"), py::arg("nout"),
        "Calls the module NAME with ARGS (arrays, numbers, dicts) and NOUT outputs.");
}
