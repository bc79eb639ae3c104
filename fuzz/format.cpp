/*
 * Turns a string of bytes into a gateway call and, the other way, writes chosen calls as such
 * bytes. decode pulls everything through one Reader, which yields zeros once the bytes run out, so
 * any input of any length gives some call. encode follows the same layout node by node: readArray
 * and putNode, readDims and putDims, value and putValue are pairs that must change together.
 * fingerprint stands apart and flattens an array into a string, so that two states can be
 * compared.
 */
#include "format.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace fuzz {
namespace {

// Picked by the value bytes 240 to 254 in this order: 240 gives NaN and 248 gives 0.5. Reordering
// the table changes what saved inputs mean.
const double kSpecial[15] = {
    std::numeric_limits<double>::quiet_NaN(),
    HUGE_VAL,
    -HUGE_VAL,
    1e308,
    -1e308,
    4294967295.0,
    2147483648.0,
    -2147483649.0,
    0.5,
    -0.5,
    1e-300,
    3.141592653589793,
    1e9,
    -1e9,
    2.5,
};

// The field names the gateways read: gradient planes and the tracker's options.
const char* const kNames[] = {"x",         "y",     "m",    "a",      "z",     "M",
                              "xa",        "grad",  "seed", "polish", "dense", "conf",
                              "maxPoints", "still", "blur", "jump"};
// readArray takes a name byte modulo this count, while putNode writes the index itself.
const size_t kNameCount = sizeof kNames / sizeof kNames[0];

// The read position, shared by reference through the whole recursion.
struct Reader {
  const uint8_t* p;
  size_t n;
  // Elements that the numeric arrays of this call may still hold in total.
  size_t budget;
};

// Zeros after the end keep decoding defined; every loop in the readers is bounded by a count or a
// cap, not by the data left.
uint8_t byte(Reader& r) {
  if (r.n == 0) return 0;
  --r.n;
  return *r.p++;
}

// One byte covers the whole numbers from -32 to 207 (byte 0 is -32, byte 32 is 0). Byte 255
// announces a double in its eight raw bytes, in the machine's own order.
double value(Reader& r) {
  const uint8_t t = byte(r);
  if (t < 240) return t - 32.0;
  if (t < 255) return kSpecial[t - 240];
  uint8_t raw[8] = {};
  for (uint8_t& b : raw) b = byte(r);
  double v;
  std::memcpy(&v, raw, 8);
  return v;
}

// Dimension bytes above 249 stand for the long sizes, which a byte could not reach otherwise.
const mwSize kLong[6] = {256, 365, 512, 1000, 2048, 4096};

// Gives two to four dimensions with a product of at most cap. While it is too large the largest
// one is halved, the first on a tie: 512 x 512 under a cap of 1000 ends at 16 x 32. A cap of 0
// ends with a dimension of 0.
std::vector<mwSize> readDims(Reader& r, size_t cap) {
  std::vector<mwSize> dims(2 + byte(r) % 3);
  for (mwSize& d : dims) {
    const uint8_t b = byte(r);
    d = b < 250 ? b : kLong[b - 250];
  }
  for (;;) {
    size_t count = 1;
    for (mwSize d : dims) count *= d;
    if (count <= cap) break;
    mwSize* largest = &dims[0];
    for (mwSize& d : dims)
      if (d > *largest) largest = &d;
    *largest /= 2;
  }
  return dims;
}

// Makes the cast in storeInteger defined for any double: for uint8, 300 becomes 255, -7 becomes 0
// and NaN becomes 0.
double roundedInRange(double v, double lo, double hi) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  return v < lo ? lo : v > hi ? hi : v;
}

template <class T>
void storeInteger(void* data, size_t i, double v) {
  const T t = static_cast<T>(roundedInRange(v, std::numeric_limits<T>::lowest(),
                                            static_cast<double>(std::numeric_limits<T>::max())));
  std::memcpy(static_cast<unsigned char*>(data) + i * sizeof(T), &t, sizeof(T));
}

