// The module object: what exists once for the whole library rather than for
// one COM object. It is built when the library is loaded and destroyed when
// it is unloaded; the library's entry points (module_exports.cpp) work on
// it.
#pragma once

#include <vector>

#include "com/module/object_map.h"
#include "com/module/registration_script.h"
#include "platform/critical_section.h"
#include "platform/windows.h"

namespace kd::com {

class CKeldarionModule {
 public:
  // Sets up the module lock; a lock that cannot be set up (here or in the
  // object map) marks the initialization failed.
  CKeldarionModule();
  // Runs the end-of-module work, releases the cached class object and
  // deletes the module lock.
  ~CKeldarionModule();
  CKeldarionModule(const CKeldarionModule&) = delete;
  CKeldarionModule& operator=(const CKeldarionModule&) = delete;

  // What keeps the library in use; each returns the count after its change.
  LONG Lock();
  LONG Unlock();
  LONG GetLockCount() const;

  // Guards the process-wide lazy data.
  CriticalSection& ModuleLock() { return moduleLock_; }
  bool InitializationFailed() const { return initFailed_ || !objects_.IsSetUp(); }
  ObjectMap& Objects() { return objects_; }

  // A clean-up step for the end of the module.
  HRESULT AddTermFunc(void (*step)());

  // The replacement every registration script gets: APPID.
  HRESULT AddCommonRGSReplacements(Replacements& replacements) const;

 private:
  ObjectMap objects_;
  CriticalSection moduleLock_;
  bool initFailed_ = false;
  std::vector<void (*)()> termFuncs_;
};

// The process's module object.
CKeldarionModule& Module();

}  // namespace kd::com
