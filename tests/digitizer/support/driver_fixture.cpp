/*
 * Implements the driver test fixture on top of the card session fixture. SetUp joins a
 * multithreaded COM apartment, clears the thread's error information and creates the test driver.
 * TearDown closes an initialized driver, checks that no driver or channel object outlived it, and
 * undoes the setup in reverse order. Initialize and Close go through the IIviDriver interface as a
 * client would, InterfaceId supplies the IID that the header's Call puts in its call context, and
 * TakeReported and LastCardErrorText read back what the driver reported.
 */
#include "support/driver_fixture.h"

#include <array>

#include "digitizer/card_error.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "platform/combase.h"
#include "platform/text.h"

namespace digitizer_test {

// ---- Reports ---------------------------------------------------------------------

Reported TakeReported() {
  Reported reported;
  ComPtr<IErrorInfo> info;
  // A failing GetErrorInfo or an absent record leaves present false and the description empty.
  // Taking the record clears it, so a second call finds nothing.
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return reported;
  reported.present = true;
  BStr description;
  info->GetDescription(description.ReleaseAndGetAddressOf());
  reported.description = kd::WideToAnsi(description.View());
  return reported;
}

std::string NotSupportedText(std::string_view displayName) {
  return "Keldarion: Does not support this class-compliant feature: method " + std::string(displayName) + ".";
}

std::string InstrumentStatusText() {
  return "Keldarion: Instrument error detected.  Use ErrorQuery() to determine error(s).";
}

// ---- Fixture -----------------------------------------------------------------------

void DriverTest::SetUp() {
  CardSessionTest::SetUp();
  // Kept so TearDown calls CoUninitialize only when this succeeded. It starts as E_FAIL, so a
  // SetUp that stops earlier skips the uninitialize.
  apartment_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ASSERT_TRUE(SUCCEEDED(apartment_));
  // Drops error information left on the thread so TakeReported sees only this test's reports.
  SetErrorInfo(0, nullptr);
  ASSERT_EQ(TestKeldarion::Create(&driver), S_OK);
}

void DriverTest::TearDown() {
  // Close only runs after a successful Initialize, so a test that never initialized does not fail
  // here.
  if (driver && driver->IsInitialized()) {
    EXPECT_EQ(Close(), S_OK);
  }
  // Releasing the fixture's reference must destroy the driver and its channels, which the
  // live-object counters then confirm by reading zero.
  driver = nullptr;
  EXPECT_EQ(LiveObjects::drivers.load(), 0) << "a driver object was left alive";
  EXPECT_EQ(LiveObjects::channels.load(), 0) << "a channel object was left alive";
  SetErrorInfo(0, nullptr);
  if (SUCCEEDED(apartment_)) CoUninitialize();
  CardSessionTest::TearDown();
}

HRESULT DriverTest::Initialize(std::u16string_view options, std::u16string_view resource, bool idQuery,
                               bool reset) {
  const BStr resourceName(resource);
  const BStr optionString(options);
  ComPtr<IIviDriver> root;
  // Queries the COM interface instead of calling the C++ object so Initialize takes the path a
  // client uses. A failed query is returned unchanged.
  const HRESULT hr = driver->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  return root->Initialize(resourceName.Get(), idQuery ? VARIANT_TRUE : VARIANT_FALSE,
                          reset ? VARIANT_TRUE : VARIANT_FALSE, optionString.Get());
}

HRESULT DriverTest::Close() {
  ComPtr<IIviDriver> root;
  const HRESULT hr = driver->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf());
  return FAILED(hr) ? hr : root->Close();
}

void DriverTest::InitializeSimulated() { ASSERT_EQ(Initialize(u"Simulate=true"), S_OK); }

void DriverTest::InitializeOn(const vlkd_sim::Topology& topology, std::u16string_view resource) {
  UseTopology(topology);
  ASSERT_EQ(Initialize(u"", resource), S_OK);
  // The log is cleared after Initialize so a test sees only the card calls its own steps make.
  vlkd_sim::ClearCallLog();
}

kd::KeldarionChannel* DriverTest::Channel(std::u16string_view name) {
  const kd::CNode::ChildArray* channels = driver->FindChildren(kd::Keldarion::kChannelRepCapName);
  if (!channels) return nullptr;
  for (const ComPtr<kd::CRepCap>& channel : *channels) {
    // Names must match exactly. The cast holds because this driver's channels are created as the
    // test channel class.
    if (channel->Name() == name) return static_cast<kd::KeldarionChannel*>(channel.Get());
  }
  return nullptr;
}

void DriverTest::Enable(std::u16string_view name, bool enabled) {
  kd::KeldarionChannel* channel = Channel(name);
  ASSERT_NE(channel, nullptr);
  // Runs the setter as the member IIviScopeChannel.put_Enabled would run, locked and after the
  // initialized check, and asserts S_OK.
  ASSERT_EQ(Call(u"IIviScopeChannel.put_Enabled",
                 [&] { return channel->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE); }),
            S_OK);
}

std::string DriverTest::LastCardErrorText() {
  // Peek leaves the error queued, so ErrorQuery can still hand it out afterwards.
  const std::optional<kd::CardError> error = driver->CardErrors().Peek();
  return error ? error->text : std::string();
}

IID DriverTest::InterfaceId(std::u16string_view interfaceName) {
  struct Row {
    std::u16string_view name;
    const IID* iid;
  };
  static constexpr std::array<Row, 16> kInterfaces = {{
      {u"IIviDriver", &IID_IIviDriver},
      {u"IIviDriverUtility", &IID_IIviDriverUtility},
      {u"IIviScopeAcquisition", &IID_IIviScopeAcquisition},
      {u"IIviScopeMeasurements", &IID_IIviScopeMeasurements},
      {u"IIviScopeReferenceLevel", &IID_IIviScopeReferenceLevel},
      {u"IIviScopeTrigger", &IID_IIviScopeTrigger},
      {u"IIviScopeTriggerAcLine", &IID_IIviScopeTriggerAcLine},
      {u"IIviScopeTriggerEdge", &IID_IIviScopeTriggerEdge},
      {u"IIviScopeTriggerGlitch", &IID_IIviScopeTriggerGlitch},
      {u"IIviScopeTriggerRunt", &IID_IIviScopeTriggerRunt},
      {u"IIviScopeTriggerTv", &IID_IIviScopeTriggerTv},
      {u"IIviScopeTriggerWidth", &IID_IIviScopeTriggerWidth},
      {u"IIviScopeMeasurement", &IID_IIviScopeMeasurement},
      {u"IIviScopeChannel", &IID_IIviScopeChannel},
      {u"IIviDriverOperation", &IID_IIviDriverOperation},
      {u"IIviScopeChannels", &IID_IIviScopeChannels},
  }};
  // Linear search over the sixteen fixed names. An unknown name fails the test but still returns
  // IID_IUnknown so the caller can carry on.
  for (const Row& row : kInterfaces) {
    if (row.name == interfaceName) return *row.iid;
  }
  ADD_FAILURE() << "unknown interface " << kd::WideToAnsi(interfaceName);
  return IID_IUnknown;
}

}  // namespace digitizer_test
