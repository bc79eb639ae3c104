// The byte format of the gateway fuzzers: one call, its requested output count and its input
// arrays. Every byte string decodes to some call (missing bytes read as 0), so libFuzzer's
// mutations always reach the gateway; the seed generator writes valid calls in the same format.
//
//   call    := nlhs:u8 (mod 7) nrhs:u8 (mod 12) array * nrhs
//   array   := kind:u8 (mod 9) dims body
//              kinds: double single logical uint32 uint8 int8 char struct complex-double
//   dims    := ndim:u8 (2 + ndim mod 3 dimensions) dim:u8 * ndim
//              a dim byte below 250 is the size itself; 250..255 stand for
//              256, 365, 512, 1000, 2048 and 4096
//              the element count is capped (numeric kCap, struct kStructCap, the whole call
//              kBudget) by halving the largest dimension
//   numeric := mode:u8 (mod 4): 0 zeros, 1 one value per element, 2 one value for all,
//              3 start value, step value (element i holds start + i * step)
//   struct  := nfields:u8 (mod 6) name:u8 (mod 16, the names in format.cpp) * nfields,
//              then array * (numel * nfields), element by element; a struct nested deeper
//              than kDepth decodes as double
//   value   := t:u8: t < 240 is the whole number t - 32, 240..254 a special value
//              (NaN, infinities, huge, tiny, limits of the integer classes, ...), 255 is
//              followed by the eight raw bytes of a double
// Integer classes take values rounded and saturated, NaN as 0; logicals take value != 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace fuzz {

constexpr size_t kCap = 4096;
constexpr size_t kStructCap = 4;
constexpr size_t kBudget = 16384;
constexpr int kDepth = 2;

enum Kind : uint8_t {
  kDouble,
  kSingle,
  kLogical,
  kUint32,
  kUint8,
  kInt8,
  kChar,
  kStruct,
  kComplex,
  kKinds
};

struct Call {
  int nlhs = 0;
  std::vector<host::Array> inputs;
};

Call decode(const uint8_t* data, size_t size);

// Class, size, data and fields, recursively: equal before and after a call when the gateway
// left its inputs alone.
std::string fingerprint(const mxArray* a);

// The encoder side, for seeds. A node is a numeric array (values in column-major order, one
// per element, or none for zeros) or a struct whose fields are given for its single element.
struct Node {
  Kind kind = kDouble;
  std::vector<unsigned> dims;
  std::vector<double> values;
  std::vector<std::pair<std::string, Node>> fields;
};

Node array(Kind kind, std::vector<unsigned> dims, std::vector<double> values = {});
Node scalar(double v);
Node structOf(std::vector<std::pair<std::string, Node>> fields);

std::vector<uint8_t> encode(int nlhs, const std::vector<Node>& inputs);

}  // namespace fuzz
