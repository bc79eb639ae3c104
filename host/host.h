// The loader side of our host layer: opens a module, calls its gateway as a host would and hands
// back the outputs, the error text or what the module printed.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"

namespace host {

// Raised by mexErrMsgTxt. Deliberately not a std::exception, so a gateway's own handlers let it
// through to the host, as the real hosts' error mechanism does.
class MexError {
 public:
  explicit MexError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct ArrayDeleter {
  void operator()(mxArray* a) const;
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

struct Result {
  std::vector<Array> outputs;  // the first max(nlhs, 1) slots; null where the gateway left none
  std::string error;           // the text of mexErrMsgTxt, empty on success
  std::string printed;         // what mexPrintf wrote
  bool failed = false;
  // Always a gateway fault: a C++ exception left mexFunction, or an output was stored past the
  // max(nlhs, 1) slots (no outputs are handed back then).
  bool escaped = false;
};

using Gateway = void (*)(int, mxArray**, int, const mxArray**);

// Calls a gateway as a host would. Calls on different threads are independent.
Result call(Gateway gateway, const std::vector<const mxArray*>& inputs, int nlhs);

class Module {
 public:
  // Opens NAME from the folder our host-layer modules are built into (or a full path to a file).
  explicit Module(const std::string& name);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  Result call(const std::vector<const mxArray*>& inputs, int nlhs) const;
  Result call(std::initializer_list<const Array*> inputs, int nlhs) const;

 private:
  void* handle_ = nullptr;
  Gateway gateway_ = nullptr;
};

// Internal to the layer: the arena of arrays created during a call.
void beginCall(std::vector<mxArray*>* arena, std::string* printed);
void endCall();
void adopt(mxArray* a);
// One element of a numeric or logical class at p, as a double.
double elementValue(mxClassID cls, const unsigned char* p);

}  // namespace host
