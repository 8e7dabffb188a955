// The calling thread's last error code.
#include "platform/kernel.h"

namespace {
thread_local DWORD t_lastError = 0;
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD err) { t_lastError = err; }
