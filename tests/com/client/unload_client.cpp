// A client in a process of its own that loads the driver module itself,
// creates the driver through DllGetClassObject, asks for its class
// information, releases everything, frees the module and returns from main.
// The module must be gone after FreeLibrary and nothing of it may run at
// exit. The exit code names the step that failed (0: all went well; a
// crash at exit shows as a signal).
#include <cstdio>

#include "keldarion_ids.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/kernel.h"
#include "platform/oaidl.h"
#include "platform/text.h"

namespace {

int Fail(int step, const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s: 0x%08X\n", what, static_cast<unsigned>(hr));
  return step;
}

// Everything the module handed out is released before this returns.
int UseDriver(HMODULE module) {
  const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return Fail(3, "DllGetClassObject", E_FAIL);
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(CLSID_Keldarion, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return Fail(3, "DllGetClassObject", hr);
  ComPtr<IProvideClassInfo> driver;
  hr = factory->CreateInstance(nullptr, IID_IProvideClassInfo, driver.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return Fail(4, "CreateInstance", hr);
  ComPtr<ITypeInfo> info;
  hr = driver->GetClassInfo(info.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return Fail(5, "GetClassInfo", hr);
  return 0;
}

int Run(const char* path) {
  const std::u16string widePath = kd::AnsiToWide(path);
  const HMODULE module = LoadLibraryW(widePath.c_str());
  if (!module) return Fail(2, "LoadLibraryW", HRESULT_FROM_WIN32(GetLastError()));
  if (const int step = UseDriver(module); step != 0) return step;
  const auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
  if (!canUnloadNow || canUnloadNow() != S_OK) return Fail(6, "DllCanUnloadNow", S_FALSE);
  if (!FreeLibrary(module)) return Fail(7, "FreeLibrary", HRESULT_FROM_WIN32(GetLastError()));
  // Nothing else holds the module: it is unloaded now, not at exit.
  if (GetModuleHandleW(widePath.c_str())) return Fail(8, "still loaded after FreeLibrary", S_FALSE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;
  const int result = Run(argv[1]);
  CoUninitialize();
  return result;
}
