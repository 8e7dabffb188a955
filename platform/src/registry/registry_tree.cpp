/*
 * Implements the key tree: every lookup, insert and erase goes through FoldName, so the maps are
 * keyed by folded names while each Key and Value keeps the spelling it was created with. The Tree
 * constructor builds the three roots once and never replaces them.
 */
#include "registry_tree.h"

#include <utility>

namespace kd::registry {
namespace {

// Indexed by the Root enumerator's value, so this order must match the enum's; RootName and the
// Tree constructor both rely on it.
constexpr std::u16string_view kRootNames[kRootCount] = {
    u"HKEY_CLASSES_ROOT",
    u"HKEY_CURRENT_USER",
    u"HKEY_LOCAL_MACHINE",
};

}  // namespace

std::u16string_view RootName(Root root) { return kRootNames[static_cast<std::size_t>(root)]; }

std::optional<Root> RootFromName(std::u16string_view name) {
  for (std::size_t i = 0; i < kRootCount; ++i)
    if (kRootNames[i] == name) return static_cast<Root>(i);
  return std::nullopt;
}

// Only the 26 ASCII capitals change: u"CLSID" and u"ClsId" both fold to u"clsid" and so find the
// same entry.
std::u16string FoldName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return folded;
}

const Key* Key::FindSubkey(std::u16string_view name) const {
  const auto it = subkeys_.find(FoldName(name));
  return it == subkeys_.end() ? nullptr : it->second.get();
}

Key* Key::FindSubkey(std::u16string_view name) {
  return const_cast<Key*>(std::as_const(*this).FindSubkey(name));
}

Key& Key::AddSubkey(std::u16string_view name, bool& created) {
  // try_emplace leaves an existing entry untouched, so adding "Foo" after "FOO" returns the "FOO"
  // key with that spelling.
  auto [it, inserted] = subkeys_.try_emplace(FoldName(name));
  if (inserted) it->second = std::make_unique<Key>(std::u16string(name));
  created = inserted;
  return *it->second;
}

bool Key::RemoveSubkey(std::u16string_view name) { return subkeys_.erase(FoldName(name)) != 0; }

const Value* Key::FindValue(std::u16string_view name) const {
  const auto it = values_.find(FoldName(name));
  return it == values_.end() ? nullptr : &it->second;
}

bool Key::SetValue(std::u16string_view name, std::u16string_view data) {
  auto [it, inserted] = values_.try_emplace(FoldName(name));
  // A new value takes this call's spelling; an existing one keeps its first spelling even when its
  // data is replaced.
  if (inserted) it->second.name = name;
  else if (it->second.data == data) return false;
  it->second.data = data;
  return true;
}

bool Key::RemoveValue(std::u16string_view name) { return values_.erase(FoldName(name)) != 0; }

bool Key::Clear() {
  if (empty()) return false;
  subkeys_.clear();
  values_.clear();
  return true;
}

Tree::Tree() {
  for (std::size_t i = 0; i < kRootCount; ++i)
    roots_[i] = std::make_unique<Key>(std::u16string(kRootNames[i]));
}

const Key* Tree::Find(Root r, const KeyPath& path) const {
  const Key* key = roots_[static_cast<std::size_t>(r)].get();
  // An empty path yields the root itself; FindSubkey folds each name, so the walk ignores ASCII
  // case at every level.
  for (const std::u16string& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

Key* Tree::Find(Root r, const KeyPath& path) {
  return const_cast<Key*>(std::as_const(*this).Find(r, path));
}

}  // namespace kd::registry
