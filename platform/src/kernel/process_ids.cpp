// Process and thread identifiers. A thread's identifier is its kernel thread
// id: nonzero and unique among the live threads of the system, as on
// Windows.
#include <unistd.h>

#include "platform/kernel.h"

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }
