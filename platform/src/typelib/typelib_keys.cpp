/*
 * Reads, writes and deletes the HKEY_CLASSES_ROOT entries of type-library registration. RegKey
 * owns one open key handle and closes it on destruction or move-assignment; its Open and Create
 * give an empty key instead of reporting an error. The text helpers build key names: braced GUIDs,
 * versions in lower-case hex, and system-kind names. Each value and delete function opens its own
 * key from a path, so callers pass only paths relative to HKEY_CLASSES_ROOT.
 */
#include "typelib_keys.h"

#include <charconv>

namespace kd::typelib {
namespace {

// An owned copy, so that c_str() supplies the null terminator a string_view may lack.
std::u16string Terminated(std::u16string_view text) { return std::u16string(text); }

}  // namespace

RegKey& RegKey::operator=(RegKey&& o) noexcept {
  if (this != &o) {
    // Closes the handle this key held before taking the other's. The other is left empty so its
    // destructor does not close the same handle again.
    if (key_) RegCloseKey(key_);
    key_ = o.key_;
    o.key_ = nullptr;
  }
  return *this;
}

RegKey::~RegKey() {
  if (key_) RegCloseKey(key_);
}

RegKey RegKey::Open(std::u16string_view path) {
  RegKey key;
  // The handle is reset to null on failure, so operator bool reports false whatever the call left
  // in it.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, Terminated(path).c_str(), 0, KEY_READ, &key.key_) !=
      ERROR_SUCCESS)
    key.key_ = nullptr;
  return key;
}

RegKey RegKey::Create(std::u16string_view path) {
  RegKey key;
  // Missing parent keys are created too, and the key persists across restarts.
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, Terminated(path).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.key_,
                      nullptr) != ERROR_SUCCESS)
    key.key_ = nullptr;
  return key;
}

std::u16string GuidText(REFGUID guid) {
  // 38 characters of a braced GUID plus the terminator.
  char16_t text[39];
  StringFromGUID2(guid, text, 39);
  return std::u16string(text);
}

std::u16string HexText(DWORD value) {
  char digits[8];
  // Base 16 gives lower-case digits without leading zeros, and eight suffice for any DWORD
  // (0xFFFFFFFF is "ffffffff"). No terminator is written, so the string is built from the range.
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::u16string(digits, end);
}

std::u16string VersionText(WORD major, WORD minor) {
  // Major 1 and minor 10 give "1.a".
  return HexText(major) + u"." + HexText(minor);
}

std::optional<std::pair<WORD, WORD>> ParseVersionText(std::u16string_view text) {
  auto parse = [](std::u16string_view part) -> std::optional<WORD> {
    // One to four hex digits of either case, so the value always fits a WORD. "A.0" gives (10, 0),
    // while "1.2.3" fails because its minor part "2.3" contains a dot.
    if (part.empty() || part.size() > 4) return std::nullopt;
    DWORD value = 0;
    for (const char16_t c : part) {
      int digit = -1;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<DWORD>(digit);
    }
    return static_cast<WORD>(value);
  };
  const auto dot = text.find(u'.');
  if (dot == std::u16string_view::npos) return std::nullopt;
  const auto major = parse(text.substr(0, dot));
  const auto minor = parse(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return std::pair{*major, *minor};
}

std::u16string_view SysKindName(SYSKIND syskind) {
  switch (syskind) {
    case SYS_WIN16:
      return u"win16";
    case SYS_MAC:
      return u"mac";
    case SYS_WIN64:
      return u"win64";
    case SYS_WIN32:
      break;
  }
  return u"win32";
}

std::u16string TypeLibKeyPath(REFGUID libid) { return u"TypeLib\\" + GuidText(libid); }
std::u16string InterfaceKeyPath(REFIID iid) { return u"Interface\\" + GuidText(iid); }

bool WriteString(std::u16string_view path, std::u16string_view name, std::u16string_view text) {
  const RegKey key = RegKey::Create(path);
  if (!key) return false;
  const std::u16string value(text);
  const std::u16string valueName(name);
  // The size counts the terminator, which REG_SZ data carries. A size too large for a DWORD is
  // refused.
  const auto bytes = (value.size() + 1) * sizeof(char16_t);
  if (bytes > 0xFFFFFFFFu) return false;
  return RegSetValueExW(key.get(), name.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
}

std::optional<std::u16string> ReadString(std::u16string_view path, std::u16string_view name) {
  const RegKey key = RegKey::Open(path);
  if (!key) return std::nullopt;
  const std::u16string valueName(name);
  const LPCWSTR namePtr = name.empty() ? nullptr : valueName.c_str();
  // The value may grow between the size query and the read; ask again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.get(), namePtr, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
      return std::nullopt;
    // The buffer has one character more than reported, so data stored without a terminator still
    // ends in one. A reported 10 bytes gives 6 characters, with a capacity of 10 bytes.
    std::u16string buffer(bytes / sizeof(char16_t) + 1, u'\0');
    DWORD capacity = static_cast<DWORD>((buffer.size() - 1) * sizeof(char16_t));
    const LONG status = RegQueryValueExW(key.get(), namePtr, nullptr, &type,
                                         reinterpret_cast<BYTE*>(buffer.data()), &capacity);
    // The value grew since the size query. After four such attempts the read gives nullopt.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // Trims to the bytes actually read, then cuts at the first null, which drops the stored
    // terminator.
    buffer.resize(capacity / sizeof(char16_t));
    if (const auto end = buffer.find(u'\0'); end != std::u16string::npos) buffer.resize(end);
    return buffer;
  }
  return std::nullopt;
}

std::vector<std::u16string> SubkeyNames(std::u16string_view path) {
  std::vector<std::u16string> names;
  const RegKey key = RegKey::Open(path);
  if (!key) return names;
  for (DWORD index = 0;; ++index) {
    char16_t name[256];  // key names are at most 255 characters
    DWORD length = 256;
    // Enumeration stops at any failure, not only when no more subkeys remain.
    if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.emplace_back(name, length);
  }
  return names;
}

bool DeleteTree(std::u16string_view path) {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, Terminated(path).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool DeleteIfNoSubkeys(std::u16string_view path) {
  // A key that cannot be opened lists no subkeys either, so deletion is still tried, and a missing
  // key counts as success.
  if (!SubkeyNames(path).empty()) return true;
  const LONG status = RegDeleteKeyW(HKEY_CLASSES_ROOT, Terminated(path).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace kd::typelib
