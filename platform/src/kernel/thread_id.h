// The calling thread's id as the kernel's own code reads it: from the
// thread's block, without a call, since every lock entry asks for it.
#pragma once

#include "platform/wintypes.h"

namespace kd::kernel {

// 0 until the thread first asks; a kernel thread id is never 0. This
// library is loaded with the program, so the initial-exec model holds.
extern constinit thread_local DWORD t_threadId [[gnu::tls_model("initial-exec")]];

DWORD FirstThreadId();

inline DWORD CurrentThreadId() {
  const DWORD id = t_threadId;
  return id != 0 ? id : FirstThreadId();
}

}  // namespace kd::kernel
