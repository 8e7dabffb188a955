// Reading the class registrations under HKEY_CLASSES_ROOT.
#include "registry_read.h"

#include <vector>

#include "platform/oleauto.h"

namespace kd::com {
namespace {

// A key deleted between its opening and the read, as an unregistration in
// another thread or process deletes it, is not there.
LONG NotThereIfDeleted(LONG status) { return status == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : status; }

}  // namespace

LONG OpenClassesRootKey(std::u16string_view path, RegKey& key) {
  const std::u16string terminated(path);
  HKEY opened = nullptr;
  const LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, terminated.c_str(), 0, KEY_READ, &opened);
  key = RegKey(status == ERROR_SUCCESS ? opened : nullptr);
  return status;
}

LONG ReadClassesRootDefault(std::u16string_view path, std::u16string& text) {
  text.clear();
  RegKey key;
  if (const LONG status = OpenClassesRootKey(path, key); status != ERROR_SUCCESS) return status;
  // The value may change between the size query and the read; ask again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (const LONG status = RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &bytes);
        status != ERROR_SUCCESS)
      return NotThereIfDeleted(status);
    if (type != REG_SZ) return ERROR_FILE_NOT_FOUND;
    std::vector<char16_t> buffer(bytes / sizeof(char16_t) + 1, u'\0');
    DWORD capacity = static_cast<DWORD>((buffer.size() - 1) * sizeof(char16_t));
    const LONG status = RegQueryValueExW(key.get(), nullptr, nullptr, &type,
                                         reinterpret_cast<BYTE*>(buffer.data()), &capacity);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return NotThereIfDeleted(status);
    if (type != REG_SZ) return ERROR_FILE_NOT_FOUND;
    text.assign(buffer.data(), capacity / sizeof(char16_t));
    // The text ends at its terminator; a value stored without one still
    // reads correctly (the buffer has a spare zero).
    if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return text.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

HRESULT ReadFailure(LONG status, HRESULT whenMissing) {
  return status == ERROR_FILE_NOT_FOUND ? whenMissing : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

std::u16string GuidText(REFGUID guid) {
  char16_t text[39];
  StringFromGUID2(guid, text, 39);
  return std::u16string(text);
}

std::u16string ClassKeyPath(REFCLSID clsid, std::u16string_view tail) {
  std::u16string path = u"CLSID\\" + GuidText(clsid);
  if (!tail.empty()) {
    path += u'\\';
    path += tail;
  }
  return path;
}

}  // namespace kd::com
