// The records behind HMODULE: one per loaded object, keyed by the dynamic
// linker's own identity of the object so that every path that reaches the
// same library gives the same handle.
#pragma once

#include <optional>
#include <string>

#include "platform/wintypes.h"

struct KdModule {
  void* library = nullptr;        // dlopen handle; the record holds one reference
  const void* linkMap = nullptr;  // the loaded object's identity
  std::string path;               // absolute, UTF-8
  ULONG references = 0;           // LoadLibraryW and counted GetModuleHandleExW calls
  bool attached = false;          // its DllMain was called for the process
};

namespace kd::module {

// The main program's record; it lives for the whole process.
HMODULE MainProgram();

// Records a library that dlopen returned; the registry takes over that dlopen
// reference. With `addReference` the module's count goes up by one, as
// LoadLibraryW does; without, the call only looks the module up.
HMODULE Adopt(void* library, bool addReference);

// The module that contains `address`; null when no loaded object does.
HMODULE FromAddress(const void* address, bool addReference);

// True the first time it is asked for a module (not the main program):
// the caller then runs the module's attach.
bool FirstAttach(HMODULE module);

// Drops one reference; the last one unloads the library. False for a handle
// that is not (or no longer) a module. The main program is never unloaded.
bool Release(HMODULE module);

// Whether the calling thread is unloading a library through the loader.
bool Unloading();

struct ModuleView {
  void* library;
  const void* linkMap;
  std::string path;
};
// What a live module handle refers to (null: the main program); nullopt for
// a handle that is not a module.
std::optional<ModuleView> Describe(HMODULE module);

// The object that contains `address` (a link map), or null.
const void* ObjectContaining(const void* address);

}  // namespace kd::module
