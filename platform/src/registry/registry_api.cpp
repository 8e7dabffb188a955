// The registry functions: argument checks, then one read or one change of
// the tree. Reads outside an update use the file through the process's
// cache; a change outside an update is one read-modify-write of the file;
// inside an update, both go to the thread's update.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/library_static.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "registry_file.h"
#include "registry_handles.h"
#include "registry_store.h"
#include "registry_update.h"

namespace kd::registry {
namespace {

// The process's handles and read cache. The mutex is never held while
// waiting for the writers' lock, so a thread that waits for another
// process's update stalls no other thread's reads.
struct Registry {
  std::mutex mutex;
  Store store;
  HandleTable handles;

  std::optional<KeyRef> FindHandle(HKEY key) {
    const std::lock_guard lock(mutex);
    return handles.Find(key);
  }
  HKEY OpenHandle(KeyRef ref) {
    const std::lock_guard lock(mutex);
    return handles.Open(std::move(ref));
  }
  void ForgetCachedTree() {
    const std::lock_guard lock(mutex);
    store.Forget();
  }
};

Registry& TheRegistry() {
  static kd::LibraryStatic<Registry> registry;  // also used by static destructors
  return registry.get();
}

// The calling thread's open update, or null. It is trivially destructible,
// so calls made while the thread's objects are destroyed still find none.
thread_local Update* tUpdate = nullptr;

// Owns the thread's update. A thread that ends with its update open drops
// it there: nothing of it is written and its lock is given back.
struct UpdateOwner {
  std::unique_ptr<Update> update;
  ~UpdateOwner() { tUpdate = nullptr; }
};
thread_local UpdateOwner tUpdateOwner;

// No exception leaves the C entry points.
template <class Body>
LONG Guarded(Body&& body) noexcept {
  try {
    return body(TheRegistry());
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return ERROR_OUTOFMEMORY;
  } catch (...) {
    return ERROR_INVALID_DATA;
  }
}

// Runs `body` on the tree the calling thread sees: its update's, else the
// file's (through the cache, under the process lock).
template <class Body>
LONG WithTree(Registry& registry, Body&& body) {
  const Tree* tree = nullptr;
  if (Update* update = tUpdate) {
    if (const LONG rc = update->Read(tree); rc != ERROR_SUCCESS) return rc;
    return body(*tree);
  }
  const std::lock_guard lock(registry.mutex);
  if (const LONG rc = registry.store.Current(tree); rc != ERROR_SUCCESS) return rc;
  return body(*tree);
}

// Makes a change to the registry the calling thread sees: to its update,
// else to the file.
LONG ChangeTree(Registry& registry, const Change& change) {
  if (Update* update = tUpdate) return update->Modify(change);
  bool written = false;
  const LONG rc = ChangeFile(change, written);
  if (written) registry.ForgetCachedTree();
  return rc;
}

std::u16string_view ViewOf(LPCWSTR text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// "a\b\c" into its names. Null or "" names the key itself; one trailing
// backslash is accepted. A leading backslash, an empty name in between, an
// over-long name or more names than keys can nest is ERROR_INVALID_PARAMETER.
LONG SplitSubkeyPath(LPCWSTR text, KeyPath& path) {
  path.clear();
  std::u16string_view rest = ViewOf(text);
  if (rest.empty()) return ERROR_SUCCESS;
  if (rest.front() == u'\\') return ERROR_INVALID_PARAMETER;
  if (rest.back() == u'\\') rest.remove_suffix(1);
  for (;;) {
    const std::size_t slash = rest.find(u'\\');
    const std::u16string_view name = rest.substr(0, slash);
    if (name.empty() || name.size() > kMaxKeyNameLength || path.size() == kMaxKeyDepth)
      return ERROR_INVALID_PARAMETER;
    path.emplace_back(name);
    if (slash == rest.npos) return ERROR_SUCCESS;
    rest.remove_prefix(slash + 1);
  }
}

LONG CheckValueName(std::u16string_view name) {
  return name.size() > kMaxValueNameLength ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

KeyRef Append(KeyRef base, const KeyPath& subPath) {
  base.path.insert(base.path.end(), subPath.begin(), subPath.end());
  return base;
}

// The key `ref` names in `tree`: ERROR_KEY_DELETED when it no longer exists.
template <class TreeT, class KeyT>
LONG Resolve(const KeyRef& ref, TreeT& tree, KeyT*& key) {
  key = tree.Find(ref.root, ref.path);
  return key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The key named by `subPath` below `ref`, with the errors of Resolve plus
// ERROR_FILE_NOT_FOUND when the key below is missing.
template <class TreeT, class KeyT>
LONG ResolveSubkey(const KeyRef& ref, const KeyPath& subPath, TreeT& tree, KeyT*& key) {
  if (const LONG rc = Resolve(ref, tree, key); rc != ERROR_SUCCESS) return rc;
  for (const std::u16string& name : subPath) {
    key = key->FindSubkey(name);
    if (!key) return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

// The handle is checked before the file is read, so an unknown handle is
// reported as such even when the file is unreadable.
template <class Body>
LONG ReadKey(Registry& registry, HKEY handle, Body&& body) {
  const std::optional<KeyRef> ref = registry.FindHandle(handle);
  if (!ref) return ERROR_INVALID_HANDLE;
  return WithTree(registry, [&](const Tree& tree) {
    const Key* key = nullptr;
    if (const LONG rc = Resolve(*ref, tree, key); rc != ERROR_SUCCESS) return rc;
    return body(*key);
  });
}

template <class Body>
LONG ModifyKey(Registry& registry, HKEY handle, Body&& body) {
  const std::optional<KeyRef> ref = registry.FindHandle(handle);
  if (!ref) return ERROR_INVALID_HANDLE;
  return ChangeTree(registry, [&](Tree& tree, bool& changed) {
    Key* key = nullptr;
    if (const LONG rc = Resolve(*ref, tree, key); rc != ERROR_SUCCESS) return rc;
    return body(*key, changed);
  });
}

// Ends one level of the calling thread's update; the outermost level
// writes it, unless it or a level inside it was cancelled.
LONG EndUpdateLevel(Registry& registry, bool cancel) {
  Update* update = tUpdate;
  if (!update) return ERROR_INVALID_FUNCTION;
  if (cancel) update->Discard();
  if (!update->Unnest()) return ERROR_SUCCESS;
  // Dropped whatever happens below: its lock is given back on return.
  const std::unique_ptr<Update> ending = std::move(tUpdateOwner.update);
  tUpdate = nullptr;
  const LONG result = ending->Commit();
  registry.ForgetCachedTree();
  if (ending->discarded()) return cancel ? ERROR_SUCCESS : ERROR_CANCELLED;
  return result;
}

}  // namespace
}  // namespace kd::registry

using namespace kd::registry;

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*cls*/,
                     DWORD /*options*/, REGSAM /*sam*/, void* /*security*/, HKEY* result,
                     DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&](Registry& registry) {
    KeyPath subPath;
    if (const LONG rc = SplitSubkeyPath(subKey, subPath); rc != ERROR_SUCCESS) return rc;
    const std::optional<KeyRef> base = registry.FindHandle(key);
    if (!base) return ERROR_INVALID_HANDLE;
    if (base->path.size() + subPath.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    bool createdTarget = false;
    const LONG status = ChangeTree(registry, [&](Tree& tree, bool& changed) {
      Key* parent = nullptr;
      if (const LONG rc = Resolve(*base, tree, parent); rc != ERROR_SUCCESS) return rc;
      createdTarget = false;
      for (const std::u16string& name : subPath) {
        parent = &parent->AddSubkey(name, createdTarget);
        changed = changed || createdTarget;
      }
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    *result = registry.OpenHandle(Append(*base, subPath));
    if (disposition) *disposition = createdTarget ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM /*sam*/, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&](Registry& registry) {
    KeyPath subPath;
    if (const LONG rc = SplitSubkeyPath(subKey, subPath); rc != ERROR_SUCCESS) return rc;
    const std::optional<KeyRef> base = registry.FindHandle(key);
    if (!base) return ERROR_INVALID_HANDLE;
    const LONG rc = WithTree(registry, [&](const Tree& tree) {
      const Key* found = nullptr;
      return ResolveSubkey(*base, subPath, tree, found);
    });
    if (rc != ERROR_SUCCESS) return rc;
    *result = registry.OpenHandle(Append(*base, subPath));
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  return Guarded([&](Registry& registry) {
    const std::lock_guard lock(registry.mutex);
    return registry.handles.Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD cbData) {
  if (type != REG_SZ || (!data && cbData != 0) || cbData % sizeof(char16_t) != 0 ||
      cbData > kMaxValueBytes)
    return ERROR_INVALID_PARAMETER;
  const std::u16string_view name = ViewOf(valueName);
  if (const LONG rc = CheckValueName(name); rc != ERROR_SUCCESS) return rc;
  return Guarded([&](Registry& registry) {
    // The caller's bytes need not be aligned for char16_t.
    std::u16string text(cbData / sizeof(char16_t), u'\0');
    if (cbData != 0) std::memcpy(text.data(), data, cbData);
    // Stored without the terminator; a query adds it back, so data given
    // without one still comes back terminated.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return ModifyKey(registry, key, [&](Key& target, bool& changed) {
      changed = target.SetValue(name, text);
      return ERROR_SUCCESS;
    });
  });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                      DWORD* cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Registry& registry) {
    return ReadKey(registry, key, [&](const Key& target) {
      const Value* value = target.FindValue(ViewOf(valueName));
      if (!value) return ERROR_FILE_NOT_FOUND;
      const DWORD needed = static_cast<DWORD>((value->data.size() + 1) * sizeof(char16_t));
      if (type) *type = REG_SZ;
      if (!cbData) return ERROR_SUCCESS;
      if (data) {
        if (*cbData < needed) {
          *cbData = needed;
          return ERROR_MORE_DATA;
        }
        std::memcpy(data, value->data.data(), needed - sizeof(char16_t));
        std::memset(data + needed - sizeof(char16_t), 0, sizeof(char16_t));
      }
      *cbData = needed;
      return ERROR_SUCCESS;
    });
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  return Guarded([&](Registry& registry) {
    return ModifyKey(registry, key, [&](Key& target, bool& changed) {
      changed = target.RemoveValue(ViewOf(valueName));
      return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Registry& registry) {
    KeyPath subPath;
    if (const LONG rc = SplitSubkeyPath(subKey, subPath); rc != ERROR_SUCCESS) return rc;
    const std::optional<KeyRef> base = registry.FindHandle(key);
    if (!base) return ERROR_INVALID_HANDLE;
    // "" deletes the key itself; the roots cannot be deleted.
    KeyRef parentRef = Append(*base, subPath);
    if (parentRef.path.empty()) return ERROR_ACCESS_DENIED;
    const std::u16string name = std::move(parentRef.path.back());
    parentRef.path.pop_back();
    return ChangeTree(registry, [&](Tree& tree, bool& changed) {
      Key* victim = nullptr;
      if (const LONG rc = ResolveSubkey(*base, subPath, tree, victim); rc != ERROR_SUCCESS) return rc;
      if (!victim->subkeys().empty()) return ERROR_ACCESS_DENIED;
      changed = tree.Find(parentRef.root, parentRef.path)->RemoveSubkey(name);
      return ERROR_SUCCESS;
    });
  });
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  return Guarded([&](Registry& registry) {
    KeyPath subPath;
    if (const LONG rc = SplitSubkeyPath(subKey, subPath); rc != ERROR_SUCCESS) return rc;
    if (subPath.empty()) {
      // No subkey: empty the key but keep it.
      return ModifyKey(registry, key, [&](Key& target, bool& changed) {
        changed = target.Clear();
        return ERROR_SUCCESS;
      });
    }
    return ModifyKey(registry, key, [&](Key& base, bool& changed) {
      Key* parent = &base;
      for (std::size_t i = 0; i + 1 < subPath.size(); ++i) {
        parent = parent->FindSubkey(subPath[i]);
        if (!parent) return ERROR_FILE_NOT_FOUND;
      }
      changed = parent->RemoveSubkey(subPath.back());
      return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* cchName, DWORD* /*reserved*/,
                   LPWSTR cls, DWORD* cchClass, void* lastWriteTime) {
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Registry& registry) {
    return ReadKey(registry, key, [&](const Key& parent) {
      const Key::SubkeyMap& subkeys = parent.subkeys();
      if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
      const std::u16string& found = std::next(subkeys.begin(), index)->second->name();
      // The buffer must hold the terminator too; on failure nothing is
      // written and *cchName is left as given.
      if (*cchName <= found.size()) return ERROR_MORE_DATA;
      std::memcpy(name, found.data(), found.size() * sizeof(char16_t));
      name[found.size()] = u'\0';
      *cchName = static_cast<DWORD>(found.size());
      // Keys have no class and no kept write time.
      if (cls && cchClass) {
        if (*cchClass > 0) cls[0] = u'\0';
        *cchClass = 0;
      }
      if (lastWriteTime) std::memset(lastWriteTime, 0, 2 * sizeof(DWORD));
      return ERROR_SUCCESS;
    });
  });
}

LONG KdRegBeginUpdate() {
  return Guarded([](Registry&) {
    if (Update* update = tUpdate) {
      update->Nest();
      return ERROR_SUCCESS;
    }
    tUpdateOwner.update = std::make_unique<Update>();
    tUpdate = tUpdateOwner.update.get();
    return ERROR_SUCCESS;
  });
}

LONG KdRegEndUpdate() {
  return Guarded([](Registry& registry) { return EndUpdateLevel(registry, false); });
}

LONG KdRegCancelUpdate() {
  return Guarded([](Registry& registry) { return EndUpdateLevel(registry, true); });
}

LONG KdRegGetFilePath(LPWSTR buffer, DWORD* cch) {
  if (!cch) return ERROR_INVALID_PARAMETER;
  return Guarded([&](Registry&) {
    std::string path;
    if (const LONG rc = ResolveRegistryPath(path); rc != ERROR_SUCCESS) return rc;
    const std::u16string wide = kd::AnsiToWide(path);
    if (!buffer || *cch <= wide.size()) {
      *cch = static_cast<DWORD>(wide.size() + 1);
      return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    *cch = static_cast<DWORD>(wide.size());
    return ERROR_SUCCESS;
  });
}
