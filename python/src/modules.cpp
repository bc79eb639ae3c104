// The nine gateways, called through our own host layer: NumPy arrays become host arrays with the
// same class and column-major layout, so each gateway checks and refuses exactly as under Octave.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "binding.h"
#include "geometry.h"
#include "host.h"
#include "mex.h"

namespace py = pybind11;

extern "C" {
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

mxClassID classOf(const py::dtype& dt, const std::string& what) {
  const char kind = dt.kind();
  const size_t size = dt.itemsize();
  if (kind == 'b') return mxLOGICAL_CLASS;
  if (kind == 'f' && size == 8) return mxDOUBLE_CLASS;
  if (kind == 'f' && size == 4) return mxSINGLE_CLASS;
  if (kind == 'c' && size == 16) return mxDOUBLE_CLASS;
  if (kind == 'c' && size == 8) return mxSINGLE_CLASS;
  const mxClassID ints[] = {mxINT8_CLASS, mxINT16_CLASS, mxINT32_CLASS, mxINT64_CLASS};
  const mxClassID uints[] = {mxUINT8_CLASS, mxUINT16_CLASS, mxUINT32_CLASS, mxUINT64_CLASS};
  for (int k = 0; k < 4; ++k) {
    if (size != (size_t{1} << k)) continue;
    if (kind == 'i') return ints[k];
    if (kind == 'u') return uints[k];
  }
  throw py::type_error(what + ": arrays of dtype " + dt.attr("name").cast<std::string>() +
                       " have no counterpart in Octave");
}

// The values in column-major order, as the host stores them.
template <class T>
void copyReal(mxArray* a, const py::array& arr) {
  const auto f = py::array_t<T, py::array::f_style | py::array::forcecast>::ensure(arr);
  if (f.size()) std::memcpy(mxGetData(a), f.data(), f.size() * sizeof(T));
}

template <class T>
void copyComplex(mxArray* a, const py::array& arr) {
  const auto f =
      py::array_t<std::complex<T>, py::array::f_style | py::array::forcecast>::ensure(arr);
  T* re = reinterpret_cast<T*>(mxGetPr(a));
  T* im = reinterpret_cast<T*>(mxGetPi(a));
  for (py::ssize_t i = 0; i < f.size(); ++i) {
    re[i] = f.data()[i].real();
    im[i] = f.data()[i].imag();
  }
}

host::Array fromNumpy(const py::array& arr, const std::string& what) {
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
    if (cls == mxDOUBLE_CLASS)
      copyComplex<double>(a.get(), arr);
    else
      copyComplex<float>(a.get(), arr);
    return a;
  }
  switch (cls) {
    case mxLOGICAL_CLASS:
      copyReal<bool>(a.get(), arr);
      break;
    case mxDOUBLE_CLASS:
      copyReal<double>(a.get(), arr);
      break;
    case mxSINGLE_CLASS:
      copyReal<float>(a.get(), arr);
      break;
    case mxINT8_CLASS:
      copyReal<int8_t>(a.get(), arr);
      break;
    case mxUINT8_CLASS:
      copyReal<uint8_t>(a.get(), arr);
      break;
    case mxINT16_CLASS:
      copyReal<int16_t>(a.get(), arr);
      break;
    case mxUINT16_CLASS:
      copyReal<uint16_t>(a.get(), arr);
      break;
    case mxINT32_CLASS:
      copyReal<int32_t>(a.get(), arr);
      break;
    case mxUINT32_CLASS:
      copyReal<uint32_t>(a.get(), arr);
      break;
    case mxINT64_CLASS:
      copyReal<int64_t>(a.get(), arr);
      break;
    default:
      copyReal<uint64_t>(a.get(), arr);
      break;
  }
  return a;
}

host::Array toHost(py::handle obj, const std::string& what);

// One struct element per dict, all with the fields of the first, in its order.
host::Array structOf(const std::vector<py::dict>& elements, const std::string& what) {
  std::vector<std::string> names;
  for (const auto& item : elements[0]) {
    if (!py::isinstance<py::str>(item.first))
      throw py::type_error(what + ": the keys of a structure must be strings");
    names.push_back(item.first.cast<std::string>());
  }
  std::vector<const char*> raw;
  for (const std::string& n : names) raw.push_back(n.c_str());
  host::Array s(mxCreateStructMatrix(1, elements.size(), static_cast<int>(raw.size()), raw.data()));
  for (size_t e = 0; e < elements.size(); ++e) {
    if (elements[e].size() != names.size())
      throw py::type_error(what + ": every element of a structure array needs the same fields");
    for (size_t f = 0; f < names.size(); ++f) {
      if (!elements[e].contains(names[f]))
        throw py::type_error(what + ": every element of a structure array needs the same fields");
      host::Array v = toHost(elements[e][names[f].c_str()], what + "." + names[f]);
      mxSetFieldByNumber(s.get(), e, static_cast<int>(f), v.release());
    }
  }
  return s;
}

