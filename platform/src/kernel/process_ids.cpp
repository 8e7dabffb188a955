// Process and thread identifiers. A thread's identifier is its kernel thread
// id: nonzero and unique among the live threads of the system, as on
// Windows.
#include <unistd.h>

#include "platform/kernel.h"
#include "thread_id.h"

namespace kd::kernel {

// A thread's id never changes, and the system call is costly on some hosts:
// it is asked once per thread.
constinit thread_local DWORD t_threadId [[gnu::tls_model("initial-exec")]] = 0;

DWORD FirstThreadId() {
  t_threadId = static_cast<DWORD>(gettid());
  return t_threadId;
}

}  // namespace kd::kernel

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return kd::kernel::CurrentThreadId(); }
