// The module's count of live objects and server locks, which DllCanUnloadNow
// reports, and the base that makes every object of this server count in it.
#pragma once

#include "platform/com_object.h"

namespace kd::iviconfig {

void ModuleAddRef();
void ModuleRelease();
bool ModuleInUse();

// Keeps the module in use for as long as the object that holds it lives.
class ModuleLock {
 public:
  ModuleLock() { ModuleAddRef(); }
  ~ModuleLock() { ModuleRelease(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

template <class Derived, class... Interfaces>
using ServerObject = BasicComObject<ModuleLock, Derived, Interfaces...>;

}  // namespace kd::iviconfig
