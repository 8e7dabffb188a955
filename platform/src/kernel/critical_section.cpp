// Recursive critical sections as Windows builds them: a plain lock taken by
// the first entry, with the owner's thread id and its entry count kept in
// the section, so that an owner enters again without touching the lock and
// anyone can ask who holds it. The lock is a heap-allocated std::mutex, so
// that setting one up can fail the way Windows documents it (no memory).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/kernel.h"
#include "thread_id.h"

namespace {

std::mutex& MutexOf(CRITICAL_SECTION* cs) { return *static_cast<std::mutex*>(cs->impl); }

std::atomic_ref<HANDLE> OwnerOf(CRITICAL_SECTION* cs) { return std::atomic_ref<HANDLE>(cs->OwningThread); }

HANDLE CallingThread() {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(kd::kernel::CurrentThreadId()));
}

// Only a thread that has just taken the lock: it owns the section, entered
// once.
void Entered(CRITICAL_SECTION* cs, HANDLE self) {
  OwnerOf(cs).store(self, std::memory_order_relaxed);
  cs->RecursionCount = 1;
}

}  // namespace

// Spinning buys nothing over the mutex's own adaptive wait; the count is
// accepted and ignored.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD /*spin*/) {
  if (!cs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->impl = new (std::nothrow) std::mutex;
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
  delete static_cast<std::mutex*>(cs->impl);
  cs->impl = nullptr;
}

// A thread finds its own id in the section only when it wrote it there
// itself, so the owner alone takes the first branch.
void EnterCriticalSection(CRITICAL_SECTION* cs) {
  const HANDLE self = CallingThread();
  if (OwnerOf(cs).load(std::memory_order_relaxed) == self) {
    ++cs->RecursionCount;
    return;
  }
  MutexOf(cs).lock();
  Entered(cs, self);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  const HANDLE self = CallingThread();
  if (OwnerOf(cs).load(std::memory_order_relaxed) == self) {
    ++cs->RecursionCount;
    return TRUE;
  }
  if (!MutexOf(cs).try_lock()) return FALSE;
  Entered(cs, self);
  return TRUE;
}

// Only the owner leaves, as on Windows.
void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  if (--cs->RecursionCount != 0) return;
  OwnerOf(cs).store(nullptr, std::memory_order_relaxed);
  MutexOf(cs).unlock();
}
