/*
 * Opens a gateway library by name or path, looks up its mexFunction and runs it in this process,
 * reporting what the gateway throws in a Result. A Module holds the library open for its lifetime,
 * and both its call overloads end in the free function call, which runs the gateway between
 * beginCall and endCall.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>
#include <string>

#include "host.h"

#ifndef TRACKER_HOST_MODULE_DIR
#define TRACKER_HOST_MODULE_DIR "."
#endif
#ifndef TRACKER_HOST_MODULE_SUFFIX
#define TRACKER_HOST_MODULE_SUFFIX ".so"
#endif

namespace host {

namespace {
constexpr size_t kSpareSlots = 8;

// The system's loader: dlopen, or LoadLibrary on Windows.
#ifdef _WIN32
void* openLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* symbolOf(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
std::string loaderError() { return "Windows error " + std::to_string(GetLastError()); }
#else
// RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a call; RTLD_LOCAL
// keeps one module's mexFunction from being bound by libraries loaded later.
void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbolOf(void* library, const char* name) { return dlsym(library, name); }
void closeLibrary(void* library) { dlclose(library); }
std::string loaderError() { return dlerror(); }
#endif
}  // namespace

void ArrayDeleter::operator()(mxArray* a) const { mxDestroyArray(a); }

Module::Module(const std::string& name) {
  // With the default macros, "thr" becomes "./thr.so"; a name containing a slash is taken as the
  // path itself.
  const std::string path =
      name.find('/') == std::string::npos
          ? std::string(TRACKER_HOST_MODULE_DIR) + "/" + name + TRACKER_HOST_MODULE_SUFFIX
          : name;
  handle_ = openLibrary(path);
  if (!handle_) throw std::runtime_error("cannot open module " + path + ": " + loaderError());
  gateway_ = reinterpret_cast<Gateway>(symbolOf(handle_, "mexFunction"));
  if (!gateway_) {
    // The destructor does not run when a constructor throws, so the handle is released here.
    closeLibrary(handle_);
    throw std::runtime_error("module " + path + " has no mexFunction");
  }
}

Module::~Module() { closeLibrary(handle_); }

Result Module::call(const std::vector<const mxArray*>& inputs, int nlhs) const {
  return host::call(gateway_, inputs, nlhs);
}

Result call(Gateway gateway, const std::vector<const mxArray*>& inputs, int nlhs) {
  Result r;
  std::vector<mxArray*> arena;
  // The host offers max(nlhs, 1) slots; the spare ones behind them catch a gateway that stores
  // past its slots.
  const size_t slots = nlhs > 1 ? nlhs : 1;
  // For nlhs = 0 this makes 1 + 8 entries, for nlhs = 3 it makes 3 + 8. They start null, so a
  // non-null entry afterwards was stored by the gateway.
  std::vector<mxArray*> plhs(slots + kSpareSlots, nullptr);
  std::vector<const mxArray*> prhs(inputs);
  beginCall(&arena, &r.printed);
  try {
    gateway(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
  } catch (const MexError& e) {
    // A MexError leaves escaped false, so outputs stored before it are still returned.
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
      // Setting escaped also ends the reporting: only the first stray store is named, and an
      // earlier escaped exception keeps its message.
      r.failed = r.escaped = true;
      r.error =
          "the gateway stored output " + std::to_string(k + 1) + " of " + std::to_string(slots);
    }
  }
  // The real hosts discard what a failed call stored; it is handed back here all the same, so that
  // tests can see an output made before the error.
  for (size_t k = 0; k < slots; ++k) {
    if (plhs[k] && !r.escaped) adopt(plhs[k]);
    // An escaped call still yields one entry per slot, all null.
    r.outputs.emplace_back(r.escaped ? nullptr : plhs[k]);
  }
  endCall();
  for (mxArray* a : arena)
    if (a) mxDestroyArray(a);
  return r;
}

// The inputs are only borrowed, and each pointer is dereferenced, so none may be null.
Result Module::call(std::initializer_list<const Array*> inputs, int nlhs) const {
  std::vector<const mxArray*> raw;
  for (const Array* a : inputs) raw.push_back(a->get());
  return call(raw, nlhs);
}

}  // namespace host
