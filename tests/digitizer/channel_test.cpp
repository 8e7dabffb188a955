// A channel's vertical settings on its card and in simulation, and its
// Configure members, whose steps run as members of their own.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "digitizer/card_error.h"
#include "ivi/ivi_scope.h"
#include "platform/text.h"
#include "support/driver_fixture.h"

namespace digitizer_test {
namespace {

using Lines = std::vector<std::string>;

// Every helper below acts on Channel2 and hands its interface member's name to Call with the
// lambda. Tests that need the first channel use Channel1() or the driver directly.
class ChannelSettings : public DriverTest {
 protected:
  // A card whose inputs have `inputFeatures`.
  void InitializeWithInputs(LONG inputFeatures) {
    // The default card spec is copied and only its input features are replaced, so every other
    // card setting matches the tests that use Card() unchanged.
    vlkd_sim::CardSpec card = Card();
    card.input_features = inputFeatures;
    InitializeOn(LocalCards({card}));
  }
  kd::KeldarionChannel& Second() { return *Channel(u"Channel2"); }
  HRESULT PutRange(double range) {
    return Call(u"IIviScopeChannel.put_Range", [&] { return Second().put_Range(range); });
  }
  HRESULT PutOffset(double offset) {
    return Call(u"IIviScopeChannel.put_Offset", [&] { return Second().put_Offset(offset); });
  }
  HRESULT PutCoupling(LONG coupling) {
    return Call(u"IIviScopeChannel.put_Coupling", [&] { return Second().put_Coupling(coupling); });
  }
  HRESULT PutImpedance(double impedance) {
    return Call(u"IIviScopeChannel.put_InputImpedance", [&] { return Second().put_InputImpedance(impedance); });
  }
  // The member pointer lets one helper read any getter. The value starts value-initialized, so a
  // failing getter gives 0 and the EXPECT records the failure without ending the test.
  template <class T>
  T Get(std::u16string_view member, HRESULT (kd::KeldarionChannel::*getter)(T*)) {
    T value{};
    EXPECT_EQ(Call(member, [&] { return (Second().*getter)(&value); }), S_OK);
    return value;
  }
};

// ---- Range and offset ----------------------------------------------------------------

TEST_F(ChannelSettings, TheRangeIsMillivoltsOfHalfTheSpanAfterTheInputPath) {
  InitializeOn(LocalCards({Card()}));
  // 0.3333 V gives half a span of 0.16665 V, or 166.65 mV. The card gets 166, so the fraction is
  // dropped rather than rounded to 167, and the set32 of 30190 comes before the range write.
  ASSERT_EQ(PutRange(0.3333), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 30190=0", "set64 /dev/vlkd0 30110=166"}));
  // The range is read back as twice the stored millivolts: 2 × 166 mV = 0.332 V, not the 0.3333
  // that was put.
  EXPECT_DOUBLE_EQ(Get(u"IIviScopeChannel.get_Range", &kd::KeldarionChannel::get_Range), 0.332);
}

TEST_F(ChannelSettings, TheOffsetIsMillivoltsOrAPercentageOfHalfTheRange) {
  InitializeOn(LocalCards({Card()}));
  // With the default card the offset is plain millivolts: 0.25 V is stored as 250.
  ASSERT_EQ(PutOffset(0.25), S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 30100), 250);
  EXPECT_DOUBLE_EQ(Get(u"IIviScopeChannel.get_Offset", &kd::KeldarionChannel::get_Offset), 0.25);
  ASSERT_EQ(Close(), S_OK);

  // With these input features the offset becomes a percentage of half the range. Range 2.0 V gives
  // a half of 1.0 V, so 0.5 V is stored as 50, and reading back turns 50 % of 1.0 V into 0.5
  // again.
  InitializeWithInputs(0x1C9);
  ASSERT_EQ(PutRange(2.0), S_OK);
  ASSERT_EQ(PutOffset(0.5), S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 30100), 50);
  EXPECT_DOUBLE_EQ(Get(u"IIviScopeChannel.get_Offset", &kd::KeldarionChannel::get_Offset), 0.5);
}

TEST_F(ChannelSettings, AnOffsetInPercentOfARangeOfZeroIsRefused) {
  InitializeWithInputs(0x1C9);
  // Zeroing the stored range leaves nothing to take a percentage of. put_Offset reads the range
  // (the only logged call) and refuses before writing anything.
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 30110, 0).ok());
  EXPECT_EQ(PutOffset(0.5), kInstrumentStatus);
  EXPECT_EQ(TakeReported().description, InstrumentStatusText());
  EXPECT_EQ(LastCardErrorText(), "The range is 0: an offset in percent of it cannot be set");
  EXPECT_EQ(LogLines(), (Lines{"get64 /dev/vlkd0 30110"}));
}

