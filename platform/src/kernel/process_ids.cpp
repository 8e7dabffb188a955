// Process and thread identifiers. A thread's identifier is its kernel thread
// id: nonzero and unique among the live threads of the system, as on
// Windows.
#include <unistd.h>

#include "platform/kernel.h"

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// A thread's id never changes, and the system call is costly on some hosts;
// the trace asks for it on every record.
DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(gettid());
  return id;
}
