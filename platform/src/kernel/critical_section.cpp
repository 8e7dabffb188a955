// Recursive critical sections over a heap-allocated std::recursive_mutex, so
// that setting one up can fail the way Windows documents it (no memory).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/kernel.h"

namespace {

std::recursive_mutex& MutexOf(CRITICAL_SECTION* cs) { return *static_cast<std::recursive_mutex*>(cs->impl); }

}  // namespace

// Spinning buys nothing over the mutex's own adaptive wait; the count is
// accepted and ignored.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD /*spin*/) {
  if (!cs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cs->impl = new (std::nothrow) std::recursive_mutex;
  if (!cs->impl) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

// Windows raises an exception when this cannot allocate; there is no way to
// report failure here, and carrying on with a lock that does not exclude
// would corrupt whatever it guards.
void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  if (!InitializeCriticalSectionAndSpinCount(cs, 0)) {
    std::fputs("InitializeCriticalSection: out of memory\n", stderr);
    std::abort();
  }
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) return;
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { MutexOf(cs).lock(); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return MutexOf(cs).try_lock() ? TRUE : FALSE; }

void LeaveCriticalSection(CRITICAL_SECTION* cs) { MutexOf(cs).unlock(); }