// Nothing that a card value cannot stand for reaches a card or an integer.
TEST_F(ChannelSettings, RangesAndOffsetsWithoutACardValueAreRefused) {
  InitializeOn(LocalCards({Card()}));
  // NaN, infinity and 1e300 have no integer millivolt value. Each is refused with kInvalidValue
  // before any card call, which the empty log at the end confirms.
  for (const double value : {std::nan(""), HUGE_VAL, 1e300}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(PutRange(value), kInvalidValue);
    // The report names the refused method and its parameter. Only the range's report is checked;
    // the offset's is left untaken.
    EXPECT_NE(TakeReported().description.find("for method put_Range, parameter Range."), std::string::npos);
    EXPECT_EQ(PutOffset(value), kInvalidValue);
  }
  EXPECT_TRUE(LogLines().empty());
}

// Every card call of a channel member may fail; the member publishes the
// error as the driver's members do, and the card's text is left for
// ErrorQuery. The trigger level reads the first channel's range too.
TEST_F(ChannelSettings, EveryFailedCardCallOfAChannelIsPublished) {
  using vlkd_sim::Function;
  // Each case injects a fault on one card call and expects the member to fail with
  // kInstrumentStatus. A parameter of 0 injects nothing: put_Range(100.0) asks for 50000 mV, and
  // the card itself refuses it.
  struct Case {
    const char* member;
    Function function;
    int32_t parameter;  // the call that fails; 0: none, the card refuses the value
    std::function<HRESULT()> call;
  };
  // These out-parameters are shared by the getter cases; their values are never checked.
  double real = 0.0;
  LONG number = 0;
  const Case cases[] = {
      {"put_Range", Function::kSetParam64, 0, [&] { return PutRange(100.0); }},  // 50000 mV: beyond the card
      {"put_Range", Function::kSetParam32, 30190, [&] { return PutRange(1.0); }},
      {"get_Range", Function::kGetParam64, 30110,
       [&] { return Call(u"IIviScopeChannel.get_Range", [&] { return Second().get_Range(&real); }); }},
      {"put_Offset", Function::kSetParam64, 30100, [&] { return PutOffset(0.1); }},
      {"get_Offset", Function::kGetParam64, 30100,
       [&] { return Call(u"IIviScopeChannel.get_Offset", [&] { return Second().get_Offset(&real); }); }},
      {"put_Coupling", Function::kSetParam32, 30120, [&] { return PutCoupling(1); }},
      {"get_Coupling", Function::kGetParam32, 30120,
       [&] { return Call(u"IIviScopeChannel.get_Coupling", [&] { return Second().get_Coupling(&number); }); }},
      {"put_InputImpedance", Function::kSetParam32, 30130, [&] { return PutImpedance(50.0); }},
      {"get_InputImpedance", Function::kGetParam32, 30130,
       [&] {
         return Call(u"IIviScopeChannel.get_InputImpedance", [&] { return Second().get_InputImpedance(&real); });
       }},
      {"trigger put_Level", Function::kGetParam64, 30010,
       [&] {
         // put_Level reads a range through a get64 of 30010, which is where this case's fault
         // sits. Setting the source to Channel1 must succeed first, or the failure would come from
         // the wrong call.
         const BStr source(u"Channel1");
         EXPECT_EQ(Call(u"IIviScopeTrigger.put_Source", [&] { return driver->put_Source(source.Get()); }), S_OK);
         return Call(u"IIviScopeTrigger.put_Level", [&] { return driver->put_Level(0.5); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + std::to_string(c.parameter));
    // Each case opens a fresh driver so that no fault or error from an earlier case leaks in.
    // ClearFaults and Close undo the setup at the end of the loop.
    InitializeOn(LocalCards({Card()}));
    if (c.parameter != 0) {
      AddFault({.device = "/dev/vlkd0", .function = c.function, .parameter = c.parameter, .code = 0x66,
                .text = "Refused here"});
    }
    // The member's own report carries only the generic instrument-status text; the card's message
    // is reachable only through LastCardErrorText.
    EXPECT_EQ(c.call(), kInstrumentStatus);
    EXPECT_EQ(TakeReported().description, InstrumentStatusText());
    const std::string text = LastCardErrorText();
    if (c.parameter != 0) {
      EXPECT_EQ(text, "Refused here");
    } else {
      // rfind with position 0 tests for a prefix: the card's own refusal text must begin with the
      // parameter it refused.
      EXPECT_EQ(text.rfind("Parameter 30110", 0), 0u) << text;
    }
    vlkd_sim::ClearFaults();
    ASSERT_EQ(Close(), S_OK);
  }
}

// ---- Coupling and impedance -------------------------------------------------------------

TEST_F(ChannelSettings, CouplingAndImpedanceNeedTheInputsFeatures) {
  struct Case {
    LONG features;
    double impedance;
    LONG coupling;
    HRESULT impedanceResult;
    HRESULT couplingResult;
  };
  // Features 0x1C1 accept 50 Ω and DC; 0x180 accept neither. A refused impedance or coupling gives
  // kValueNotSupported.
  const Case cases[] = {
      {0x1C1, 50.0, 2, S_OK, S_OK},                           // ground asks for DC
      {0x1C1, 75.0, 0, kValueNotSupported, S_OK},
      {0x1C1, 1000000.0, 1, S_OK, S_OK},
      {0x180, 50.0, 2, kValueNotSupported, kValueNotSupported},  // no 50-ohm input, no DC
      {0x180, 1000000.0, 0, S_OK, S_OK},
  };
  for (const Case& c : cases) {
    // The trace value identifies the case: 0x1C1 (449) with coupling 2 shows as 449002.
    SCOPED_TRACE(c.features * 1000 + c.coupling);
    InitializeWithInputs(c.features);
    EXPECT_EQ(PutImpedance(c.impedance), c.impedanceResult);
    EXPECT_EQ(PutCoupling(c.coupling), c.couplingResult);
    // A kValueNotSupported refusal leaves no published report.
    EXPECT_FALSE(TakeReported().present);
    if (c.impedanceResult == S_OK) {
      EXPECT_EQ(Get(u"IIviScopeChannel.get_InputImpedance", &kd::KeldarionChannel::get_InputImpedance),
                c.impedance);
    }
    if (c.couplingResult == S_OK) {
      // Coupling 0 reads back as 0, while 1 and 2 both read back as 1, because ground is set on
      // the card as DC.
      EXPECT_EQ(Get(u"IIviScopeChannel.get_Coupling", &kd::KeldarionChannel::get_Coupling), c.coupling == 0 ? 0 : 1);
    }
    ASSERT_EQ(Close(), S_OK);
  }
}

// ---- Input filter ---------------------------------------------------------------------------

TEST_F(ChannelSettings, TheFilterIsOnWhenItsCutOffPassesTheMaximumFrequency) {
  // The filter is switched on only while the requested maximum frequency does not exceed the
  // cut-off.
  InitializeOn(LocalCards({Card()}));  // cut-off 20 MHz
  auto put = [&](double frequency) {
    return Call(u"IIviScopeChannel.put_InputFrequencyMax", [&] { return Second().put_InputFrequencyMax(frequency); });
  };
  // 20 MHz equals the cut-off, so the filter goes on (30180=1) and the cut-off itself is read
  // back.
  ASSERT_EQ(put(20000000.0), S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 30180), 1);
  EXPECT_EQ(Get(u"IIviScopeChannel.get_InputFrequencyMax", &kd::KeldarionChannel::get_InputFrequencyMax), 2e7);

  // 25 MHz exceeds the cut-off, so the filter goes off and the read gives 1e8 Hz rather than the
  // 25 MHz requested.
  ASSERT_EQ(put(25000000.0), S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 30180), 0);
  EXPECT_EQ(Get(u"IIviScopeChannel.get_InputFrequencyMax", &kd::KeldarionChannel::get_InputFrequencyMax), 1e8);
}

TEST_F(ChannelSettings, WithoutAFilterTheFrequencyIsNeitherWrittenNorRead) {
  // These inputs have no filter. The put succeeds as a no-op, the get gives 0, and the empty log
  // shows that neither touched the card.
  InitializeWithInputs(0x0C1);
  EXPECT_EQ(Call(u"IIviScopeChannel.put_InputFrequencyMax", [&] { return Second().put_InputFrequencyMax(1e6); }),
            S_OK);
  EXPECT_EQ(Get(u"IIviScopeChannel.get_InputFrequencyMax", &kd::KeldarionChannel::get_InputFrequencyMax), 0.0);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ChannelSettings, AFailedFilterCallIsReportedWithErrorInformation) {
  InitializeOn(LocalCards({Card()}));
  // The fault sits on the cut-off query that put_InputFrequencyMax makes before deciding whether
  // the filter goes on.
  AddFault({.device = "/dev/vlkd0", .function = vlkd_sim::Function::kGetParam32, .parameter = 100003,
            .code = 0x71, .text = "Cut-off unknown"});
  EXPECT_EQ(Call(u"IIviScopeChannel.put_InputFrequencyMax", [&] { return Second().put_InputFrequencyMax(1e6); }),
            kInstrumentStatus);
  EXPECT_EQ(TakeReported().description, InstrumentStatusText());
  EXPECT_EQ(LastCardErrorText(), "Cut-off unknown");
}

// ---- Simulation -------------------------------------------------------------------------------

TEST_F(ChannelSettings, InSimulationEverySettingIsKeptAsGiven) {
  // A simulated driver checks nothing against a card: 75 Ω, coupling 2 and even a NaN range are
  // accepted and read back unchanged, with no card calls.
  InitializeSimulated();
  kd::KeldarionChannel& channel = Channel1();
  EXPECT_EQ(Call(u"IIviScopeChannel.put_InputImpedance", [&] { return channel.put_InputImpedance(75.0); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeChannel.put_Coupling", [&] { return channel.put_Coupling(2); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeChannel.put_Range", [&] { return channel.put_Range(std::nan("")); }), S_OK);
  double impedance = 0.0;
  LONG coupling = 0;
  EXPECT_EQ(Call(u"IIviScopeChannel.get_InputImpedance", [&] { return channel.get_InputImpedance(&impedance); }),
            S_OK);
  EXPECT_EQ(Call(u"IIviScopeChannel.get_Coupling", [&] { return channel.get_Coupling(&coupling); }), S_OK);
  EXPECT_EQ(impedance, 75.0);
  EXPECT_EQ(coupling, 2);
  EXPECT_TRUE(LogLines().empty());
}

// ---- Configure ----------------------------------------------------------------------------------

struct ChannelState {
  // These are the five values Configure sets. The defaulted == compares every field, doubles
  // exactly.
  double range;
  double offset;
  LONG coupling;
  double probe;
  VARIANT_BOOL enabled;
  bool operator==(const ChannelState&) const = default;
};

class ChannelConfigure : public ChannelSettings {
 protected:
  // This reads all five settings of Channel2; a failing getter adds a test failure and contributes
  // 0.
  ChannelState State() {
    return {Get(u"IIviScopeChannel.get_Range", &kd::KeldarionChannel::get_Range),
            Get(u"IIviScopeChannel.get_Offset", &kd::KeldarionChannel::get_Offset),
            Get(u"IIviScopeChannel.get_Coupling", &kd::KeldarionChannel::get_Coupling),
            Get(u"IIviScopeChannel.get_ProbeAttenuation", &kd::KeldarionChannel::get_ProbeAttenuation),
            Get(u"IIviScopeChannel.get_Enabled", &kd::KeldarionChannel::get_Enabled)};
  }
  HRESULT Configure(double range, double offset, LONG coupling, double probe, VARIANT_BOOL enabled) {
    return Call(u"IIviScopeChannel.Configure",
                [&] { return Second().Configure(range, offset, coupling, probe, enabled); });
  }
};

TEST_F(ChannelConfigure, SetsEachSettingInOrder) {
  InitializeOn(LocalCards({Card()}));
  // The log shows the steps in order: 30190, then range 2.0 V as a half span of 1000 mV, offset
  // 0.1 V as 100 mV, then coupling 0 written as 1. Probe and enabled make no card writes.
  ASSERT_EQ(Configure(2.0, 0.1, 0, 10.0, VARIANT_TRUE), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 30190=0", "set64 /dev/vlkd0 30110=1000", "set64 /dev/vlkd0 30100=100",
                               "set32 /dev/vlkd0 30120=1"}));
  EXPECT_EQ(State(), (ChannelState{2.0, 0.1, 0, 10.0, VARIANT_TRUE}));
}

