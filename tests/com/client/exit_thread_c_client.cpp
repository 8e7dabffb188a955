// An IVI-C client in a process of its own, linked with the driver module,
// whose second thread is inside the driver when the program ends (argument
// 1: what the thread does; argument 2: how the program ends, see
// exit_thread_client.h). The cards come from the topology file named by
// VLKD_SIM_TOPOLOGY. The exit code names the step that failed (0: all went
// well; a crash at exit shows as a signal); it prints only the status of a
// close at exit.
#include <cstdio>
#include <thread>

#include "Keldarion.h"
#include "tests/com/client/exit_thread_client.h"

namespace {

using exit_thread::End;
using exit_thread::Work;

struct KeptSession {
  ViSession vi = VI_NULL;
  bool closeInDestructor = false;

  ~KeptSession() {
    if (!closeInDestructor) return;
    const ViStatus status = Keldarion_close(vi);
    std::printf("Keldarion_close: 0x%08X\n", static_cast<unsigned>(status));
    std::fflush(stdout);
  }
};

KeptSession g_kept;

// Opens and closes a simulated instrument until the process ends.
[[noreturn]] void OpenForever() {
  char resource[] = "PXI0::1::INSTR";
  exit_thread::AnnounceFirstCall();
  for (;;) {
    ViSession vi = VI_NULL;
    if (Keldarion_InitWithOptions(resource, VI_FALSE, VI_FALSE, "Simulate=true", &vi) == VI_SUCCESS)
      Keldarion_close(vi);
  }
}

// Calls until the process ends, whatever the calls return.
[[noreturn]] void CallForever(ViSession vi, Work work) {
  static ViReal64 waveform[1024];
  exit_thread::AnnounceFirstCall();
  for (;;) {
    ViReal64 real = 0;
    ViInt32 count = 0;
    ViStatus status = VI_SUCCESS;
    switch (work) {
      case Work::kGet:
        status = Keldarion_GetAttributeViReal64(vi, "Channel1", IVISCOPE_ATTR_VERTICAL_RANGE, &real);
        break;
      case Work::kRead:
        status = Keldarion_ReadWaveform(vi, "Channel1", 1024, -1, waveform, &count, &real, &real);
        break;
      case Work::kPoll:
        status = Keldarion_AcquisitionStatus(vi, &count);
        break;
      case Work::kOpen:
        break;
    }
    // As a caller that logs what went wrong: once the session is closed,
    // every call fails and asks why.
    if (status != VI_SUCCESS) {
      ViStatus code = VI_SUCCESS;
      ViChar text[256];
      Keldarion_GetError(vi, &code, sizeof text, text);
      Keldarion_error_message(vi, status, text);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto shape = exit_thread::ShapeFrom(argc, argv);
  if (!shape) return 1;
  if (shape->work == Work::kOpen) {
    std::thread(OpenForever).detach();
    exit_thread::AwaitFirstCallAndLetItRun();
    return 0;
  }
  char resource[] = "PXI0::1::INSTR";
  const char* options = shape->work == Work::kGet ? "Simulate=true" : "";
  ViStatus status = Keldarion_InitWithOptions(resource, VI_FALSE, VI_FALSE, options, &g_kept.vi);
  if (status != VI_SUCCESS) {
    std::fprintf(stderr, "Keldarion_InitWithOptions: 0x%08X\n", static_cast<unsigned>(status));
    return 2;
  }
  if (shape->work == Work::kPoll && (status = Keldarion_InitiateAcquisition(g_kept.vi)) != VI_SUCCESS) {
    std::fprintf(stderr, "Keldarion_InitiateAcquisition: 0x%08X\n", static_cast<unsigned>(status));
    return 3;
  }
  g_kept.closeInDestructor = shape->end == End::kStaticClose;
  std::thread(CallForever, g_kept.vi, shape->work).detach();
  exit_thread::AwaitFirstCallAndLetItRun();
  return 0;
}
