// A tiny in-process server for the kdregsvr tests: registration writes one
// key, unregistration removes it, and DllInstall records its command line
// (or fails as the command line says).
#include "platform/registry.h"

namespace {

constexpr const char16_t* kServerKey = u"KdRegsvrTest.Server";
constexpr const char16_t* kInstallKey = u"KdRegsvrTest.Install";

HRESULT FromRegistry(LONG rc) { return HRESULT_FROM_WIN32(static_cast<DWORD>(rc)); }

HRESULT WriteDefault(const char16_t* path, const char16_t* text) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return FromRegistry(rc);
  DWORD length = 0;
  while (text[length]) ++length;
  rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                      (length + 1) * sizeof(char16_t));
  RegCloseKey(key);
  return FromRegistry(rc);
}

bool Equal(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// "hr:XXXXXXXX" fails with that HRESULT (eight hex digits).
bool FailureNamed(const char16_t* text, HRESULT& hr) {
  if (text[0] != u'h' || text[1] != u'r' || text[2] != u':') return false;
  DWORD value = 0;
  for (int i = 3; i < 11; ++i) {
    const char16_t c = text[i];
    const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<DWORD>(digit);
  }
  hr = static_cast<HRESULT>(value);
  return text[11] == u'\0';
}

}  // namespace

KD_EXPORT HRESULT DllRegisterServer() { return WriteDefault(kServerKey, u"registered"); }

// Unregistering what is not registered fails, so the tool's failure path can
// be seen.
KD_EXPORT HRESULT DllUnregisterServer() {
  const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, kServerKey);
  return rc == ERROR_FILE_NOT_FOUND ? SELFREG_E_CLASS : FromRegistry(rc);
}

KD_EXPORT HRESULT DllInstall(BOOL install, LPCWSTR commandLine) {
  if (!commandLine) return E_POINTER;
  if (Equal(commandLine, u"fail")) return REGDB_E_CLASSNOTREG;
  if (HRESULT hr = S_OK; FailureNamed(commandLine, hr)) return hr;
  if (install) return WriteDefault(kInstallKey, commandLine);
  const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, kInstallKey);
  return rc == ERROR_FILE_NOT_FOUND ? S_OK : FromRegistry(rc);
}
