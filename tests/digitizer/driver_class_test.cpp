// The driver class: its description before Initialize, its channels over
// the cards of each topology, the simulation defaults, Reset, SelfTest,
// and the members it does not support (ErrorQuery: error_query_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/model_table.h"
#include "platform/text.h"
#include "support/driver_fixture.h"

namespace digitizer_test {
namespace {

using Lines = std::vector<std::string>;

// Tests the driver object through the DriverTest fixture: its self-description with no Initialize,
// the channels it creates for each card topology, the simulated defaults, Reset, SelfTest and the
// members it refuses. ChannelNames and Text are small readers over the driver under test. Tests
// that initialize several times in a loop call Close before the next InitializeOn, so each pass
// starts from a closed driver. Card activity is checked by comparing LogLines with the expected
// simulator calls, and error texts through TakeReported.
class DriverClass : public DriverTest {
 protected:
  // Returns an empty list when FindChildren yields null, as with no channel collection. Otherwise
  // it keeps the collection's order, which the topology test compares against Channel1 to
  // ChannelN.
  std::vector<std::u16string> ChannelNames() {
    std::vector<std::u16string> names;
    if (const auto* channels = driver->FindChildren(kd::Keldarion::kChannelRepCapName)) {
      for (const auto& channel : *channels) names.push_back(channel->Name());
    }
    return names;
  }
  // Takes a pointer to a BSTR getter member so one helper serves every text property. A failing
  // getter is recorded by EXPECT_EQ and the test goes on with whatever text the BStr then views.
  std::u16string Text(HRESULT (kd::CDriver::*getter)(BSTR*)) {
    BStr text;
    EXPECT_EQ((driver.Get()->*getter)(text.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(text.View());
  }
};

// No Initialize is called, so each of these properties must answer on a new object.
TEST_F(DriverClass, ANewObjectDescribesTheDriver) {
  EXPECT_EQ(Text(&kd::CDriver::get_Identifier), u"Keldarion");
  EXPECT_EQ(Text(&kd::CDriver::get_Vendor), u"Volkarn");
  EXPECT_EQ(Text(&kd::CDriver::get_Description), u"IVI Driver for Keldarion");
  EXPECT_EQ(Text(&kd::CDriver::get_Revision), u"1.2.0.0");
  EXPECT_EQ(Text(&kd::CDriver::get_GroupCapabilities), u"IviScopeBase");
  LONG major = 0;
  // Starts at -1 rather than 0 so that a getter which leaves its output untouched fails the check
  // for 0.
  LONG minor = -1;
  EXPECT_EQ(driver->get_SpecificationMajorVersion(&major), S_OK);
  EXPECT_EQ(driver->get_SpecificationMinorVersion(&minor), S_OK);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 0);

  // The list names the model table's models, in its order.
  std::u16string expected;
  // Joins the table's models with commas and no trailing separator; models A then B give "A,B".
  for (const kd::CModelFamilyPair& pair : kd::KeldarionModelFamilyPairs()) {
    if (!expected.empty()) expected += u',';
    expected += pair.model;
  }
  EXPECT_EQ(Text(&kd::CDriver::get_SupportedInstrumentModels), expected);
  // The default model is the table's second entry, so this test needs at least two rows in the
  // model table.
  EXPECT_EQ(driver->DriverInfo().defaultModel, kd::KeldarionModelFamilyPairs()[1].model);
  EXPECT_EQ(driver->DriverInfo().resetTimeoutMs, 2000);
  EXPECT_FALSE(driver->DriverInfo().interchangeCheckSupported);
}

TEST_F(DriverClass, InSimulationThereIsOneChannelWithTheSimulationDefaults) {
  InitializeSimulated();
  EXPECT_EQ(ChannelNames(), std::vector<std::u16string>{u"Channel1"});
  // Simulated Initialize must not touch the card library at all.
  EXPECT_TRUE(LogLines().empty());

  LONG length = 0;
  double rate = 0.0;
  // Starts at -1 so that an untouched output cannot pass as the 0.0 start time.
  double start = -1.0;
  double frequency = 0.0;
  EXPECT_EQ(Call(u"IIviScopeAcquisition.get_RecordLength", [&] { return driver->get_RecordLength(&length); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeAcquisition.get_SampleRate", [&] { return driver->get_SampleRate(&rate); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeAcquisition.get_StartTime", [&] { return driver->get_StartTime(&start); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeChannel.get_InputFrequencyMax",
                 [&] { return Channel1().get_InputFrequencyMax(&frequency); }),
            S_OK);
  EXPECT_EQ(length, 16384);
  EXPECT_EQ(rate, 100000000.0);
  EXPECT_EQ(start, 0.0);
  EXPECT_EQ(frequency, 100000000.0);
}

// Channels are numbered over all cards in card order.
TEST_F(DriverClass, ChannelsOfEveryTopology) {
  struct Case {
    const char* name;
    vlkd_sim::Topology topology;
    std::u16string resource;
    int channels;
  };
  // The box topology holds two cards on one network box; together they must yield the ten channels
  // its case expects.
  vlkd_sim::Topology box;
  box.boxes.push_back({"box7", {kHv211BoxType, 77, 5}, {Card(kRx613Type, 2, 4), Card(kRx613Type, 1, 2)}});
  const Case cases[] = {
      {"one card", LocalCards({Card(kRx613Type, 1, 4)}), u"PXI0::1::INSTR", 4},
      {"two cards of four", LocalCards({Card(), Card()}), u"PXI0::1::INSTR", 8},
      {"Corvex on card 1", LocalCards({Card(), Card(kRx613Type, 1, 2, 0x40), Card(kRx613Type, 1, 1)}, true),
       u"PXI0::1::INSTR", 7},
      {"network box", box, u"TCPIP::box7::inst0::INSTR", 10},
  };
  // Each pass ends with an asserted Close, so a failed Close stops the loop instead of making the
  // next InitializeOn run on an open driver.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitializeOn(c.topology, c.resource);
    std::vector<std::u16string> expected;
    // Builds the 1-based names, so eight channels give Channel1 through Channel8.
    for (int i = 1; i <= c.channels; ++i) expected.push_back(u"Channel" + kd::AnsiToWide(std::to_string(i)));
    EXPECT_EQ(ChannelNames(), expected);
    ASSERT_EQ(Close(), S_OK);
  }
}

TEST_F(DriverClass, AChannelFindsItsCardAndItsEnableFlag) {
  InitializeOn(LocalCards({Card(), Card()}));
  // With two cards of four channels, Channel5 is the second card's first channel: card (5-1)/4 =
  // 1, channel (5-1)%4 = 0.
  kd::KeldarionChannel* fifth = Channel(u"Channel5");
  kd::KeldarionChannel* sixth = Channel(u"Channel6");
  ASSERT_TRUE(fifth && sixth);
  EXPECT_EQ(DeviceOf(fifth->CardHandle()), "/dev/vlkd1");
  EXPECT_EQ(fifth->ChannelInCard(), 0);
  EXPECT_EQ(sixth->ChannelInCard(), 1);

  Enable(u"Channel6");
  // Channel6 is channel 1 of card 1, so its bit is 1<<1 = 0x2 in card 1's mask, and card 0's mask
  // stays 0.
  EXPECT_EQ(driver->ChannelEnableMask(1), 0x2u);
  EXPECT_EQ(driver->ChannelEnableMask(0), 0u);
  // The flags are the driver's: they outlive the channels.
  ASSERT_EQ(Close(), S_OK);
  // The reopened driver creates new channel objects, yet Channel6 reads back enabled from the
  // driver's flags.
  ASSERT_EQ(Initialize(u""), S_OK);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  EXPECT_EQ(Call(u"IIviScopeChannel.get_Enabled", [&] { return Channel(u"Channel6")->get_Enabled(&enabled); }),
            S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);
}

TEST_F(DriverClass, TheIdentityQueryRecognizesTheCardsModel) {
  UseTopology(LocalCards({Card(kRy71bType)}));
  ASSERT_EQ(Initialize(u"", u"PXI0::1::INSTR", true), S_OK);
  BStr model;
  EXPECT_EQ(driver->get_InstrumentModel(model.ReleaseAndGetAddressOf()), S_OK);
  // The model comes from the Ry7.1b card itself, not from the default model.
  EXPECT_EQ(model.View(), u"Ry7.1bxx Series");
}

// A channel a client keeps after Close refuses every member and never
// reaches the driver it belonged to, which may be gone.
TEST_F(DriverClass, AChannelKeptAfterCloseRefusesWithoutItsDriver) {
  InitializeOn(LocalCards({Card()}));
  // The ComPtr keeps the channel alive after the driver is released. The zero live-driver count
  // proves the driver object is gone before any member is called.
  ComPtr<kd::KeldarionChannel> kept(Channel(u"Channel2"));
  ASSERT_EQ(Close(), S_OK);
  driver = nullptr;
  ASSERT_EQ(LiveObjects::drivers.load(), 0);
  // Clearing the log lets the final empty check show that no refused member reached a card.
  vlkd_sim::ClearCallLog();

  double real = 0.0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  SAFEARRAY* waveform = nullptr;
  EXPECT_EQ(kept->put_Range(1.0), kNotInitialized);
  EXPECT_EQ(kept->get_Range(&real), kNotInitialized);
  EXPECT_EQ(kept->put_Enabled(VARIANT_TRUE), kNotInitialized);
  EXPECT_EQ(kept->get_Enabled(&flag), kNotInitialized);
  EXPECT_EQ(kept->FetchWaveform(&waveform, &real, &real), kNotInitialized);
  EXPECT_EQ(kept->ReadWaveform(0, &waveform, &real, &real), kNotInitialized);
  EXPECT_EQ(kept->Configure(1.0, 0.0, 1, 1.0, VARIANT_TRUE), kNotInitialized);
  // No refused fetch or read may allocate an array for the caller.
  EXPECT_EQ(waveform, nullptr);
  EXPECT_TRUE(LogLines().empty());
}

// ---- Reset --------------------------------------------------------------------

TEST_F(DriverClass, ResetWritesTheResetCommandToEveryCard) {
  InitializeOn(LocalCards({Card(), Card()}));
  EXPECT_EQ(Call(u"IIviDriverUtility.Reset", [&] { return driver->Reset(); }), S_OK);
  // One set32 of parameter 100 to 1 per card, in card order.
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 100=1", "set32 /dev/vlkd1 100=1"}));
}

// A card that refuses the reset is not passed off as reset.
TEST_F(DriverClass, AFailedCardResetIsAnInstrumentErrorAndStopsAtThatCard) {
  // The fault sits on the middle card of three. The expected log has no write to /dev/vlkd2, so
  // Reset reads the failing card's error and goes no further.
  InitializeOn(LocalCards({Card(), Card(), Card()}));
  AddFault({.device = "/dev/vlkd1", .function = vlkd_sim::Function::kSetParam32, .parameter = 100,
            .code = 0x55, .text = "Reset refused"});

  EXPECT_EQ(Call(u"IIviDriverUtility.Reset", [&] { return driver->Reset(); }), kInstrumentStatus);
  EXPECT_EQ(TakeReported().description, InstrumentStatusText());
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 100=1", "set32 /dev/vlkd1 100=1 fails", "error /dev/vlkd1"}));
  LONG code = 0;
  BStr message;
  // ErrorQuery then hands out the code and text that the failed card reported during Reset.
  EXPECT_EQ(driver->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(code, 0x55);
  EXPECT_EQ(message.View(), u"Reset refused");
}

TEST_F(DriverClass, InitializeWithAFailingResetFailsAndLeavesNothingOpen) {
  UseTopology(LocalCards({Card()}));
  AddFault({.device = "/dev/vlkd0", .function = vlkd_sim::Function::kSetParam32, .parameter = 100,
            .code = 0x55});
  // The reset during Initialize fails. A zero open-handle count shows that the card opened before
  // the reset was closed again.
  EXPECT_EQ(Initialize(u"", u"PXI0::1::INSTR", false, true), kResetFailed);
  EXPECT_FALSE(driver->IsInitialized());
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0);
}

TEST_F(DriverClass, InSimulationResetTouchesNoCard) {
  InitializeSimulated();
  EXPECT_EQ(Call(u"IIviDriverUtility.Reset", [&] { return driver->Reset(); }), S_OK);
  // Reset in simulation succeeds with no card writes.
  EXPECT_TRUE(LogLines().empty());
}

// ---- SelfTest -------------------------------------------------------------------

TEST_F(DriverClass, SelfTestIsNotSupportedButSetsItsOutputs) {
  InitializeSimulated();
  // Starts at 77 so the check for 0 shows that SelfTest writes its result even while refusing.
  LONG result = 77;
  BSTR message = nullptr;
  EXPECT_EQ(Call(u"IIviDriverUtility.SelfTest", [&] { return driver->SelfTest(&result, &message); }),
            kSelfTestNotSupported);
  EXPECT_EQ(result, 0);
  // The message must be a non-null, empty BSTR that the caller owns and frees.
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(SysStringLen(message), 0u);
  SysFreeString(message);
  // Unlike unsupported members, SelfTest leaves nothing reported.
  EXPECT_FALSE(TakeReported().present);
}

// ---- Not supported ---------------------------------------------------------------

TEST_F(DriverClass, UnsupportedMembersReportTheirDisplayNameAndLeaveTheirOutput) {
  InitializeSimulated();
  double real = 0.0;
  LONG number = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  SAFEARRAY* low = nullptr;
  kd::KeldarionChannel& channel = Channel1();
  struct Case {
    std::u16string_view member;
    std::string displayName;
    std::function<HRESULT()> call;
  };
  // The display name drops get_ and put_ and any interface prefix on the method, so get_High
  // reports IIviScopeReferenceLevel.High.
  const Case cases[] = {
      {u"IIviScopeAcquisition.get_NumberOfAverages", "IIviScopeAcquisition.NumberOfAverages",
       [&] { return driver->get_NumberOfAverages(&number); }},
      {u"IIviScopeMeasurements.AutoSetup", "IIviScopeMeasurements.AutoSetup", [&] { return driver->AutoSetup(); }},
      {u"IIviScopeReferenceLevel.get_High", "IIviScopeReferenceLevel.High", [&] { return driver->get_High(&real); }},
      {u"IIviScopeReferenceLevel.Configure", "IIviScopeReferenceLevel.Configure",
       [&] { return driver->IIviScopeReferenceLevel_Configure(0.1, 0.5, 0.9); }},
      {u"IIviScopeTrigger.put_Continuous", "IIviScopeTrigger.Continuous",
       [&] { return driver->put_Continuous(VARIANT_TRUE); }},
      {u"IIviScopeTrigger.get_Continuous", "IIviScopeTrigger.Continuous",
       [&] { return driver->get_Continuous(&flag); }},
      {u"IIviScopeTriggerAcLine.put_Slope", "IIviScopeTriggerAcLine.Slope",
       [&] { return driver->IIviScopeTriggerAcLine_put_Slope(1); }},
      // One operation serves the polarity of four interfaces.
      {u"IIviScopeTriggerRunt.get_polarity", "IIviScopeTriggerRunt.polarity",
       [&] { return driver->get_polarity(&number); }},
      {u"IIviScopeTriggerWidth.put_polarity", "IIviScopeTriggerWidth.polarity",
       [&] { return driver->put_polarity(2); }},
      {u"IIviScopeChannel.get_ProbeSense", "IIviScopeChannel.ProbeSense",
       [&] { return channel.get_ProbeSense(&real); }},
      {u"IIviScopeMeasurement.FetchWaveformMinMax", "IIviScopeMeasurement.FetchWaveformMinMax",
       [&] { return channel.FetchWaveformMinMax(&low, &low, &real, &real); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.displayName);
    // Each member must return kMethodNotSupported and report a text built from its display name.
    EXPECT_EQ(Call(c.member, c.call), kMethodNotSupported);
    EXPECT_EQ(TakeReported().description, NotSupportedText(c.displayName));
  }
  // The refused members leave every output at its starting value, including the array pointer.
  EXPECT_EQ(real, 0.0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(low, nullptr);
}

}  // namespace
}  // namespace digitizer_test
