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

#include "tests/com/client/exit_close_client.h"
#include "tests/com/client/runtime_driver.h"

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

}  // namespace

int main(int argc, char** argv) {
  const exit_close::When when = exit_close::WhenFrom(argc, argv);
  if (when == exit_close::When::kUnknown) return 1;
  if (when == exit_close::When::kAtExit) std::atexit([] { g_kept.Close(); });
  g_kept.closeInDestructor = when == exit_close::When::kStaticDestructor;
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;

  if (const int step = runtime_driver::OpenDriver(u"", g_kept.driver); step != 0) return step;
  exit_close::PrintOpenHandles("after Initialize");
  return 0;
}
