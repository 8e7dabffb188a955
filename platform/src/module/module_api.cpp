// LoadLibraryW and the other module functions over dlopen. A module handle is
// a KdModule record (module_registry.h); the main program has one too.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "kernel/file_descriptor.h"
#include "kernel/native_text.h"
#include "kernel/win32_error.h"
#include "module_registry.h"
#include "platform/kernel.h"
#include "platform/library_static.h"
#include "platform/text.h"

namespace {

using kd::kernel::FailWith;

bool IsMainProgramPath(const std::string& path) {
  std::error_code ec;
  const auto main = kd::module::Describe(kd::module::MainProgram());
  return main && !main->path.empty() && std::filesystem::equivalent(path, main->path, ec) && !ec;
}

// Looks `name` up in the module's own exports. dlsym on a handle also
// searches the object's dependencies (and, for the main program, every
// global library); Windows looks in the one module only, so a symbol that
// another object defines counts as missing.
void* OwnSymbol(HMODULE module, const char* name) {
  const auto view = kd::module::Describe(module);
  if (!view) return FailWith<void*>(nullptr, ERROR_INVALID_HANDLE);
  if (!name || reinterpret_cast<std::uintptr_t>(name) < 0x10000)  // no ordinals here
    return FailWith<void*>(nullptr, ERROR_PROC_NOT_FOUND);
  void* symbol = view->library ? dlsym(view->library, name) : nullptr;
  if (!symbol || kd::module::ObjectContaining(symbol) != view->linkMap)
    return FailWith<void*>(nullptr, ERROR_PROC_NOT_FOUND);
  return symbol;
}

// A module that is already loaded, by name or path (null: the main program).
HMODULE LoadedModule(LPCWSTR name, bool addReference) {
  if (!name) return kd::module::MainProgram();
  const auto native = kd::kernel::NativeName(name);
  if (!native) return nullptr;
  if (native->empty()) return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
  if (void* library = dlopen(native->c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    if (HMODULE module = kd::module::Adopt(library, addReference)) return module;
  } else if (IsMainProgramPath(*native)) {
    return kd::module::MainProgram();
  }
  return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
}

// Held over a load and the module's attach, as Windows' loader lock is, so
// that no thread uses a module whose DllMain has not finished. Recursive: a
// DllMain may load libraries itself.
std::recursive_mutex& LoaderLock() {
  static kd::LibraryStatic<std::recursive_mutex> lock;
  return lock.get();
}

// The module's DllMain at its first load; false when it refused.
bool AttachModule(HMODULE module) {
  if (!kd::module::FirstAttach(module)) return true;
  void* const entry = OwnSymbol(module, "DllMain");
  if (!entry) return true;
  return reinterpret_cast<DllMainFn>(entry)(module, DLL_PROCESS_ATTACH, nullptr) != FALSE;
}

// dlopen opens a path with a slash as it is, and waits forever on a FIFO:
// such a path must name a regular file (a bare name is searched for).
bool MayBeModuleFile(const std::string& native) {
  if (native.find('/') == std::string::npos) return true;
  const kd::kernel::FileDescriptor file = kd::kernel::OpenForReading(native.c_str());
  if (!file.valid()) return true;  // dlopen says why
  struct stat info {};
  return ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR path) {
  return kd::kernel::GuardAllocation<HMODULE>(nullptr, [&]() -> HMODULE {
    const std::lock_guard loader(LoaderLock());
    if (!path) return FailWith<HMODULE>(nullptr, ERROR_INVALID_PARAMETER);
    const auto native = kd::kernel::NativeName(path);
    if (!native) return nullptr;
    // dlopen("") would hand out the main program.
    if (native->empty()) return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
    if (!MayBeModuleFile(*native)) return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
    void* library = dlopen(native->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      // An executable cannot be dlopened, but Windows loads the program's own
      // file as the program's module.
      if (IsMainProgramPath(*native)) return kd::module::MainProgram();
      return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
    }
    HMODULE module = kd::module::Adopt(library, true);
    if (!module) return FailWith<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
    if (!AttachModule(module)) {
      kd::module::Release(module);
      return FailWith<HMODULE>(nullptr, ERROR_DLL_INIT_FAILED);
    }
    return module;
  });
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || !kd::module::Release(module)) return FailWith(FALSE, ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL KdFreeingLibrary() { return kd::module::Unloading() ? TRUE : FALSE; }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  return kd::kernel::GuardAllocation<FARPROC>(nullptr,
                          [&] { return reinterpret_cast<FARPROC>(OwnSymbol(module, name)); });
}

const void* KdGetModuleSymbol(HMODULE module, const char* name) {
  return kd::kernel::GuardAllocation<const void*>(nullptr, [&] { return OwnSymbol(module, name); });
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  return kd::kernel::GuardAllocation<HMODULE>(nullptr, [&] { return LoadedModule(name, false); });
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  constexpr DWORD kKnownFlags =
      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (!module) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  *module = nullptr;
  if (flags & ~kKnownFlags) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  // A counted handle is balanced by the caller's FreeLibrary.
  const bool addReference = !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  return kd::kernel::GuardAllocation(FALSE, [&]() -> BOOL {
    HMODULE found = nullptr;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
      found = kd::module::FromAddress(name, addReference);
      if (!found) return FailWith(FALSE, ERROR_MOD_NOT_FOUND);
    } else {
      found = LoadedModule(name, addReference);
      if (!found) return FALSE;
    }
    *module = found;
    return TRUE;
  });
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD cch) {
  return kd::kernel::GuardAllocation<DWORD>(0, [&]() -> DWORD {
    const auto view = kd::module::Describe(module);
    if (!view) return FailWith<DWORD>(0, ERROR_MOD_NOT_FOUND);
    if (!buffer && cch > 0) return FailWith<DWORD>(0, ERROR_INVALID_PARAMETER);
    const std::u16string path = kd::AnsiToWide(view->path);
    if (cch == 0) return FailWith<DWORD>(0, ERROR_INSUFFICIENT_BUFFER);
    if (path.size() < cch) {
      std::copy(path.begin(), path.end(), buffer);
      buffer[path.size()] = u'\0';
      return static_cast<DWORD>(path.size());
    }
    // Windows truncates, terminates, returns the buffer size and says why.
    std::copy(path.begin(), path.begin() + (cch - 1), buffer);
    buffer[cch - 1] = u'\0';
    return FailWith(cch, ERROR_INSUFFICIENT_BUFFER);
  });
}
