// The driver across threads: a wait that another thread ends, and two
// instruments that acquire at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "ivi/ivi_scope.h"
#include "platform/combase.h"
#include "platform/safearray_holder.h"
#include "support/driver_fixture.h"

namespace digitizer_test {
namespace {

class DriverThreads : public DriverTest {};

// -1 waits however long the acquisition takes: here until another thread
// ends it from the card's side.
TEST_F(DriverThreads, AWaitWithoutLimitEndsWhenTheAcquisitionCompletes) {
  InitializeOn(LocalCards({Card()}));
  ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok());
  ASSERT_EQ(Call(u"IIviScopeMeasurements.Initiate", [&] { return driver->Initiate(); }), S_OK);
  vlkd_sim::ClearCallLog();
  std::thread completer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(vlkd_sim::CompleteAcquisition("/dev/vlkd0").ok());
  });
  EXPECT_EQ(Call(u"IIviScopeMeasurement.ReadWaveform", [&] { return driver->WaitForAcquisitionComplete(-1); }),
            S_OK);
  completer.join();
  EXPECT_GT(LogLines().size(), 1u);
  LONG status = -1;
  EXPECT_EQ(Call(u"IIviScopeMeasurements.Status", [&] { return driver->Status(&status); }), S_OK);
  EXPECT_EQ(status, 1);
}

// A run stopped from the card's side while a wait polls: the wait ends with
// the reason, with no limit as with one, so the instrument's lock is free
// again. Should a wait go on regardless, the stopper completes the run after
// a while, so that the test fails rather than hangs.
TEST_F(DriverThreads, AWaitEndsWhenTheRunIsStoppedOutsideTheCall) {
  InitializeOn(LocalCards({Card()}));
  Enable(u"Channel1");
  ASSERT_TRUE(vlkd_sim::SetPollsToComplete("/dev/vlkd0", vlkd_sim::kNeverCompletes).ok());
  kd::KeldarionChannel& channel = Channel1();
  struct Case {
    bool read;  // ReadWaveform; else Initiate, then the wait alone
    LONG maxTime;
  };
  for (const Case c : {Case{true, -1}, Case{true, 60000}, Case{false, -1}, Case{false, 60000}}) {
    SCOPED_TRACE(std::to_string(c.read) + " " + std::to_string(c.maxTime));
    if (!c.read) {
      ASSERT_EQ(Call(u"IIviScopeMeasurements.Initiate", [&] { return driver->Initiate(); }), S_OK);
    }
    std::promise<void> waitEnded;
    std::thread stopper([ended = waitEnded.get_future()] {
      auto over = [&] { return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
      while (vlkd_sim::Peek("/dev/vlkd0", 110) != 3) {
        if (over()) return;  // the call ended before its run began
        std::this_thread::yield();
      }
      EXPECT_TRUE(vlkd_sim::StopAcquisition("/dev/vlkd0").ok());
      if (ended.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
        ADD_FAILURE() << "the wait went on after the stop";
        EXPECT_TRUE(vlkd_sim::OverrideStatus("/dev/vlkd0", 4).ok());
      }
    });
    SafeArrayHolder array;
    double initialX = 0.0;
    double xIncrement = 0.0;
    const HRESULT hr =
        c.read ? Call(u"IIviScopeMeasurement.ReadWaveform",
                      [&] {
                        return channel.ReadWaveform(c.maxTime, array.ReleaseAndGetAddressOf(), &initialX,
                                                    &xIncrement);
                      })
               : Call(u"IIviScopeMeasurement.ReadWaveform",
                      [&] { return driver->WaitForAcquisitionComplete(c.maxTime); });
    waitEnded.set_value();
    stopper.join();
    ASSERT_TRUE(vlkd_sim::OverrideStatus("/dev/vlkd0", std::nullopt).ok());
    EXPECT_EQ(hr, kInstrumentStatus);
    EXPECT_EQ(LastCardErrorText(), "The acquisition stopped before it completed");
    EXPECT_EQ(array.Get(), nullptr);
  }
}

// One instrument on the local card, one on a network box, each driven by a
// thread of its own: neither sees the other's samples or settings.
TEST_F(DriverThreads, TwoInstrumentsAcquireAtTheSameTime) {
  vlkd_sim::Topology topology = LocalCards({Card()});
  topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card()}});
  UseTopology(topology);

  // Each thread is a client of its own instrument, through its interfaces.
  auto run = [](std::u16string resource, std::string device, double timePerRecord) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ComPtr<TestKeldarion> scope;
    ASSERT_EQ(TestKeldarion::Create(&scope), S_OK);
    ComPtr<IIviScope> root;
    ASSERT_EQ(scope->QueryInterface(IID_IIviScope, root.ReleaseAndGetVoidAddressOf()), S_OK);
    const BStr name(resource);
    const BStr options(u"");
    ASSERT_EQ(root->Initialize(name.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()), S_OK);
    ComPtr<IIviScopeChannels> channels;
    ComPtr<IIviScopeAcquisition> acquisition;
    ASSERT_EQ(root->get_Channels(channels.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(root->get_Acquisition(acquisition.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IIviScopeChannel> channel;
    const BStr third(u"Channel3");
    ASSERT_EQ(channels->get_Item(third.Get(), channel.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IIviScopeMeasurement> measurement;
    ASSERT_EQ(channel->QueryInterface(IID_IIviScopeMeasurement, measurement.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(channel->put_Enabled(VARIANT_TRUE), S_OK);
    ASSERT_EQ(acquisition->ConfigureRecord(timePerRecord, 500, 0.0), S_OK);
    for (int round = 0; round < 20; ++round) {
      SafeArrayHolder waveform;
      double initialX = 0.0;
      double xIncrement = 0.0;
      ASSERT_EQ(measurement->ReadWaveform(1000, waveform.ReleaseAndGetAddressOf(), &initialX, &xIncrement), S_OK);
      EXPECT_DOUBLE_EQ(xIncrement, timePerRecord);
      SafeArrayAccess access(waveform.Get());
      const auto* volts = static_cast<const double*>(access.Data());
      for (const int i : {0, 255, 511}) {
        EXPECT_EQ(volts[i], ScaledVolts(vlkd_sim::SampleCode(device, 2, i).value_or(0)));
      }
    }
    measurement = nullptr;
    channel = nullptr;
    ASSERT_EQ(root->Close(), S_OK);
    channels = nullptr;
    acquisition = nullptr;
    root = nullptr;
    scope = nullptr;
    CoUninitialize();
  };
  std::thread local(run, u"PXI0::1::INSTR", "/dev/vlkd0", 1e-8);
  std::thread box(run, u"TCPIP::box7::inst0::INSTR", "TCPIP::box7::inst0::INSTR", 2e-8);
  local.join();
  box.join();
}

}  // namespace
}  // namespace digitizer_test
