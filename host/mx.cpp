// The array model behind mex.h: column-major data in one zero-filled block per array, N-d
// dimensions, struct arrays owning their field values.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "mex.h"

// re and im hold the real and imaginary elements as raw bytes, and im is filled only for complex
// arrays. A struct array has empty blocks and owns its values through fields instead, so deleting
// it deletes them too, nested structs included. make leaves at least two entries in dims, which
// mxGetM relies on.
struct mxArray_tag {
  mxClassID cls = mxDOUBLE_CLASS;
  bool complex = false;
  std::vector<mwSize> dims;
  std::vector<unsigned char> re, im;
  std::vector<std::string> fieldNames;
  // With 3 fields, field 1 of element 2 sits at 2 * 3 + 1 = 7. A null entry is a field that has
  // not been set.
  std::vector<std::unique_ptr<mxArray>> fields;  // numel * nfields, element-major
};

namespace host {
namespace {

// Arrays a gateway creates during one call; what it leaves unstored is freed afterwards, as a
// host does with the temporaries of a call that fails. Per thread, so that calls may run at once.
thread_local std::vector<mxArray*>* g_arena = nullptr;
// Takes the text of mexPrintf and mexWarnMsgTxt during a call. While it is null, mexPrintf writes
// to stdout and warnings are dropped.
thread_local std::string* g_printed = nullptr;

// Struct and cell arrays fall through to 0, so make gives them an empty data block and mxGetPr
// returns null for them.
size_t elementSize(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
      return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
      return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
      return 1;
    default:
      return 0;
  }
}

// One zero dimension is enough to make the product 0, which is what mxIsEmpty tests.
size_t count(const std::vector<mwSize>& dims) {
  size_t n = 1;
  for (mwSize d : dims) n *= d;
  return n;
}

// The creators below all end here, so dimensions are normalised in one place: {5} becomes 5x1 and
// {4, 5, 1, 1} becomes 4x5, but never fewer than two remain. During a call the new array is also
// listed in the arena; outside one the caller is its only holder.
mxArray* make(mxClassID cls, mwSize ndim, const mwSize* dims, bool complex) {
  auto a = std::make_unique<mxArray>();
  a->cls = cls;
  a->complex = complex;
  a->dims.assign(dims, dims + ndim);
  // No dimensions make a 0x0 array and one a column, as the hosts do.
  if (a->dims.empty()) a->dims = {0, 0};
  if (a->dims.size() < 2) a->dims.push_back(1);
  while (a->dims.size() > 2 && a->dims.back() == 1) a->dims.pop_back();
  const size_t bytes = count(a->dims) * elementSize(cls);
  a->re.assign(bytes, 0);
  if (complex) a->im.assign(bytes, 0);
  mxArray* raw = a.release();
  if (g_arena) g_arena->push_back(raw);
  return raw;
}

// The first element of a data block, which need not be aligned for T.
template <class T>
T first(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Takes an array off the arena's list without freeing it, for when something else becomes its
// owner. The entry is set to null, not erased, so code that walks the arena must expect nulls.
void release(mxArray* a) {
  if (!g_arena) return;
  for (auto& p : *g_arena)
    if (p == a) p = nullptr;
}

}  // namespace

// Reads one element of the given class at p, which may be any byte address. 64-bit integers beyond
// 2^53 are rounded: 2^53 + 1 comes back as 2^53. A class without elements gives 0.
double elementValue(mxClassID cls, const unsigned char* p) {
  switch (cls) {
    case mxDOUBLE_CLASS:
      return first<double>(p);
    case mxSINGLE_CLASS:
      return first<float>(p);
    case mxINT8_CLASS:
      return first<int8_t>(p);
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
      return first<uint8_t>(p);
    case mxINT16_CLASS:
      return first<int16_t>(p);
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
      return first<uint16_t>(p);
    case mxINT32_CLASS:
      return first<int32_t>(p);
    case mxUINT32_CLASS:
      return first<uint32_t>(p);
    case mxINT64_CLASS:
      return static_cast<double>(first<int64_t>(p));
    case mxUINT64_CLASS:
      return static_cast<double>(first<uint64_t>(p));
    default:
      return 0.0;
  }
}

// Both pointers are borrowed and must stay valid until endCall on the same thread. Calls do not
// nest: a second beginCall replaces the first one's pointers, and endCall clears them instead of
// restoring them.
void beginCall(std::vector<mxArray*>* arena, std::string* printed) {
  g_arena = arena;
  g_printed = printed;
}

void endCall() {
  g_arena = nullptr;
  g_printed = nullptr;
}

// After this the arena no longer lists the array, so whoever called must free it or store it.
void adopt(mxArray* a) { release(a); }

}  // namespace host

