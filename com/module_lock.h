// The module's lock count: what keeps the library loaded. Every live driver
// and channel object holds one lock, taken when it is made and given back
// when it is destroyed; the module's unload test reads the count.
#pragma once

#include "platform/windows.h"

namespace kd::com {

// Each returns the count after its change.
LONG LockModule();
LONG UnlockModule();
LONG ModuleLockCount();

// One lock of the module for the life of the member that holds it.
class ModuleLock {
 public:
  ModuleLock() { LockModule(); }
  ~ModuleLock() { UnlockModule(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace kd::com
