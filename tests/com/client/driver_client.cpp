// A client in a process of its own: finds the driver by its ProgID, creates
// it through the COM runtime from the registry named by KELDARION_REGISTRY,
// opens a simulated instrument and prints what it answers. The exit code
// names the step that failed (0: all went well).
#include <cstdio>

#include "ivi/ivi_driver.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/text.h"
#include "tests/com/client/runtime_driver.h"

namespace {

using runtime_driver::Fail;

int Run() {
  ComPtr<IKeldarion> driver;
  if (const int step = runtime_driver::OpenDriver(u"Simulate=true", driver); step != 0) return step;
  ComPtr<IKeldarionChannels> channels;
  LONG count = 0;
  BStr name;
  HRESULT hr = driver->get_Channels(channels.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = channels->get_Count(&count);
  if (SUCCEEDED(hr)) hr = channels->get_Name(1, name.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return Fail(5, "channels", hr);
  std::printf("%d channel: %s\n", static_cast<int>(count), kd::WideToAnsi(name.View()).c_str());
  hr = driver->Close();
  if (FAILED(hr)) return Fail(6, "Close", hr);
  return 0;
}

}  // namespace

int main() {
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;
  const int result = Run();
  CoUninitialize();
  return result;
}
