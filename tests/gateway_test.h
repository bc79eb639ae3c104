// The check every gateway test makes of its documented messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing.h"

struct MessageCase {
  std::vector<const mxArray*> in;
  std::string message;
};

// Each call must end in its message through the host's error: no C++ exception escaping the
// gateway and no output left behind.
inline void expectMessages(const host::Module& module, const std::vector<MessageCase>& cases,
                           int nlhs) {
  for (const MessageCase& c : cases) {
    const host::Result r = module.call(c.in, nlhs);
    EXPECT_TRUE(r.failed) << c.message;
    EXPECT_FALSE(r.escaped) << c.message;
    EXPECT_EQ(r.error, c.message);
    for (const host::Array& out : r.outputs) EXPECT_EQ(out, nullptr) << c.message;
  }
}
