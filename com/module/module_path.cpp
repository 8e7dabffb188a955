/*
 * Locates this library through the address of its own function ThisModule and reads the loaded
 * file's full path, reporting an error rather than a cut-off path.
 */
#include "com/module/module_path.h"

#include "platform/shlwapi.h"

namespace kd::com {

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

HRESULT ThisModulePath(std::u16string& path) {
  char16_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(ThisModule(), buffer, MAX_PATH);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  // A length of MAX_PATH means the name was cut off.
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  path.assign(buffer, length);
  return S_OK;
}

}  // namespace kd::com