TEST_F(ChannelConfigure, ARefusedRangeLeavesTheOtherSettingsAsTheyWere) {
  InitializeOn(LocalCards({Card()}));
  // The call log is cleared after reading the old state, so the next check sees only Configure's
  // calls.
  const ChannelState before = State();
  vlkd_sim::ClearCallLog();
  EXPECT_EQ(Configure(100.0, 0.1, 0, 10.0, VARIANT_TRUE), kInstrumentStatus);
  // The range write of 50000 mV fails and the driver asks the card for its error. Offset and
  // coupling are never written, so State() matches before.
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 30190=0", "set64 /dev/vlkd0 30110=50000 fails", "error /dev/vlkd0"}));
  EXPECT_EQ(State(), before);
}

// Each step is a member of its own: its reports name it, not Configure.
TEST_F(ChannelConfigure, EachStepRunsAsItsOwnMember) {
  InitializeOn(LocalCards({Card()}));
  // The range step succeeds, then put_Offset refuses NaN, and the report names put_Offset and its
  // parameter rather than Configure.
  EXPECT_EQ(Configure(2.0, std::nan(""), 0, 10.0, VARIANT_TRUE), kInvalidValue);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: Invalid value (nan) for method put_Offset, parameter Offset.");

  // A step's error information is its own: the step before left none.
  EXPECT_EQ(Call(u"IIviScopeChannel.ConfigureCharacteristics",
                 [&] { return Second().ConfigureCharacteristics(75.0, 1e6); }),
            kValueNotSupported);
  // The put_Offset report was already taken, so the absence of a report means
  // ConfigureCharacteristics' refusal left none of its own.
  EXPECT_FALSE(TakeReported().present);
}

