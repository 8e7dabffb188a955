#include "com/module_lock.h"

#include <atomic>

namespace kd::com {

namespace {

std::atomic<LONG> g_locks{0};

}  // namespace

LONG LockModule() { return g_locks.fetch_add(1, std::memory_order_relaxed) + 1; }

// An object destroyed on one thread must be seen gone by the unload test on
// another.
LONG UnlockModule() { return g_locks.fetch_sub(1, std::memory_order_acq_rel) - 1; }

LONG ModuleLockCount() { return g_locks.load(std::memory_order_acquire); }

}  // namespace kd::com
