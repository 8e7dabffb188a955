/*
 * Maps HKEY values to the key they name: Open records a KeyRef under the next counter value, Find
 * and Close look it up, and the three predefined roots count as always open.
 */
#include "registry_handles.h"

namespace kd::registry {
namespace {

std::optional<Root> PredefinedRoot(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return Root::ClassesRoot;
  if (key == HKEY_CURRENT_USER) return Root::CurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return Root::LocalMachine;
  return std::nullopt;
}

}  // namespace

HKEY HandleTable::Open(KeyRef ref) {
  const std::uintptr_t value = next_;
  open_.emplace(value, std::move(ref));
  next_ += kHandleStep;
  return reinterpret_cast<HKEY>(value);
}

std::optional<KeyRef> HandleTable::Find(HKEY key) const {
  // A predefined root resolves to that root with an empty path and never goes through the map.
  if (const std::optional<Root> root = PredefinedRoot(key)) return KeyRef{*root, {}};
  const auto it = open_.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

bool HandleTable::Close(HKEY key) {
  if (PredefinedRoot(key)) return true;
  return open_.erase(reinterpret_cast<std::uintptr_t>(key)) != 0;
}

}  // namespace kd::registry
