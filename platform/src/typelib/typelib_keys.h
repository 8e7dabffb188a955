// The registry entries of type-library registration, under
// HKEY_CLASSES_ROOT:
//
//   TypeLib\{libid}\<major>.<minor>           default: help string, else name
//       \<lcid>\<win32|win64|win16|mac>        default: the library's path
//       \FLAGS                                 default: library flags, decimal
//       \HELPDIR                               default: the help folder
//   Interface\{iid}                            default: interface name
//       \ProxyStubClsid, \ProxyStubClsid32     default: the marshaler's class
//       \TypeLib                               default: {libid}; Version: <major>.<minor>
//
// Versions and locales are written in lower-case hex without leading zeros.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/oaidl.h"
#include "platform/registry.h"

namespace kd::typelib {

// An open registry key, closed when it goes away.
class RegKey {
 public:
  RegKey() = default;
  RegKey(RegKey&& o) noexcept : key_(o.key_) { o.key_ = nullptr; }
  RegKey& operator=(RegKey&& o) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

  // HKEY_CLASSES_ROOT\<path>, opened for reading; empty when missing.
  static RegKey Open(std::u16string_view path);
  // HKEY_CLASSES_ROOT\<path> with its parents, created when missing.
  static RegKey Create(std::u16string_view path);

 private:
  HKEY key_ = nullptr;
};

std::u16string GuidText(REFGUID guid);
std::u16string HexText(DWORD value);
std::u16string VersionText(WORD major, WORD minor);
// Reads a version key name ("1.2", "a.0"); nullopt for anything else.
std::optional<std::pair<WORD, WORD>> ParseVersionText(std::u16string_view text);
std::u16string_view SysKindName(SYSKIND syskind);

std::u16string TypeLibKeyPath(REFGUID libid);
std::u16string InterfaceKeyPath(REFIID iid);

// `path` names a key under HKEY_CLASSES_ROOT; `name` empty is the default value.
bool WriteString(std::u16string_view path, std::u16string_view name, std::u16string_view text);
std::optional<std::u16string> ReadString(std::u16string_view path, std::u16string_view name = {});
std::vector<std::u16string> SubkeyNames(std::u16string_view path);
// Removes the key with everything below it; a missing key is no failure.
bool DeleteTree(std::u16string_view path);
// Removes the key when it has no subkeys; a key with subkeys stays and a
// missing one is no failure. False only when the registry refused.
bool DeleteIfNoSubkeys(std::u16string_view path);

}  // namespace kd::typelib
