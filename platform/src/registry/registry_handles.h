// Open key handles. A handle names its key by root and path, so it stays
// valid while the file is re-read or replaced by another process; whether
// the key still exists is checked on each use.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "platform/registry.h"
#include "registry_tree.h"

namespace kd::registry {

struct KeyRef {
  Root root = Root::ClassesRoot;
  KeyPath path;
};

// Not thread-safe: the caller serializes (the registry's process lock).
class HandleTable {
 public:
  HKEY Open(KeyRef ref);
  // The key a live handle or a predefined root names; nullopt otherwise.
  std::optional<KeyRef> Find(HKEY key) const;
  // False for a handle that is not open. Predefined roots close as a no-op.
  bool Close(HKEY key);

 private:
  // Handle values count up from far above the predefined roots and are
  // never handed out twice, so a stale handle can never name another key.
  static constexpr std::uintptr_t kFirstHandle = std::uintptr_t{1} << 40;
  static constexpr std::uintptr_t kHandleStep = 16;

  std::unordered_map<std::uintptr_t, KeyRef> open_;
  std::uintptr_t next_ = kFirstHandle;
};

}  // namespace kd::registry