using host::make;

extern "C" {

size_t mxGetM(const mxArray* a) { return a->dims[0]; }

// Folds all dimensions after the first into the column count, so a 4x5x3 array has M = 4 and N =
// 15 and M * N is still the number of elements.
size_t mxGetN(const mxArray* a) {
  size_t n = 1;
  for (size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
  return n;
}

size_t mxGetNumberOfElements(const mxArray* a) { return host::count(a->dims); }
mwSize mxGetNumberOfDimensions(const mxArray* a) { return a->dims.size(); }
const mwSize* mxGetDimensions(const mxArray* a) { return a->dims.data(); }

// Like the classic hosts, these hand out the data block whatever the class; a gateway that reads a
// uint8 image as doubles then reads past the block, which the sanitizers report.
double* mxGetPr(const mxArray* a) {
  // An empty vector's data() need not be null, so the empty case is spelled out to give callers a
  // definite null.
  return a->re.empty() ? nullptr
                       : reinterpret_cast<double*>(const_cast<unsigned char*>(a->re.data()));
}
double* mxGetPi(const mxArray* a) {
  return a->im.empty() ? nullptr
                       : reinterpret_cast<double*>(const_cast<unsigned char*>(a->im.data()));
}
void* mxGetData(const mxArray* a) { return mxGetPr(a); }
mxLogical* mxGetLogicals(const mxArray* a) { return reinterpret_cast<mxLogical*>(mxGetPr(a)); }
size_t mxGetElementSize(const mxArray* a) { return host::elementSize(a->cls); }

// Returns 0 only when the whole text fitted. Six characters into a buffer of 4 leave the first 3
// and a terminator, and return 1. For another class the buffer holds an empty string; with buflen
// 0 it is not touched.
int mxGetString(const mxArray* a, char* buf, mwSize buflen) {
  if (buflen == 0) return 1;
  buf[0] = '\0';
  if (a->cls != mxCHAR_CLASS) return 1;
  const size_t n = mxGetNumberOfElements(a);
  const size_t kept = std::min(n, static_cast<size_t>(buflen - 1));
  for (size_t i = 0; i < kept; ++i) {
    uint16_t c;
    std::memcpy(&c, a->re.data() + 2 * i, 2);
    // Characters are stored as 16-bit units and only the low byte survives here.
    buf[i] = static_cast<char>(c);
  }
  buf[kept] = '\0';
  return kept < n ? 1 : 0;
}

// MATLAB leaves the value of an empty, struct or cell array undefined and Octave raises an error
// for them; so does this layer, so that a gateway relying on it shows in the tests.
double mxGetScalar(const mxArray* a) {
  if (a->cls == mxSTRUCT_CLASS || a->cls == mxCELL_CLASS)
    mexErrMsgTxt("mxGetScalar: a struct or cell array has no scalar value");
  // mexErrMsgTxt throws, so the read below is reached only when there is a first element. Of a
  // complex array it gives the real part.
  if (a->re.empty()) mexErrMsgTxt("mxGetScalar: an empty array has no first element");
  return host::elementValue(a->cls, a->re.data());
}

const char* mxGetClassName(const mxArray* a) {
  switch (a->cls) {
    case mxCELL_CLASS:
      return "cell";
    case mxSTRUCT_CLASS:
      return "struct";
    case mxLOGICAL_CLASS:
      return "logical";
    case mxCHAR_CLASS:
      return "char";
    case mxDOUBLE_CLASS:
      return "double";
    case mxSINGLE_CLASS:
      return "single";
    case mxINT8_CLASS:
      return "int8";
    case mxUINT8_CLASS:
      return "uint8";
    case mxINT16_CLASS:
      return "int16";
    case mxUINT16_CLASS:
      return "uint16";
    case mxINT32_CLASS:
      return "int32";
    case mxUINT32_CLASS:
      return "uint32";
    case mxINT64_CLASS:
      return "int64";
    case mxUINT64_CLASS:
      return "uint64";
    default:
      return "unknown";
  }
}

mxClassID mxGetClassID(const mxArray* a) { return a->cls; }

int mxGetNumberOfFields(const mxArray* a) { return static_cast<int>(a->fieldNames.size()); }

// The pointer refers to the array's own string and is valid only as long as the array.
const char* mxGetFieldNameByNumber(const mxArray* a, int field) {
  if (field < 0 || field >= mxGetNumberOfFields(a)) return nullptr;
  return a->fieldNames[field].c_str();
}

int mxGetFieldNumber(const mxArray* a, const char* name) {
  for (size_t i = 0; i < a->fieldNames.size(); ++i)
    if (a->fieldNames[i] == name) return static_cast<int>(i);
  return -1;
}

mxArray* mxGetFieldByNumber(const mxArray* a, mwIndex index, int field) {
  if (a->cls != mxSTRUCT_CLASS || field < 0 || field >= mxGetNumberOfFields(a) ||
      index >= mxGetNumberOfElements(a))
    return nullptr;
  return a->fields[index * a->fieldNames.size() + field].get();
}

// An unknown name becomes field -1, which mxGetFieldByNumber answers with null. Null therefore
// means a missing field, an index out of range or a field never set.
mxArray* mxGetField(const mxArray* a, mwIndex index, const char* name) {
  if (a->cls != mxSTRUCT_CLASS) return nullptr;
  return mxGetFieldByNumber(a, index, mxGetFieldNumber(a, name));
}

bool mxIsDouble(const mxArray* a) { return a->cls == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray* a) { return a->cls == mxSINGLE_CLASS; }
bool mxIsUint32(const mxArray* a) { return a->cls == mxUINT32_CLASS; }
bool mxIsUint8(const mxArray* a) { return a->cls == mxUINT8_CLASS; }
bool mxIsInt8(const mxArray* a) { return a->cls == mxINT8_CLASS; }
bool mxIsStruct(const mxArray* a) { return a->cls == mxSTRUCT_CLASS; }
bool mxIsLogical(const mxArray* a) { return a->cls == mxLOGICAL_CLASS; }
bool mxIsLogicalScalar(const mxArray* a) {
  return a->cls == mxLOGICAL_CLASS && mxGetNumberOfElements(a) == 1;
}
bool mxIsChar(const mxArray* a) { return a->cls == mxCHAR_CLASS; }
bool mxIsComplex(const mxArray* a) { return a->complex; }
// Our layer makes no sparse arrays.
bool mxIsSparse(const mxArray*) { return false; }
// Relies on mxClassID listing the numeric classes without a gap from double to uint64, with
// logical, char, struct and cell outside that range.
bool mxIsNumeric(const mxArray* a) { return a->cls >= mxDOUBLE_CLASS && a->cls <= mxUINT64_CLASS; }
bool mxIsEmpty(const mxArray* a) { return mxGetNumberOfElements(a) == 0; }

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls, mxComplexity flag) {
  return make(cls, ndim, dims, flag == mxCOMPLEX);
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity flag) {
  const mwSize dims[2] = {m, n};
  return make(cls, 2, dims, flag == mxCOMPLEX);
}

// Every byte is 0xFF where the other creators leave zeros, so an element not written afterwards
// stands out: a double reads as NaN, a uint8 as 255, an int32 as -1.
mxArray* mxCreateUninitNumericArray(mwSize ndim, const mwSize* dims, mxClassID cls,
                                    mxComplexity flag) {
  mxArray* a = make(cls, ndim, dims, flag == mxCOMPLEX);
  std::fill(a->re.begin(), a->re.end(), 0xFF);
  std::fill(a->im.begin(), a->im.end(), 0xFF);
  return a;
}

mxArray* mxCreateUninitNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity flag) {
  const mwSize dims[2] = {m, n};
  return mxCreateUninitNumericArray(2, dims, cls, flag);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
  return mxCreateNumericMatrix(m, n, mxDOUBLE_CLASS, flag);
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
  *mxGetPr(a) = value;
  return a;
}

