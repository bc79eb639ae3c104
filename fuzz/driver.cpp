// libFuzzer entry for one gateway: decodes the bytes into a call and makes it through our host
// layer. A clean error or outputs are both fine; a sanitizer report, a crash, a hang, a leak, an
// exception leaving mexFunction or a changed input is a finding.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format.h"
#include "host.h"

namespace {

// Never closed: the sanitizers symbolise leaks and reports through the module's mapping.
const host::Module* g_module = nullptr;

[[noreturn]] void finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_module = new host::Module(TRACKER_FUZZ_MODULE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Call call = fuzz::decode(data, size);
  std::vector<const mxArray*> inputs;
  std::vector<std::string> before;
  for (const host::Array& a : call.inputs) {
    inputs.push_back(a.get());
    before.push_back(fuzz::fingerprint(a.get()));
  }
  const host::Result r = g_module->call(inputs, call.nlhs);
  if (r.escaped) finding("exception escaped the gateway", r.error);
  for (size_t i = 0; i < inputs.size(); ++i)
    if (fuzz::fingerprint(inputs[i]) != before[i])
      finding("the gateway changed input", std::to_string(i + 1));
  return 0;
}
