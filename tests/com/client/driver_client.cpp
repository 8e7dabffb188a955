// A client in a process of its own: finds the driver by its ProgID, creates
// it through the COM runtime from the registry named by KELDARION_REGISTRY,
// opens a simulated instrument and prints what it answers. The exit code
// names the step that failed (0: all went well).
#include <cstdio>

#include "ivi/ivi_driver.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/text.h"

namespace {

int Fail(int step, const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s: 0x%08X\n", what, static_cast<unsigned>(hr));
  return step;
}

int Run() {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Keldarion.Keldarion", &clsid);
  if (FAILED(hr)) return Fail(2, "CLSIDFromProgID", hr);
  ComPtr<IKeldarion> driver;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKeldarion, driver.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return Fail(3, "CoCreateInstance", hr);
  const BStr resource(u"PXI0::1::INSTR");
  const BStr options(u"Simulate=true");
  hr = driver->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get());
  if (FAILED(hr)) return Fail(4, "Initialize", hr);
  ComPtr<IKeldarionChannels> channels;
  LONG count = 0;
  BStr name;
  hr = driver->get_Channels(channels.ReleaseAndGetAddressOf());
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
