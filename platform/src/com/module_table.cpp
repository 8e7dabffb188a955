// The in-process server modules that activation has loaded, one per path.
// Modules stay loaded: objects they served may outlive any count we keep.
#include "module_table.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/kernel.h"
#include "platform/library_static.h"

namespace {

struct ModuleTable {
  // Recursive: a module's load-time code may itself activate a class that
  // lives in another module.
  std::recursive_mutex mutex;
  std::map<std::u16string, HMODULE, std::less<>> modules;
};

ModuleTable& Modules() {
  static kd::LibraryStatic<ModuleTable> table;
  return table.get();
}

}  // namespace

namespace kd::com {

HMODULE LoadServerModule(std::u16string_view path) {
  ModuleTable& table = Modules();
  std::lock_guard lock(table.mutex);
  if (const auto it = table.modules.find(path); it != table.modules.end()) return it->second;
  std::u16string key(path);
  HMODULE module = LoadLibraryW(key.c_str());
  // A failure is not remembered: the module may be installed later.
  if (module) table.modules.emplace(std::move(key), module);
  return module;
}

}  // namespace kd::com
