// A COM client in a process of its own whose second thread is inside the
// driver when the program ends (argument 1: what the thread does; argument
// 2: how the program ends, see exit_thread_client.h). The driver module is
// loaded by the runtime; the cards come from the topology file named by
// VLKD_SIM_TOPOLOGY. The thread keeps its interface to the end: the program
// returns without Close or Release unless its static object closes the
// driver. The exit code names the step that failed (0: all went well; a
// crash at exit shows as a signal); it prints only the status of a close
// at exit.
#include <cstdio>
#include <thread>

#include "ivi/ivi_scope.h"
#include "platform/oleauto.h"
#include "tests/com/client/exit_thread_client.h"
#include "tests/com/client/runtime_driver.h"

namespace {

using exit_thread::End;
using exit_thread::Work;

struct KeptDriver {
  ComPtr<IKeldarion> driver;
  bool closeInDestructor = false;

  ~KeptDriver() {
    if (!closeInDestructor) return;
    const HRESULT hr = driver->Close();
    std::printf("Close: 0x%08X\n", static_cast<unsigned>(hr));
    std::fflush(stdout);
  }
};

KeptDriver g_kept;
IKeldarion* g_neverReleased = nullptr;

// Calls until the process ends, whatever the calls return. The thread's
// references are never released.
[[noreturn]] void CallForever(IIviScopeChannel* channel, IIviScopeMeasurement* measurement, Work work) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  exit_thread::AnnounceFirstCall();
  for (;;) {
    double real = 0;
    SAFEARRAY* waveform = nullptr;
    const HRESULT hr = work == Work::kGet ? channel->get_Range(&real)
                                          : measurement->ReadWaveform(-1, &waveform, &real, &real);
    if (waveform) SafeArrayDestroy(waveform);
    // As a caller that logs what went wrong: once the driver is closed,
    // every call fails and asks why.
    if (FAILED(hr)) {
      ComPtr<IErrorInfo> info;
      BStr description;
      if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK)
        info->GetDescription(description.ReleaseAndGetAddressOf());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto shape = exit_thread::ShapeFrom(argc, argv);
  if (!shape || shape->work == Work::kPoll || shape->work == Work::kOpen) return 1;
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return 1;
  if (const int step = runtime_driver::OpenDriver(shape->work == Work::kGet ? u"Simulate=true" : u"", g_kept.driver);
      step != 0)
    return step;
  ComPtr<IKeldarionChannels> channels;
  ComPtr<IKeldarionChannel> channel;
  const BStr name(u"Channel1");
  HRESULT hr = g_kept.driver->get_Channels(channels.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = channels->get_Item(name.Get(), channel.ReleaseAndGetAddressOf());
  IIviScopeChannel* scopeChannel = nullptr;
  IIviScopeMeasurement* measurement = nullptr;
  if (SUCCEEDED(hr)) hr = channel->QueryInterface(IID_IIviScopeChannel, reinterpret_cast<void**>(&scopeChannel));
  if (SUCCEEDED(hr))
    hr = channel->QueryInterface(IID_IIviScopeMeasurement, reinterpret_cast<void**>(&measurement));
  if (FAILED(hr)) return runtime_driver::Fail(5, "channel", hr);
  g_kept.closeInDestructor = shape->end == End::kStaticClose;
  std::thread(CallForever, scopeChannel, measurement, shape->work).detach();
  exit_thread::AwaitFirstCallAndLetItRun();
  // Neither Close nor Release: the references stay with the thread.
  if (shape->end == End::kReturn) g_neverReleased = g_kept.driver.Detach();
  return 0;
}
