/*
 * Writes and removes the HKEY_CLASSES_ROOT entries that let COM find this in-process server.
 * RegisterServer locates the module's own file, then writes the class's name, the InprocServer32
 * path and the threading model. If any write fails, it deletes the whole class key so that no
 * partial registration is left. UnregisterServer deletes that key with all its subkeys.
 */
#include "server_registration.h"

#include <string>
#include <string_view>

#include "iviconfig.h"
#include "platform/kernel.h"
#include "platform/oleauto.h"
#include "platform/registry.h"

namespace kd::iviconfig {
namespace {

std::u16string ClassKey() {
  // The braced GUID text is 38 characters plus the terminating NUL, hence 39.
  char16_t text[39];
  StringFromGUID2(CLSID_IviConfigStore, text, 39);
  return u"CLSID\\" + std::u16string(text);
}

// The path of this module, as InprocServer32 must name it.
std::u16string OwnPath() {
  HMODULE self = nullptr;
  // Asking by the address of a function in this module yields this DLL rather than the host
  // executable; with UNCHANGED_REFCOUNT the handle needs no FreeLibrary.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnPath), &self))
    return {};
  std::u16string path(4096, u'\0');
  const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
  // GetModuleFileNameW returns the full buffer size when it truncates, so a length of 4096 or more
  // is treated as failure, the same as 0; the empty result makes RegisterServer fail.
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
}

bool SetValue(const std::u16string& keyPath, const char16_t* valueName, const std::u16string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size is in bytes and includes the terminating NUL, e.g. "Both" is (4 + 1) * 2 = 10 bytes.
  const LONG status =
      RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  // The key is closed whether or not the value was written.
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace

HRESULT RegisterServer() {
  const std::u16string path = OwnPath();
  if (path.empty()) return SELFREG_E_CLASS;
  const std::u16string classKey = ClassKey();
  const std::u16string serverKey = classKey + u"\\InprocServer32";
  // The key members refer to classKey and serverKey, which outlive the array.
  const struct {
    const std::u16string& key;
    const char16_t* valueName;  // null: the key's default value
    std::u16string value;
  } entries[] = {
      {classKey, nullptr, u"IVI Configuration Store"},
      {serverKey, nullptr, path},
      {serverKey, u"ThreadingModel", u"Both"},
  };
  for (const auto& entry : entries) {
    if (!SetValue(entry.key, entry.valueName, entry.value)) {
      // Rolls back the values already written; the rollback's own result is ignored and the
      // failure is reported as SELFREG_E_CLASS.
      UnregisterServer();
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterServer() {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str());
  // A key that is already gone counts as success, so unregistering twice is not an error.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

}  // namespace kd::iviconfig