mxArray* mxCreateLogicalArray(mwSize ndim, const mwSize* dims) {
  return make(mxLOGICAL_CLASS, ndim, dims, false);
}

mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) {
  const mwSize dims[2] = {m, n};
  return make(mxLOGICAL_CLASS, 2, dims, false);
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char** names) {
  const mwSize dims[2] = {m, n};
  mxArray* a = make(mxSTRUCT_CLASS, 2, dims, false);
  a->fieldNames.assign(names, names + nfields);
  // One null owner per field of each element, so a 2x2 struct with 3 fields gets 12.
  a->fields.resize(m * n * nfields);
  return a;
}

// "abc" gives a 1x3 char array and an empty text a 0x0 one.
mxArray* mxCreateString(const char* text) {
  const size_t n = std::strlen(text);
  mxArray* a = mxCreateNumericMatrix(n ? 1 : 0, n, mxCHAR_CLASS, mxREAL);
  for (size_t i = 0; i < n; ++i) {
    // Going through unsigned char keeps bytes above 127 positive: 0xE9 is stored as 233, not
    // sign-extended to 0xFFE9.
    const uint16_t c = static_cast<unsigned char>(text[i]);
    std::memcpy(a->re.data() + 2 * i, &c, 2);
  }
  return a;
}

// The struct takes ownership of value, and whatever the field held before is deleted. On a bad
// field or index the error is thrown first, so value stays in the arena.
void mxSetFieldByNumber(mxArray* a, mwIndex index, int field, mxArray* value) {
  if (a->cls != mxSTRUCT_CLASS || field < 0 || field >= mxGetNumberOfFields(a) ||
      index >= mxGetNumberOfElements(a))
    mexErrMsgTxt("mxSetFieldByNumber: no such field");
  // Must come with the store below: an array both listed in the arena and owned by the struct
  // would be freed twice.
  host::release(value);
  a->fields[index * a->fieldNames.size() + field].reset(value);
}

