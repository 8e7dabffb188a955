// The library's entry points, as every in-process COM server has them.
#include "com/module/keldarion_module.h"
#include "com/module/module_registration.h"
#include "platform/com_boundary.h"

KD_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
KD_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out);
KD_EXPORT HRESULT DllCanUnloadNow();
KD_EXPORT HRESULT DllRegisterServer();
KD_EXPORT HRESULT DllUnregisterServer();
KD_EXPORT HRESULT DllInstall(BOOL install, LPCWSTR commandLine);

using kd::com::Module;

// A module whose process-wide locks could not be set up refuses to load.
BOOL DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  return reason == DLL_PROCESS_ATTACH && Module().InitializationFailed() ? FALSE : TRUE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  if (!Module().Objects().IsSetUp()) return E_UNEXPECTED;
  if (!out) return E_POINTER;
  *out = nullptr;
  return kd::Guarded([&] { return Module().Objects().GetClassObject(clsid, iid, out); });
}

HRESULT DllCanUnloadNow() { return Module().GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() { return kd::Guarded([] { return kd::com::RegisterServer(); }); }

HRESULT DllUnregisterServer() { return kd::Guarded([] { return kd::com::UnregisterServer(); }); }

// The command line is not used.
HRESULT DllInstall(BOOL install, LPCWSTR /*commandLine*/) {
  return kd::Guarded([&] { return kd::com::InstallServer(install != FALSE); });
}