// Converts to the array's own class. A class without a case is left untouched.
void store(mxArray* a, size_t i, double v) {
  void* data = mxGetData(a);
  switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS:
      static_cast<double*>(data)[i] = v;
      break;
    case mxSINGLE_CLASS:
      // Out-of-range doubles become infinities rather than an undefined conversion.
      static_cast<float*>(data)[i] = std::isfinite(v) && std::fabs(v) > FLT_MAX
                                         ? static_cast<float>(std::copysign(HUGE_VAL, v))
                                         : static_cast<float>(v);
      break;
    case mxLOGICAL_CLASS:
      static_cast<mxLogical*>(data)[i] = v != 0;
      break;
    case mxUINT32_CLASS:
      storeInteger<uint32_t>(data, i, v);
      break;
    case mxUINT8_CLASS:
      storeInteger<uint8_t>(data, i, v);
      break;
    case mxINT8_CLASS:
      storeInteger<int8_t>(data, i, v);
      break;
    case mxCHAR_CLASS:
      storeInteger<uint16_t>(data, i, v);
      break;
    default:
      break;
  }
}

// The first byte picks the mode: leave as created, one value per element, one value for all, or a
// ramp. The last two fill an array of any size from a few bytes; value bytes 42 and 34 give the
// ramp 10, 12, 14 and so on.
void fill(Reader& r, mxArray* a) {
  const size_t n = mxGetNumberOfElements(a);
  switch (byte(r) % 4) {
    case 0:
      break;
    case 1:
      for (size_t i = 0; i < n; ++i) store(a, i, value(r));
      break;
    case 2: {
      const double v = value(r);
      for (size_t i = 0; i < n; ++i) store(a, i, v);
      break;
    }
    default: {
      const double start = value(r);
      const double step = value(r);
      for (size_t i = 0; i < n; ++i) store(a, i, start + static_cast<double>(i) * step);
      break;
    }
  }
}

// kComplex falls to the default with kDouble; readArray passes the complex flag separately.
mxClassID classOf(Kind k) {
  switch (k) {
    case kSingle:
      return mxSINGLE_CLASS;
    case kLogical:
      return mxLOGICAL_CLASS;
    case kUint32:
      return mxUINT32_CLASS;
    case kUint8:
      return mxUINT8_CLASS;
    case kInt8:
      return mxINT8_CLASS;
    case kChar:
      return mxCHAR_CLASS;
    default:
      return mxDOUBLE_CLASS;
  }
}

mxArray* readArray(Reader& r, int depth) {
  Kind kind = static_cast<Kind>(byte(r) % kKinds);
  // At the depth limit a struct becomes a double array, which ends the recursion.
  if (kind == kStruct && depth >= kDepth) kind = kDouble;
  if (kind == kStruct) {
    const std::vector<mwSize> dims = readDims(r, kStructCap);
    std::vector<const char*> names(byte(r) % 6);
    for (const char*& name : names) name = kNames[byte(r) % kNameCount];
    size_t cols = 1;
    // Structs are created as matrices, so later dimensions are folded into the columns: 2 x 3 x 4
    // becomes 2 x 12.
    for (size_t k = 1; k < dims.size(); ++k) cols *= dims[k];
    mxArray* s = mxCreateStructMatrix(dims[0], cols, static_cast<int>(names.size()), names.data());
    for (size_t e = 0; e < mxGetNumberOfElements(s); ++e)
      for (int f = 0; f < static_cast<int>(names.size()); ++f)
        mxSetFieldByNumber(s, e, f, readArray(r, depth + 1));
    return s;
  }
  // Bounded by what is left for the call as well as per array; once the budget is spent, further
  // arrays come out empty.
  const std::vector<mwSize> dims = readDims(r, std::min(kCap, r.budget));
  mxArray* a = mxCreateNumericArray(dims.size(), dims.data(), classOf(kind),
                                    kind == kComplex ? mxCOMPLEX : mxREAL);
  r.budget -= mxGetNumberOfElements(a);
  fill(r, a);
  return a;
}

// Writes the shortest form value reads back, except that the special codes are not used: 0.5 takes
// nine bytes. NaN fails the comparison and goes out raw.
void putValue(std::vector<uint8_t>& out, double v) {
  if (v == std::floor(v) && v >= -32 && v < 208) {
    out.push_back(static_cast<uint8_t>(v + 32));
    return;
  }
  out.push_back(255);
  uint8_t raw[8];
  std::memcpy(raw, &v, 8);
  out.insert(out.end(), raw, raw + 8);
}

