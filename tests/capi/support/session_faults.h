// Failures of the IVI-C session library on demand. This test program defines
// the library's exported functions that the bridge uses to make a session;
// the link prefers them, and each forwards to the library's own unless a
// failure was asked for.
#pragma once

#include <atomic>

namespace capi_test {

struct SessionFaults {
  // The next call fails with IVICSHARED_ERROR_OUT_OF_MEMORY.
  std::atomic<bool> failNew{false};
  std::atomic<bool> failSetDataPtr{false};
};

SessionFaults& Faults();

}  // namespace capi_test
