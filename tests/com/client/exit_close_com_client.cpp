// A COM client in a process of its own that keeps its driver in a static
// object, opens the cards that the topology file names (VLKD_SIM_TOPOLOGY)
// and closes the driver only at exit, from that object's destructor or from
// an atexit handler (argument "static" or "atexit"). The driver module is
// loaded by the runtime after the object was made, as a client's global
// driver meets it. It prints the open card handles after Initialize and
// after Close; the exit code names the step that failed (0: all went well;
// a crash at exit shows as a signal).
#include <cstdio>
#include <cstdlib>

#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "tests/com/client/exit_close_client.h"

namespace {

struct KeptDriver {
  ComPtr<IKeldarion> driver;
  bool closeInDestructor = false;

  ~KeptDriver() {
    if (closeInDestructor) Close();
  }
  void Close() {
    if (!driver) return;
    const HRESULT hr = driver->Close();
    std::printf("Close: 0x%08X\n", static_cast<unsigned>(hr));
    driver.Reset();
    exit_close::PrintOpenHandles("after Close");
  }
};

KeptDriver g_kept;

int Fail(int step, const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s: 0x%08X\n", what, static_cast<unsigned>(hr));
  return step;
}

}  // namespace

int main(int argc, char** argv) {
  const exit_close::When when = exit_close::WhenFrom(argc, argv);
  if (when == exit_close::When::kUnknown) return 1;
  if (when == exit_close::When::kAtExit) std::atexit([] { g_kept.Close(); });
  g_kept.closeInDestructor = when == exit_close::When::kStaticDestructor;
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;

  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"Keldarion.Keldarion", &clsid);
  if (FAILED(hr)) return Fail(2, "CLSIDFromProgID", hr);
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKeldarion,
                        g_kept.driver.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return Fail(3, "CoCreateInstance", hr);
  const BStr resource(u"PXI0::1::INSTR");
  const BStr options(u"");
  hr = g_kept.driver->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get());
  if (FAILED(hr)) return Fail(4, "Initialize", hr);
  exit_close::PrintOpenHandles("after Initialize");
  return 0;
}