void putDims(std::vector<uint8_t>& out, const std::vector<unsigned>& dims) {
  if (dims.size() < 2 || dims.size() > 4) throw std::invalid_argument("encode: 2 to 4 dimensions");
  out.push_back(static_cast<uint8_t>(dims.size() - 2));
  for (unsigned d : dims) {
    // Finds the code of a long size, so 365 is written as 251. Sizes from 250 up that are not in
    // kLong, such as 300, cannot be written and throw.
    size_t k = 0;
    while (d >= 250 && k < 6 && kLong[k] != d) ++k;
    if (k == 6) throw std::invalid_argument("encode: no byte for dimension " + std::to_string(d));
    out.push_back(static_cast<uint8_t>(d < 250 ? d : 250 + k));
  }
}

size_t countOf(const std::vector<unsigned>& dims) {
  size_t n = 1;
  for (unsigned d : dims) n *= d;
  return n;
}

void putNode(std::vector<uint8_t>& out, const Node& node) {
  out.push_back(node.kind);
  putDims(out, node.dims);
  if (node.kind == kStruct) {
    // readArray takes this byte modulo 6, so a struct can have at most five fields.
    out.push_back(static_cast<uint8_t>(node.fields.size()));
    for (const auto& f : node.fields) {
      size_t k = 0;
      while (k < kNameCount && f.first != kNames[k]) ++k;
      if (k == kNameCount) throw std::invalid_argument("encode: unknown field name " + f.first);
      out.push_back(static_cast<uint8_t>(k));
    }
    // All names come first, then one value per field. readArray wants a value per field and
    // element, so this fits a struct of one element, as structOf makes it.
    for (const auto& f : node.fields) putNode(out, f.second);
    return;
  }
  const size_t n = countOf(node.dims);
  // readDims would shrink a larger array, and the values after it would be read out of step.
  if (n > kCap) throw std::invalid_argument("encode: too many elements");
  if (node.values.empty()) {
    out.push_back(0);
    return;
  }
  if (node.values.size() != n) throw std::invalid_argument("encode: value count");
  out.push_back(1);
  for (double v : node.values) putValue(out, v);
}

}  // namespace

// Yields 0 to 6 outputs and 0 to 11 inputs; no bytes at all give a call with neither.
Call decode(const uint8_t* data, size_t size) {
  Reader r{data, size, kBudget};
  Call c;
  c.nlhs = byte(r) % 7;
  const int nrhs = byte(r) % 12;
  for (int i = 0; i < nrhs; ++i) c.inputs.emplace_back(readArray(r, 0));
  return c;
}

// Joins class, complexity, dimensions and raw data, then the fields by recursion. Comparing bytes
// lets a NaN equal itself, which comparing numbers would not.
std::string fingerprint(const mxArray* a) {
  std::string s = mxGetClassName(a);
  s += mxIsComplex(a) ? 'c' : 'r';
  const mwSize* d = mxGetDimensions(a);
  s.append(reinterpret_cast<const char*>(d), mxGetNumberOfDimensions(a) * sizeof(mwSize));
  const size_t bytes = mxGetNumberOfElements(a) * mxGetElementSize(a);
  // An array without elements may have no data pointer, so it is not touched.
  if (bytes) s.append(static_cast<const char*>(mxGetData(a)), bytes);
  if (bytes && mxIsComplex(a)) s.append(reinterpret_cast<const char*>(mxGetPi(a)), bytes);
  for (int f = 0; f < mxGetNumberOfFields(a); ++f) {
    s += mxGetFieldNameByNumber(a, f);
    for (size_t e = 0; e < mxGetNumberOfElements(a); ++e) {
      const mxArray* v = mxGetFieldByNumber(a, e, f);
      s += v ? fingerprint(v) : "-";
    }
  }
  return s;
}

// An empty list of values means fill mode 0; otherwise putNode demands one value per element.
Node array(Kind kind, std::vector<unsigned> dims, std::vector<double> values) {
  Node n;
  n.kind = kind;
  n.dims = std::move(dims);
  n.values = std::move(values);
  return n;
}

Node scalar(double v) { return array(kDouble, {1, 1}, {v}); }

Node structOf(std::vector<std::pair<std::string, Node>> fields) {
  Node n;
  n.kind = kStruct;
  n.dims = {1, 1};
  n.fields = std::move(fields);
  return n;
}

// nlhs must be below 7 and the inputs fewer than 12, because decode takes both modulo those
// numbers: 12 inputs would be read as none.
std::vector<uint8_t> encode(int nlhs, const std::vector<Node>& inputs) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(nlhs), static_cast<uint8_t>(inputs.size())};
  for (const Node& n : inputs) putNode(out, n);
  return out;
}

}  // namespace fuzz
