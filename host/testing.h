// Small builders and readers for tests that call gateways through our host layer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace host {

// Column-major values; dims default to a column when empty.
Array doubles(std::vector<mwSize> dims, const std::vector<double>& values = {});
Array matrix(mwSize rows, mwSize cols, const std::vector<double>& values = {});
Array scalar(double value);
Array singles(mwSize rows, mwSize cols, const std::vector<float>& values = {});
Array uint32s(mwSize rows, mwSize cols, const std::vector<uint32_t>& values = {});
Array logicals(mwSize rows, mwSize cols, const std::vector<bool>& values = {});
Array numeric(mxClassID cls, std::vector<mwSize> dims);
Array complexMatrix(mwSize rows, mwSize cols);
Array text(const std::string& s);
// A 1x1 struct; each field value is moved in.
Array structOf(std::vector<std::pair<std::string, Array>> fields);

std::vector<double> values(const mxArray* a);  // any numeric or logical class, as doubles
std::vector<mwSize> dims(const mxArray* a);

}  // namespace host
