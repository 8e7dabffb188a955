// An IVI-C client in a process of its own, linked with the driver module,
// that keeps its session in a static object, opens the cards that the
// topology file names (VLKD_SIM_TOPOLOGY) and closes the session with
// Keldarion_close only at exit, from that object's destructor or from an
// atexit handler (argument "static" or "atexit"). It prints the open card
// handles after the open and after the close; the exit code names the step
// that failed (0: all went well; a crash at exit shows as a signal).
#include <cstdio>
#include <cstdlib>

#include "Keldarion.h"
#include "tests/com/client/exit_close_client.h"

namespace {

struct KeptSession {
  ViSession vi = VI_NULL;
  bool closeInDestructor = false;

  ~KeptSession() {
    if (closeInDestructor) Close();
  }
  void Close() {
    if (vi == VI_NULL) return;
    const ViStatus status = Keldarion_close(vi);
    vi = VI_NULL;
    std::printf("Keldarion_close: 0x%08X\n", static_cast<unsigned>(status));
    exit_close::PrintOpenHandles("after close");
  }
};

KeptSession g_kept;

}  // namespace

int main(int argc, char** argv) {
  const exit_close::When when = exit_close::WhenFrom(argc, argv);
  if (when == exit_close::When::kUnknown) return 1;
  if (when == exit_close::When::kAtExit) std::atexit([] { g_kept.Close(); });
  g_kept.closeInDestructor = when == exit_close::When::kStaticDestructor;

  char resource[] = "PXI0::1::INSTR";
  const ViStatus status = Keldarion_InitWithOptions(resource, VI_FALSE, VI_FALSE, "", &g_kept.vi);
  if (status != VI_SUCCESS) {
    std::fprintf(stderr, "Keldarion_InitWithOptions: 0x%08X\n", static_cast<unsigned>(status));
    return 2;
  }
  exit_close::PrintOpenHandles("after open");
  return 0;
}