void mxSetField(mxArray* a, mwIndex index, const char* name, mxArray* value) {
  mxSetFieldByNumber(a, index, mxGetFieldNumber(a, name), value);
}

// Leaves the arena before the delete, or the clean-up after the call would free it again. Field
// values go with their struct, so pointers from mxGetField die here too.
void mxDestroyArray(mxArray* a) {
  host::release(a);
  delete a;
}

// Does not return: the exception unwinds the gateway's frames, running their destructors.
void mexErrMsgTxt(const char* text) { throw host::MexError(text); }

// The identifier is ignored, and a message longer than 1023 characters is cut there.
void mexErrMsgIdAndTxt(const char*, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  throw host::MexError(buf);
}

void mexWarnMsgTxt(const char* text) {
  if (host::g_printed) *host::g_printed += std::string("Warning: ") + text + "\n";
}

int mexPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs a copy taken beforehand.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? n : 0, '\0');
  // n + 1 leaves room for the terminator, which lands on the string's own closing null.
  if (n > 0) std::vsnprintf(&text[0], n + 1, format, again);
  va_end(again);
  if (host::g_printed)
    *host::g_printed += text;
  else
    std::fputs(text.c_str(), stdout);
  // Negative when the format could not be processed; nothing is printed then.
  return n;
}
}
