#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "host.h"

#ifndef TRACKER_HOST_MODULE_DIR
#define TRACKER_HOST_MODULE_DIR "."
#endif

namespace host {

namespace {
constexpr size_t kSpareSlots = 8;
}  // namespace

void ArrayDeleter::operator()(mxArray* a) const { mxDestroyArray(a); }

Module::Module(const std::string& name) {
  const std::string path = name.find('/') == std::string::npos
                               ? std::string(TRACKER_HOST_MODULE_DIR) + "/" + name + ".so"
                               : name;
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error("cannot open module " + path + ": " + dlerror());
  gateway_ = reinterpret_cast<Gateway>(dlsym(handle_, "mexFunction"));
  if (!gateway_) {
    dlclose(handle_);
    throw std::runtime_error("module " + path + " has no mexFunction");
  }
}

Module::~Module() { dlclose(handle_); }

Result Module::call(const std::vector<const mxArray*>& inputs, int nlhs) const {
  return host::call(gateway_, inputs, nlhs);
}

Result call(Gateway gateway, const std::vector<const mxArray*>& inputs, int nlhs) {
  Result r;
  std::vector<mxArray*> arena;
  // The host offers max(nlhs, 1) slots; the spare ones behind them catch a gateway that stores
  // past its slots.
  const size_t slots = nlhs > 1 ? nlhs : 1;
  std::vector<mxArray*> plhs(slots + kSpareSlots, nullptr);
  std::vector<const mxArray*> prhs(inputs);
  beginCall(&arena, &r.printed);
  try {
    gateway(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
  } catch (const MexError& e) {
    r.failed = true;
    r.error = e.text();
  } catch (const std::exception& e) {
    r.failed = r.escaped = true;
    r.error = e.what();
  } catch (...) {
    r.failed = r.escaped = true;
    r.error = "unknown exception";
  }
  for (size_t k = slots; k < plhs.size(); ++k) {
    if (plhs[k] && !r.escaped) {
      r.failed = r.escaped = true;
      r.error =
          "the gateway stored output " + std::to_string(k + 1) + " of " + std::to_string(slots);
    }
  }
  // The real hosts discard what a failed call stored; it is handed back here all the same, so that
  // tests can see an output made before the error.
  for (size_t k = 0; k < slots; ++k) {
    if (plhs[k] && !r.escaped) adopt(plhs[k]);
    r.outputs.emplace_back(r.escaped ? nullptr : plhs[k]);
  }
  endCall();
  for (mxArray* a : arena)
    if (a) mxDestroyArray(a);
  return r;
}

Result Module::call(std::initializer_list<const Array*> inputs, int nlhs) const {
  std::vector<const mxArray*> raw;
  for (const Array* a : inputs) raw.push_back(a->get());
  return call(raw, nlhs);
}

}  // namespace host
