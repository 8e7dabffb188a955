// The in-memory key tree of the registry stand-in.
//
// Names compare with ASCII case folding only (A-Z against a-z); other
// letters compare exactly, which is enough for the names COM registration
// uses and keeps the order independent of the locale. A key or value keeps
// the spelling it was first created with.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kd::registry {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };
inline constexpr std::size_t kRootCount = 3;

// Limits Windows documents; longer names are refused so that every name the
// file holds can be handed back through the usual buffers.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
// A value's data, in bytes with the terminator a caller may pass; stored
// without it, so the text holds at most half as many UTF-16 units.
inline constexpr std::size_t kMaxValueBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxValueDataLength = kMaxValueBytes / sizeof(char16_t);
// Keys nest at most this deep, which also bounds the recursion over the tree.
inline constexpr std::size_t kMaxKeyDepth = 512;

std::u16string_view RootName(Root root);
std::optional<Root> RootFromName(std::u16string_view name);

// The lookup form of a name: ASCII letters lowered.
std::u16string FoldName(std::u16string_view name);

struct Value {
  std::u16string name;  // empty: the key's default value
  std::u16string data;  // REG_SZ text without its terminator
};

class Key {
 public:
  using SubkeyMap = std::map<std::u16string, std::unique_ptr<Key>>;  // by folded name
  using ValueMap = std::map<std::u16string, Value>;                   // by folded name

  explicit Key(std::u16string name = {}) : name_(std::move(name)) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  const std::u16string& name() const { return name_; }
  // Sorted by folded name: the enumeration order.
  const SubkeyMap& subkeys() const { return subkeys_; }
  const ValueMap& values() const { return values_; }
  bool empty() const { return subkeys_.empty() && values_.empty(); }

  Key* FindSubkey(std::u16string_view name);
  const Key* FindSubkey(std::u16string_view name) const;
  // The subkey of that name, created when missing; `created` tells which.
  Key& AddSubkey(std::u16string_view name, bool& created);
  bool RemoveSubkey(std::u16string_view name);

  const Value* FindValue(std::u16string_view name) const;
  // False when the value already held exactly this data.
  bool SetValue(std::u16string_view name, std::u16string_view data);
  bool RemoveValue(std::u16string_view name);

  // Removes every subkey and value; false when there was nothing to remove.
  bool Clear();

 private:
  std::u16string name_;
  SubkeyMap subkeys_;
  ValueMap values_;
};

using KeyPath = std::vector<std::u16string>;

class Tree {
 public:
  Tree();
  Key& root(Root r) { return *roots_[static_cast<std::size_t>(r)]; }
  const Key& root(Root r) const { return *roots_[static_cast<std::size_t>(r)]; }

  // Null when any key along the path is missing.
  Key* Find(Root r, const KeyPath& path);
  const Key* Find(Root r, const KeyPath& path) const;

 private:
  std::array<std::unique_ptr<Key>, kRootCount> roots_;
};

}  // namespace kd::registry
