// The driver across threads: a wait that another thread ends, and two
// instruments that acquire at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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
}

// One instrument on the local card, one on a network box, each driven by a
// thread of its own: neither sees the other's samples or settings.
TEST_F(DriverThreads, TwoInstrumentsAcquireAtTheSameTime) {
  vlkd_sim::Topology topology = LocalCards({Card()});
  topology.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card()}});
  UseTopology(topology);

  auto run = [](std::u16string resource, std::string device, double timePerRecord) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ComPtr<TestKeldarion> scope;
    ASSERT_EQ(TestKeldarion::Create(&scope), S_OK);
    auto call = [&](std::u16string_view interfaceName, std::u16string_view member, auto&& body) {
      const kd::CCallContext context(IID_IUnknown, interfaceName, member);
      return kd::CallAsMember(*scope.Get(), context, kd::MemberCheck::None, body);
    };
    const BStr name(resource);
    const BStr options(u"");
    ASSERT_EQ(call(u"IIviDriver", u"Initialize",
                   [&] { return scope->Initialize(name.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()); }),
              S_OK);
    auto* channel = static_cast<kd::KeldarionChannel*>(
        kd::GetRepCapInstance(*scope.Get(), kd::Keldarion::kChannelRepCapName, 2));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(call(u"IIviScopeChannel", u"put_Enabled", [&] { return channel->put_Enabled(VARIANT_TRUE); }), S_OK);
    ASSERT_EQ(call(u"IIviScopeAcquisition", u"ConfigureRecord",
                   [&] { return scope->ConfigureRecord(timePerRecord, 500, 0.0); }),
              S_OK);
    for (int round = 0; round < 20; ++round) {
      SafeArrayHolder waveform;
      double initialX = 0.0;
      double xIncrement = 0.0;
      ASSERT_EQ(call(u"IIviScopeMeasurement", u"ReadWaveform",
                     [&] { return channel->ReadWaveform(1000, waveform.ReleaseAndGetAddressOf(), &initialX, &xIncrement); }),
                S_OK);
      EXPECT_DOUBLE_EQ(xIncrement, timePerRecord);
      SafeArrayAccess access(waveform.Get());
      const auto* volts = static_cast<const double*>(access.Data());
      for (const int i : {0, 255, 511}) {
        EXPECT_DOUBLE_EQ(volts[i], static_cast<double>(vlkd_sim::SampleCode(device, 2, i).value_or(0)) / 32767.0);
      }
    }
    ASSERT_EQ(call(u"IIviDriver", u"Close", [&] { return scope->Close(); }), S_OK);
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