host::Array toHost(py::handle obj, const std::string& what) {
  if (py::isinstance<py::dict>(obj)) return structOf({py::reinterpret_borrow<py::dict>(obj)}, what);
  if ((py::isinstance<py::list>(obj) || py::isinstance<py::tuple>(obj)) && py::len(obj) > 0) {
    bool dicts = true;
    for (py::handle item : obj) dicts = dicts && py::isinstance<py::dict>(item);
    if (dicts) {
      std::vector<py::dict> elements;
      for (py::handle item : obj) elements.push_back(py::reinterpret_borrow<py::dict>(item));
      return structOf(elements, what);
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
  if (python && (kind == 'i' || kind == 'u')) arr = py::array_t<double>::ensure(arr);
  return fromNumpy(arr, what);
}

std::vector<py::ssize_t> shapeOf(const mxArray* a) {
  const mwSize* d = mxGetDimensions(a);
  return std::vector<py::ssize_t>(d, d + mxGetNumberOfDimensions(a));
}

template <class T>
py::array toNumpy(const mxArray* a) {
  py::array_t<T, py::array::f_style> out(shapeOf(a));
  if (out.size()) std::memcpy(out.mutable_data(), mxGetData(a), out.size() * sizeof(T));
  return std::move(out);
}

template <class T>
py::array toNumpyComplex(const mxArray* a) {
  py::array_t<std::complex<T>, py::array::f_style> out(shapeOf(a));
  const T* re = reinterpret_cast<const T*>(mxGetPr(a));
  const T* im = reinterpret_cast<const T*>(mxGetPi(a));
  for (py::ssize_t i = 0; i < out.size(); ++i) out.mutable_data()[i] = {re[i], im[i]};
  return std::move(out);
}

py::object fromHost(const mxArray* a) {
  if (!a) return py::none();
  const bool complex = mxIsComplex(a);
  switch (mxGetClassID(a)) {
    case mxSTRUCT_CLASS: {
      py::list elements;
      for (size_t e = 0; e < mxGetNumberOfElements(a); ++e) {
        py::dict d;
        for (int f = 0; f < mxGetNumberOfFields(a); ++f)
          d[mxGetFieldNameByNumber(a, f)] = fromHost(mxGetFieldByNumber(a, e, f));
        elements.append(d);
      }
      if (elements.size() == 1) return elements[0];
      return std::move(elements);
    }
    case mxLOGICAL_CLASS:
      return toNumpy<bool>(a);
    case mxDOUBLE_CLASS:
      return complex ? toNumpyComplex<double>(a) : toNumpy<double>(a);
    case mxSINGLE_CLASS:
      return complex ? toNumpyComplex<float>(a) : toNumpy<float>(a);
    case mxINT8_CLASS:
      return toNumpy<int8_t>(a);
    case mxUINT8_CLASS:
      return toNumpy<uint8_t>(a);
    case mxINT16_CLASS:
      return toNumpy<int16_t>(a);
    case mxUINT16_CLASS:
      return toNumpy<uint16_t>(a);
    case mxINT32_CLASS:
      return toNumpy<int32_t>(a);
    case mxUINT32_CLASS:
      return toNumpy<uint32_t>(a);
    case mxINT64_CLASS:
      return toNumpy<int64_t>(a);
    case mxUINT64_CLASS:
      return toNumpy<uint64_t>(a);
    default:
      throw std::runtime_error(std::string("a module returned a ") + mxGetClassName(a));
  }
}

// (outputs, error, printed); error is None on success. A fault of the gateway itself (an escaped
// exception, an output stored past its slots) raises RuntimeError.
py::tuple call(const std::string& name, const py::sequence& args, int nout) {
  const host::Gateway gateway = findGateway(name);
  std::vector<host::Array> inputs;
  for (size_t k = 0; k < args.size(); ++k)
    inputs.push_back(toHost(args[k], name + " argument " + std::to_string(k + 1)));
  std::vector<const mxArray*> raw;
  for (const host::Array& a : inputs) raw.push_back(a.get());
  host::Result r;
  {
    py::gil_scoped_release unlocked;
    r = host::call(gateway, raw, nout);
  }
  if (r.escaped) throw std::runtime_error(name + " failed inside: " + r.error);
  py::list outputs;
  if (!r.failed)
    for (const host::Array& a : r.outputs) outputs.append(fromHost(a.get()));
  return py::make_tuple(outputs, r.failed ? py::object(py::str(r.error)) : py::object(py::none()),
                        py::str(r.printed));
}

}  // namespace

void bindModules(py::module_& m) {
  // The lookup tables fill on first use without a lock; filling them now, before any thread can
  // call, keeps concurrent calls from reading a table another is still writing.
  const double win[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  lineDistSq(nullptr, nullptr, nullptr, 0, win);
  lutInterpTan(0.0);
  m.def("call", &call, py::arg("name"), py::arg("args"), py::arg("nout"),
        "Calls the module NAME with ARGS (arrays, numbers, dicts) and NOUT outputs.");
}
