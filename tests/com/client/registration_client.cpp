// A process that registers the driver module, or creates the driver, over
// and over, for the tests of registrations that run at once:
//
//   com_registration_client register <module> <count>   DllRegisterServer
//   com_registration_client install <module> <count>    DllInstall(TRUE)
//   com_registration_client create <count>              CoCreateInstance
//
// Every call must succeed: the first failure is printed and the exit code
// is 1 (2 for a bad command line or a module that does not load).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "keldarion_ids.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/kernel.h"
#include "platform/text.h"

namespace {

int Fail(const char* what, int round, HRESULT hr) {
  std::fprintf(stderr, "%s failed in round %d: 0x%08X\n", what, round, static_cast<unsigned>(hr));
  return 1;
}

int Register(const char* path, const std::string& how, int count) {
  const HMODULE module = LoadLibraryW(kd::AnsiToWide(path).c_str());
  if (!module) return 2;
  const auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  const auto install = reinterpret_cast<HRESULT (*)(BOOL, LPCWSTR)>(GetProcAddress(module, "DllInstall"));
  if (!registerServer || !install) return 2;
  for (int round = 0; round < count; ++round) {
    const HRESULT hr = how == "install" ? install(TRUE, u"") : registerServer();
    if (FAILED(hr)) return Fail(how.c_str(), round, hr);
  }
  return 0;
}

int Create(int count) {
  for (int round = 0; round < count; ++round) {
    ComPtr<IUnknown> driver;
    const HRESULT hr = CoCreateInstance(CLSID_Keldarion, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        driver.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return Fail("CoCreateInstance", round, hr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 2;
  int result = 2;
  if (command == "create" && argc == 3) {
    result = Create(std::atoi(argv[2]));
  } else if ((command == "register" || command == "install") && argc == 4) {
    result = Register(argv[2], command, std::atoi(argv[3]));
  }
  CoUninitialize();
  return result;
}
