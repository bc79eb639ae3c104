/*
 * Turns C++ vectors into mxArrays and back for tests. The numeric builders allocate a zero-filled
 * array and copy the given values over it, so leaving the values out gives zeros. Builders return
 * an owning Array, and structOf passes such arrays on to a struct that owns them from then on.
 * values and dims copy the other way, so their results outlive the array.
 */
#include "testing.h"

#include <cstring>
#include <stdexcept>

namespace host {

Array numeric(mxClassID cls, std::vector<mwSize> d) {
  return Array(mxCreateNumericArray(d.size(), d.data(), cls, mxREAL));
}

Array doubles(std::vector<mwSize> d, const std::vector<double>& v) {
  // With no values either, this gives a 0x1 array.
  if (d.empty()) d = {v.size(), 1};
  Array a = numeric(mxDOUBLE_CLASS, d);
  if (!v.empty()) {
    if (v.size() != mxGetNumberOfElements(a.get())) throw std::invalid_argument("doubles: count");
    std::memcpy(mxGetPr(a.get()), v.data(), v.size() * sizeof(double));
  }
  return a;
}

Array matrix(mwSize rows, mwSize cols, const std::vector<double>& v) {
  return doubles({rows, cols}, v);
}

Array scalar(double value) { return Array(mxCreateDoubleScalar(value)); }

Array singles(mwSize rows, mwSize cols, const std::vector<float>& v) {
  Array a = numeric(mxSINGLE_CLASS, {rows, cols});
  // mxGetData is null for an empty array, so the copy is skipped when there is nothing to copy.
  if (!v.empty()) std::memcpy(mxGetData(a.get()), v.data(), v.size() * sizeof(float));
  return a;
}

Array uint32s(mwSize rows, mwSize cols, const std::vector<uint32_t>& v) {
  Array a = numeric(mxUINT32_CLASS, {rows, cols});
  if (!v.empty()) std::memcpy(mxGetData(a.get()), v.data(), v.size() * sizeof(uint32_t));
  return a;
}

Array logicals(mwSize rows, mwSize cols, const std::vector<bool>& v) {
  Array a(mxCreateLogicalMatrix(rows, cols));
  mxLogical* p = mxGetLogicals(a.get());
  // std::vector<bool> has no plain array of bools to memcpy from, hence the element-wise copy.
  for (size_t i = 0; i < v.size(); ++i) p[i] = v[i];
  return a;
}

Array complexMatrix(mwSize rows, mwSize cols) {
  return Array(mxCreateDoubleMatrix(rows, cols, mxCOMPLEX));
}

Array text(const std::string& s) { return Array(mxCreateString(s.c_str())); }

Array structOf(std::vector<std::pair<std::string, Array>> fields) {
  std::vector<const char*> names;
  for (auto& f : fields) names.push_back(f.first.c_str());
  // The name pointers borrow from fields, which must stay alive until the struct has copied the
  // names.
  Array s(mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data()));
  for (size_t i = 0; i < fields.size(); ++i)
    mxSetFieldByNumber(s.get(), 0, static_cast<int>(i), fields[i].second.release());
  return s;
}

std::vector<double> values(const mxArray* a) {
  // Char and struct arrays are refused; of a complex array only the real parts are read.
  if (!mxIsNumeric(a) && !mxIsLogical(a)) throw std::invalid_argument("values: unsupported class");
  const size_t n = mxGetNumberOfElements(a);
  std::vector<double> out(n);
  const unsigned char* p = static_cast<const unsigned char*>(mxGetData(a));
  const size_t w = mxGetElementSize(a);
  for (size_t i = 0; i < n; ++i) out[i] = elementValue(mxGetClassID(a), p + i * w);
  return out;
}

std::vector<mwSize> dims(const mxArray* a) {
  const mwSize* d = mxGetDimensions(a);
  return std::vector<mwSize>(d, d + mxGetNumberOfDimensions(a));
}

}  // namespace host