// The trace shows each step as a call of its own inside Configure's record.
TEST_F(ChannelConfigure, EachStepHasATraceRecordInsideConfigures) {
  std::string folder = (std::filesystem::temp_directory_path() / "kd-channel-trace-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer it is given, so it needs the string's
  // writable data.
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string file = folder + "/configure.xml";
  ASSERT_EQ(Initialize(u"Simulate=true, DriverSetup=Trace=true, TraceName=" + kd::AnsiToWide(file)), S_OK);
  ComPtr<IIviScopeChannel> channel;
  // The call goes through the COM interface so that the trace records Configure and its steps.
  ASSERT_EQ(Channel1().QueryInterface(IID_IIviScopeChannel, channel.ReleaseAndGetVoidAddressOf()), S_OK);
  ASSERT_EQ(channel->Configure(2.0, 0.1, 1, 10.0, VARIANT_TRUE), S_OK);
  channel = nullptr;
  ASSERT_EQ(Close(), S_OK);

  // Each record's name, indented by its depth.
  std::ifstream in(file);
  std::vector<std::string> records;
  for (std::string line; std::getline(in, line);) {
    // Lines without a method record are skipped; 14 is the length of `<Method Name="`, so the name
    // begins just after it.
    const size_t at = line.find("<Method Name=\"");
    if (at == std::string::npos) continue;
    const size_t name = at + 14;
    // Each name is indented by one space less than its tag's column. Relative depth is kept: a
    // record nested one column deeper than Configure's gets one leading space.
    records.push_back(std::string(at - 1, ' ') + line.substr(name, line.find('"', name) - name));
  }
  // The steps nest one level inside Configure, in the order it runs them, and Close is a top-level
  // record of its own.
  EXPECT_EQ(records, (Lines{"Configure", " put_Range", " put_Offset", " put_Coupling", " put_ProbeAttenuation",
                            " put_Enabled", "Close"}));
  std::filesystem::remove_all(folder);
}

TEST_F(ChannelConfigure, InSimulationTheStepsStoreTheirValues) {
  InitializeSimulated();
  kd::KeldarionChannel& channel = Channel1();
  // In simulation each step stores its value unchanged, and ConfigureCharacteristics then stores
  // 2e6 as the maximum frequency. The getters return exactly these values.
  ASSERT_EQ(Call(u"IIviScopeChannel.Configure", [&] { return channel.Configure(4.0, -0.5, 2, 100.0, VARIANT_TRUE); }),
            S_OK);
  ASSERT_EQ(Call(u"IIviScopeChannel.ConfigureCharacteristics",
                 [&] { return channel.ConfigureCharacteristics(50.0, 2e6); }),
            S_OK);
  double range = 0.0;
  double frequency = 0.0;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  EXPECT_EQ(Call(u"IIviScopeChannel.get_Range", [&] { return channel.get_Range(&range); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeChannel.get_InputFrequencyMax", [&] { return channel.get_InputFrequencyMax(&frequency); }),
            S_OK);
  EXPECT_EQ(Call(u"IIviScopeChannel.get_Enabled", [&] { return channel.get_Enabled(&enabled); }), S_OK);
  EXPECT_EQ(range, 4.0);
  EXPECT_EQ(frequency, 2e6);
  EXPECT_EQ(enabled, VARIANT_TRUE);
}

}  // namespace
}  // namespace digitizer_test
