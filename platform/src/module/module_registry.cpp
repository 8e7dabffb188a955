/*
 * Keeps one record per library handed out by the module functions, keyed by its link map, plus a
 * fixed record for the main program that is never counted or closed. Adopt turns a fresh dlopen
 * reference into a record: a new link map keeps that reference, while a known one closes the extra
 * reference and may raise the record's count. Release lowers the count and, at zero, removes the
 * record and calls dlclose outside the mutex. Lookups by handle or address go through the same
 * mutex-guarded table.
 */
#include "module_registry.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/library_static.h"

namespace kd::module {
namespace {

// How many unloads through the loader this thread is in: the unload steps
// that dlclose runs then know that the process goes on (see KdFreeingLibrary).
thread_local int t_unloads = 0;

// Every dlclose of the loader: the last reference unloads the library.
void CloseLibrary(void* library) {
  // A counter rather than a flag stays right when dlclose runs a destructor that frees another
  // library on the same thread.
  ++t_unloads;
  dlclose(library);
  --t_unloads;
}

const void* LinkMapOf(void* library) {
  link_map* map = nullptr;
  // A null result makes AdoptOrThrow close the library and adopt nothing.
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

std::string AbsolutePath(const char* name) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
  // When the current directory cannot be read, the name is kept as given, so a record's path may
  // be relative.
  return ec ? std::string(name) : absolute.string();
}

std::string MainProgramPath() {
  std::error_code ec;
  // Without /proc/self/exe the main program's path stays empty, and no path is then matched
  // against it.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

class Registry {
 public:
  Registry() {
    // dlopen(nullptr) is the main program; its link map is how an adopted library or an address is
    // recognised as the program itself.
    main_.library = dlopen(nullptr, RTLD_NOW);
    main_.linkMap = main_.library ? LinkMapOf(main_.library) : nullptr;
    main_.path = MainProgramPath();
  }

  HMODULE Main() { return &main_; }

  // Owns one dlopen reference to `library`: on any exception it is closed before the exception
  // goes on, so callers never close it themselves.
  HMODULE Adopt(void* library, bool addReference) {
    try {
      return AdoptOrThrow(library, addReference);
    } catch (...) {
      CloseLibrary(library);
      throw;
    }
  }

  // An object not yet in the table is reopened with RTLD_NOLOAD, which succeeds only while it is
  // still loaded, and adopted after the mutex is dropped, because Adopt takes it again.
  HMODULE FromLinkMap(const void* linkMap, bool addReference) {
    {
      const std::lock_guard lock(mutex_);
      if (linkMap == main_.linkMap) return &main_;
      if (KdModule* known = FindByLinkMap(linkMap)) {
        if (addReference) ++known->references;
        return known;
      }
    }
    const auto* map = static_cast<const link_map*>(linkMap);
    void* library = map->l_name ? dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD) : nullptr;
    return library ? Adopt(library, addReference) : nullptr;
  }

  bool Release(HMODULE module) {
    std::unique_ptr<KdModule> unloaded;
    {
      const std::lock_guard lock(mutex_);
      if (module == &main_) return true;
      const auto it = std::find_if(modules_.begin(), modules_.end(),
                                   [&](const auto& record) { return record.get() == module; });
      if (it == modules_.end()) return false;
      // A record adopted without a reference has count 0 and is unloaded by its first Release; the
      // count never goes below zero.
      if ((*it)->references > 0) --(*it)->references;
      if ((*it)->references > 0) return true;
      unloaded = std::move(*it);
      modules_.erase(it);
    }
    // The record has already left the table, so no other thread finds it while dlclose runs.
    CloseLibrary(unloaded->library);
    return true;
  }

  bool FirstAttach(HMODULE module) {
    const std::lock_guard lock(mutex_);
    if (module == &main_) return false;
    for (const auto& record : modules_) {
      if (record.get() != module) continue;
      // True only on the first call for a record, so the attach runs once per load even when a
      // counted library is loaded again.
      const bool first = !record->attached;
      record->attached = true;
      return first;
    }
    return false;
  }

  std::optional<ModuleView> Describe(HMODULE module) {
    const std::lock_guard lock(mutex_);
    // A null handle stands for the main program.
    if (!module || module == &main_) return ModuleView{main_.library, main_.linkMap, main_.path};
    for (const auto& record : modules_)
      if (record.get() == module) return ModuleView{record->library, record->linkMap, record->path};
    return std::nullopt;
  }

 private:
  HMODULE AdoptOrThrow(void* library, bool addReference) {
    const void* linkMap = LinkMapOf(library);
    if (!linkMap) {
      CloseLibrary(library);
      return nullptr;
    }
    bool duplicate = false;
    HMODULE module = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (linkMap == main_.linkMap) {
        module = &main_;
        duplicate = true;
      } else if (KdModule* known = FindByLinkMap(linkMap)) {
        module = known;
        duplicate = true;
        if (addReference) ++known->references;
      } else {
        auto record = std::make_unique<KdModule>();
        record->library = library;
        record->linkMap = linkMap;
        const auto* map = static_cast<const link_map*>(linkMap);
        record->path = map && map->l_name ? AbsolutePath(map->l_name) : std::string();
        // Example: GetModuleHandleW adopts with no reference (0), LoadLibraryW with one (1); later
        // adoptions of the same link map add to it only when counted.
        record->references = addReference ? 1 : 0;
        module = record.get();
        modules_.push_back(std::move(record));
      }
    }
    // Outside the lock: dlclose may run a library's destructors, which may
    // call back into the module functions.
    if (duplicate) CloseLibrary(library);
    return module;
  }

  KdModule* FindByLinkMap(const void* linkMap) {
    for (const auto& record : modules_)
      if (record->linkMap == linkMap) return record.get();
    return nullptr;
  }

  std::mutex mutex_;
  KdModule main_;
  std::vector<std::unique_ptr<KdModule>> modules_;
};

// Lives as long as the library: destructors of other objects may still
// free libraries while the process exits.
Registry& TheRegistry() {
  static kd::LibraryStatic<Registry> registry;
  return registry.get();
}

}  // namespace

HMODULE MainProgram() { return TheRegistry().Main(); }

HMODULE Adopt(void* library, bool addReference) {
  return TheRegistry().Adopt(library, addReference);
}

// _dl_find_object finds the object without dladdr's search for the nearest
// symbol, which takes a scan of every exported symbol: message reports ask
// this for each report.
const void* ObjectContaining(const void* address) {
  dl_find_object found{};
  if (_dl_find_object(const_cast<void*>(address), &found) != 0) return nullptr;
  return found.dlfo_link_map;
}

HMODULE FromAddress(const void* address, bool addReference) {
  const void* linkMap = ObjectContaining(address);
  return linkMap ? TheRegistry().FromLinkMap(linkMap, addReference) : nullptr;
}

bool FirstAttach(HMODULE module) { return TheRegistry().FirstAttach(module); }

bool Release(HMODULE module) { return TheRegistry().Release(module); }

// True only while this thread is inside a dlclose issued by CloseLibrary.
bool Unloading() { return t_unloads > 0; }

std::optional<ModuleView> Describe(HMODULE module) { return TheRegistry().Describe(module); }

}  // namespace kd::module
