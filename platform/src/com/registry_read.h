// Reading the class registrations under HKEY_CLASSES_ROOT.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace kd::com {

// An open registry key, closed when it goes away.
class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY key) : key_(key) {}
  RegKey(RegKey&& o) noexcept : key_(o.Release()) {}
  RegKey& operator=(RegKey&& o) noexcept {
    if (this != &o) {
      Close();
      key_ = o.Release();
    }
    return *this;
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() { Close(); }

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY Release() {
    HKEY k = key_;
    key_ = nullptr;
    return k;
  }
  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

  HKEY key_ = nullptr;
};

// Reads below fail with ERROR_FILE_NOT_FOUND for what is not there (also a
// key deleted while it is read), and with the registry's own error for a
// registry that cannot be read (ERROR_BADDB, ERROR_CANTREAD): the caller
// tells "not registered" from "cannot tell".

// Opens HKEY_CLASSES_ROOT\<path> for reading.
LONG OpenClassesRootKey(std::u16string_view path, RegKey& key);

// The default value of HKEY_CLASSES_ROOT\<path>; a value that is empty or
// not a string counts as missing.
LONG ReadClassesRootDefault(std::u16string_view path, std::u16string& text);

// `whenMissing` for ERROR_FILE_NOT_FOUND, any other failure as an HRESULT.
HRESULT ReadFailure(LONG status, HRESULT whenMissing);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::u16string GuidText(REFGUID guid);

// "CLSID\{...}" with `tail` appended after a backslash when given.
std::u16string ClassKeyPath(REFCLSID clsid, std::u16string_view tail = {});

}  // namespace kd::com
