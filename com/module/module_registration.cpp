#include "com/module/module_registration.h"

#include <string>

#include "com/module/keldarion_module.h"
#include "com/module/module_path.h"
#include "com/module/registration_script.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/oaidl.h"
#include "platform/registry.h"

namespace kd::com {

namespace {

constexpr int kApplicationScript = 101;

// Registration runs in the system default locale, whatever the calling
// thread had; the thread gets its own back afterwards.
class SystemLocaleScope {
 public:
  SystemLocaleScope() : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemLocaleScope() { SetThreadLocale(saved_); }
  SystemLocaleScope(const SystemLocaleScope&) = delete;
  SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

 private:
  LCID saved_;
};

// Runs script `id` with the module's replacements, and MODULE for the
// classes' scripts. Removing keys needs no values, so unregistration does
// not ask for the path.
HRESULT RunScript(int id, bool doRegister, bool withModule) {
  const RegistrationScript* script = FindRegistrationScript(id);
  if (!script) return E_UNEXPECTED;
  Replacements replacements;
  if (withModule && doRegister) {
    std::u16string path;
    if (const HRESULT hr = ThisModulePath(path); FAILED(hr)) return hr;
    replacements.push_back({u"MODULE", std::move(path)});
  }
  if (const HRESULT hr = Module().AddCommonRGSReplacements(replacements); FAILED(hr)) return hr;
  AddScriptReplacements(id, replacements);
  return UpdateRegistryFromScript(*script, doRegister, replacements);
}

HRESULT RunObjectMapScripts(bool doRegister) {
  for (const ObjectMapEntry& entry : Module().Objects().Entries()) {
    if (const HRESULT hr = RunScript(entry.scriptId, doRegister, true); FAILED(hr)) return hr;
  }
  return S_OK;
}

// The library from this file, else from the ".tlb" file beside it; `path`
// gets the file it came from.
HRESULT LoadModuleTypeLib(ComPtr<ITypeLib>& library, std::u16string& path) {
  if (const HRESULT hr = ThisModulePath(path); FAILED(hr)) return hr;
  HRESULT hr = LoadTypeLib(path.c_str(), library.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) return hr;
  const std::size_t name = path.find_last_of(u'/') + 1;
  const std::size_t dot = path.find_last_of(u'.');
  if (dot != std::u16string::npos && dot >= name) path.resize(dot);
  path += u".tlb";
  return LoadTypeLib(path.c_str(), library.ReleaseAndGetAddressOf());
}

HRESULT RegisterTypeLibrary() {
  ComPtr<ITypeLib> library;
  std::u16string path;
  if (const HRESULT hr = LoadModuleTypeLib(library, path); FAILED(hr)) return hr;
  BStr helpFile;
  std::u16string helpDir;
  const bool hasHelp = SUCCEEDED(library->GetDocumentation(-1, nullptr, nullptr, nullptr,
                                                           helpFile.ReleaseAndGetAddressOf())) &&
                       !helpFile.View().empty();
  if (hasHelp) {
    const std::u16string_view file = helpFile.View();
    const std::size_t separator = file.find_last_of(u"/\\");
    if (separator != std::u16string_view::npos) helpDir = file.substr(0, separator);
  }
  return RegisterTypeLib(library.Get(), path.c_str(), hasHelp ? helpDir.c_str() : nullptr);
}

HRESULT UnregisterTypeLibrary() {
  ComPtr<ITypeLib> library;
  std::u16string path;
  if (const HRESULT hr = LoadModuleTypeLib(library, path); FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  if (const HRESULT hr = library->GetLibAttr(&attributes); FAILED(hr)) return hr;
  const TLIBATTR attr = *attributes;
  library->ReleaseTLibAttr(attributes);
  return UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
}

HRESULT Register() {
  HRESULT hr = RunScript(kApplicationScript, true, false);
  if (SUCCEEDED(hr)) hr = RunObjectMapScripts(true);
  if (SUCCEEDED(hr)) hr = RegisterTypeLibrary();
  return hr;
}

HRESULT Unregister() {
  HRESULT hr = RunObjectMapScripts(false);
  if (SUCCEEDED(hr)) hr = UnregisterTypeLibrary();
  if (SUCCEEDED(hr)) hr = RunScript(kApplicationScript, false, false);
  return hr;
}

// The registry's reads and changes from here to End are one change of the
// registry; one that is not ended is cancelled, and nothing of it stays.
class RegistryUpdate {
 public:
  RegistryUpdate() : begun_(KdRegBeginUpdate()) {}
  ~RegistryUpdate() {
    if (begun_ == ERROR_SUCCESS && !ended_) KdRegCancelUpdate();
  }
  RegistryUpdate(const RegistryUpdate&) = delete;
  RegistryUpdate& operator=(const RegistryUpdate&) = delete;

  LONG Begun() const { return begun_; }
  // The result of writing the changes.
  LONG End() {
    ended_ = true;
    return KdRegEndUpdate();
  }

 private:
  LONG begun_;
  bool ended_ = false;
};

HRESULT FromWin32(LONG rc) { return HRESULT_FROM_WIN32(static_cast<DWORD>(rc)); }

// Runs `steps` in the system default locale as one change of the
// registry: they read and change the registry as it is while they run, no
// other writer comes in between, and another process sees the registry
// before or after all of them. Steps that fail change nothing: their
// failure is returned and the update dropped. Otherwise the failure to
// write their changes, if any, is returned.
template <class Steps>
HRESULT AsOneChange(Steps&& steps) {
  const SystemLocaleScope locale;
  RegistryUpdate update;
  if (update.Begun() != ERROR_SUCCESS) return FromWin32(update.Begun());
  const HRESULT hr = steps();
  if (FAILED(hr)) return hr;
  const LONG written = update.End();
  return written == ERROR_SUCCESS ? hr : FromWin32(written);
}

}  // namespace

HRESULT RegisterServer() { return AsOneChange(Register); }

HRESULT UnregisterServer() { return AsOneChange(Unregister); }

HRESULT InstallServer(bool install) { return install ? RegisterServer() : UnregisterServer(); }

}  // namespace kd::com
