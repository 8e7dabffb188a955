// The edge trigger over the cards (source, level, coupling, slope), the fixed
// holdoff and type, the partly supported Configure members, and the trigger
// in simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/driver_fixture.h"

namespace digitizer_test {
namespace {

using Lines = std::vector<std::string>;

// Wraps each trigger member in Call under its interface-qualified name. The getters start from
// sentinels such as -99.0 and -1, so an output the driver left unwritten fails the comparison.
class Trigger : public DriverTest {
 protected:
  HRESULT PutSource(std::u16string_view source) {
    const BStr text(source);
    return Call(u"IIviScopeTrigger.put_Source", [&] { return driver->put_Source(text.Get()); });
  }
  std::u16string Source() {
    BStr text;
    EXPECT_EQ(Call(u"IIviScopeTrigger.get_Source", [&] { return driver->get_Source(text.ReleaseAndGetAddressOf()); }),
              S_OK);
    // The view is copied into a new string, so the result outlives text.
    return std::u16string(text.View());
  }
  HRESULT PutLevel(double level) {
    return Call(u"IIviScopeTrigger.put_Level", [&] { return driver->put_Level(level); });
  }
  double Level() {
    double level = -99.0;
    EXPECT_EQ(Call(u"IIviScopeTrigger.get_Level", [&] { return driver->get_Level(&level); }), S_OK);
    return level;
  }
  HRESULT PutCoupling(LONG coupling) {
    return Call(u"IIviScopeTrigger.put_Coupling", [&] { return driver->put_Coupling(coupling); });
  }
  HRESULT PutSlope(LONG slope) {
    return Call(u"IIviScopeTriggerEdge.put_Slope", [&] { return driver->IIviScopeTriggerEdge_put_Slope(slope); });
  }
  LONG Slope() {
    LONG slope = -1;
    EXPECT_EQ(Call(u"IIviScopeTriggerEdge.get_Slope", [&] { return driver->IIviScopeTriggerEdge_get_Slope(&slope); }),
              S_OK);
    return slope;
  }
  // Sets the source, then forgets what that wrote and read.
  void UseSource(std::u16string_view source) {
    ASSERT_EQ(PutSource(source), S_OK);
    // Clearing the log leaves only the lines of the call under test for the next check, not the
    // source's own reads and writes.
    vlkd_sim::ClearCallLog();
  }
};

// ---- Source -------------------------------------------------------------------

TEST_F(Trigger, TheExternalSourceGoesToTheMainCardAndAChannelSourceToTheFirst) {
  InitializeOn(LocalCards({Card(), Card()}));
  // With two plain cards, the main card and the first card are both /dev/vlkd0. In both
  // directions, the other source's setting is cleared before the chosen one is written.
  ASSERT_EQ(PutSource(u"VAL_EXTERNAL"), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 40460=0", "set32 /dev/vlkd0 40410=2"}));
  EXPECT_EQ(Source(), u"VAL_EXTERNAL");

  vlkd_sim::ClearCallLog();
  ASSERT_EQ(PutSource(u"Channel2"), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 40410=0", "set32 /dev/vlkd0 40460=4"}));
  EXPECT_EQ(Source(), u"Channel2");
}

// With the Corvex module on another card than the first, the main card and
// the first card differ: choosing one source switches the other off.
TEST_F(Trigger, ChoosingASourceSwitchesTheOtherOffWhereTheCardsDiffer) {
  // Card(kRx613Type, 1, 4, 0x40), together with the true flag, places the Corvex module on
  // /dev/vlkd1. That card becomes the main card, while /dev/vlkd0 stays the first.
  InitializeOn(LocalCards({Card(), Card(kRx613Type, 1, 4, 0x40)}, true));
  ASSERT_EQ(PutSource(u"Channel2"), S_OK);
  // A channel source clears the external setting on both cards, main card first, and then writes
  // the channel on the first card.
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd1 40410=0", "set32 /dev/vlkd0 40410=0", "set32 /dev/vlkd0 40460=4"}));
  EXPECT_EQ(Source(), u"Channel2");

  vlkd_sim::ClearCallLog();
  ASSERT_EQ(PutSource(u"VAL_EXTERNAL"), S_OK);
  // The external source instead clears the channel setting on the first card and then the main
  // card, and writes the external value only on the main card.
  EXPECT_EQ(LogLines(), (Lines{"set32 /dev/vlkd0 40460=0", "set32 /dev/vlkd1 40460=0", "set32 /dev/vlkd1 40410=2"}));
  EXPECT_EQ(Source(), u"VAL_EXTERNAL");
  // The peek confirms that the first card's channel setting now holds 0, not merely that a write
  // was logged.
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 40460), 0);
}

TEST_F(Trigger, TheChannelNumberEndsAtTheFirstCharacterThatIsNotADigit) {
  InitializeOn(LocalCards({Card()}));

  // The number ends at the first character that is not a digit.
  ASSERT_EQ(PutSource(u"Channel"), S_OK);
  // An empty number reads as channel 0, and the source reads back in its full form.
  EXPECT_EQ(Source(), u"Channel0");
  ASSERT_EQ(PutSource(u"Channel3x"), S_OK);
  // Trailing text after the digits is dropped, so the stored source is Channel3.
  EXPECT_EQ(Source(), u"Channel3");
}

// Only an input of the first card can trigger; nothing else reaches a card.
TEST_F(Trigger, SourcesThatNameNoInputOfTheFirstCardAreRefused) {
  InitializeOn(LocalCards({Card(), Card()}));
  // The entries cover a different kind of failure each: wrong name or case, empty text, one past
  // the first card's inputs while a second card is open, and far out of range. Channel4294967297
  // is 2^32 + 1, which reduced to 32 bits is 1, and the last number is wider than any integer
  // type.
  for (const std::u16string_view source :
       {u"External", u"channel1", u"", u"Channel4", u"Channel31", u"Channel32", u"Channel4294967297",
        u"Channel99999999999999999999"}) {
    SCOPED_TRACE(kd::WideToAnsi(source));
    EXPECT_EQ(PutSource(source), kValueNotSupported);
    // The refused text appears verbatim inside the report.
    EXPECT_EQ(TakeReported().description,
              "Keldarion: Does not support this class-compliant feature: (enumeration) value " +
                  kd::WideToAnsi(source) + " passed as the value for parameter TriggerSource in method put_Source.");
  }
  // Across the whole list, no card saw any traffic, not even a read.
  EXPECT_TRUE(LogLines().empty());
}

// ---- Level --------------------------------------------------------------------

TEST_F(Trigger, AChannelLevelIsInLevelStepsOfTheFirstChannelsRange) {
  InitializeOn(LocalCards({Card()}));
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 2500, 2500).ok());
  // The expected 625 follows from these two values: 0.5 V of the 2.0 V range in 2500 steps is 0.5
  // / 2.0 x 2500.
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 30010, 1000).ok());  // 2.0 V
  UseSource(u"Channel1");

  ASSERT_EQ(PutLevel(0.5), S_OK);
  // The driver first reads which source is active, then the first channel's step count and range,
  // and writes once.
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 40410", "get32 /dev/vlkd0 40460", "get32 /dev/vlkd0 2500",
                               "get64 /dev/vlkd0 30010", "set32 /dev/vlkd0 42201=625"}));
  EXPECT_DOUBLE_EQ(Level(), 0.5);
}

TEST_F(Trigger, ALevelThatNoCardValueStandsForIsRefused) {
  InitializeOn(LocalCards({Card()}));
  UseSource(u"Channel0");
  // NaN compares false against every bound, and 1e12 lies far beyond any range; both are refused
  // before a write.
  for (const double level : {std::nan(""), 1e12}) {
    EXPECT_EQ(PutLevel(level), kInvalidValue);
  }
  // A range of 0 would divide by zero.
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 30010, 0).ok());
  // The range is read again at each put, so the 0 poked here takes effect without a new
  // Initialize.
  EXPECT_EQ(PutLevel(0.5), kInvalidValue);
  EXPECT_EQ(TakeReported().description, "Keldarion: Invalid value (0.5) for method put_Level, parameter Level.");

  UseSource(u"VAL_EXTERNAL");
  EXPECT_EQ(PutLevel(3e6), kInvalidValue);
  // Reads may still appear in the log; only a write would have changed the card.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("set"), std::string::npos) << line;
}

TEST_F(Trigger, TheExternalLevelIsSetOnlyWhereTheCardAllows) {
  InitializeOn(LocalCards({Card()}));
  UseSource(u"VAL_EXTERNAL");
  ASSERT_EQ(PutLevel(0.8), S_OK);
  // An external level goes to the card in millivolts: 0.8 V becomes 800.
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 42320), 800);
  EXPECT_DOUBLE_EQ(Level(), 0.8);

  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 40520, 0x0C).ok());
  vlkd_sim::ClearCallLog();
  // With 0x0C at 40520, the driver reads that word and writes nothing, yet still returns S_OK. The
  // level then reads back as 1.4, not the 0.3 that was asked for.
  ASSERT_EQ(PutLevel(0.3), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 40410", "get32 /dev/vlkd0 40520"}));
  EXPECT_DOUBLE_EQ(Level(), 1.4);
}

// ---- Coupling and slope -----------------------------------------------------------

TEST_F(Trigger, CouplingsTheCardCannotHaveAreRefusedByName) {
  InitializeOn(LocalCards({Card()}));
  ASSERT_TRUE(vlkd_sim::Poke("/dev/vlkd0", 40520, 0x104).ok());  // external input: DC only
  UseSource(u"VAL_EXTERNAL");
  struct Case {
    LONG coupling;
    HRESULT result;
    std::string name;
  };
  // Only coupling 1 writes, putting 0 at 40120. Couplings 2 and -1 succeed without a write, while
  // 0, 3 and 5 are refused by name. Every case begins with the same two reads, so the source and
  // the card's allowance are checked on each call.
  const Case cases[] = {
      {1, S_OK, ""},
      {2, S_OK, ""},
      {-1, S_OK, ""},
      {0, kValueNotSupported, "IviScopeTriggerCouplingAC"},
      {3, kValueNotSupported, "IviScopeTriggerCouplingHFReject"},
      {5, kValueNotSupported, "IviScopeTriggerCouplingNoiseReject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coupling);
    vlkd_sim::ClearCallLog();
    EXPECT_EQ(PutCoupling(c.coupling), c.result);
    const Lines writes = c.coupling == 1 ? Lines{"set32 /dev/vlkd0 40120=0"} : Lines{};
    EXPECT_EQ(LogLines(), Concat({{"get32 /dev/vlkd0 40410", "get32 /dev/vlkd0 40520"}, writes}));
    if (!c.name.empty()) {
      EXPECT_EQ(TakeReported().description,
                "Keldarion: Does not support this class-compliant feature: (enumeration) value " + c.name +
                    " passed as the value for parameter Coupling in method put_Coupling.");
    }
  }
}

TEST_F(Trigger, AChannelSourcesCouplingIsItsInputCoupling) {
  InitializeOn(LocalCards({Card()}));
  UseSource(u"Channel3");
  // With a channel source, the coupling goes to that channel's own input: coupling 0 is written as
  // 1 at 30320, and get_Coupling reads 0 back.
  ASSERT_EQ(PutCoupling(0), S_OK);
  EXPECT_EQ(LogLines(), (Lines{"get32 /dev/vlkd0 40410", "get32 /dev/vlkd0 40460", "get32 /dev/vlkd0 3101",
                               "set32 /dev/vlkd0 30320=1"}));
  LONG coupling = -1;
  EXPECT_EQ(Call(u"IIviScopeTrigger.get_Coupling", [&] { return driver->get_Coupling(&coupling); }), S_OK);
  EXPECT_EQ(coupling, 0);
}

TEST_F(Trigger, SlopesAreCardCodes) {
  InitializeOn(LocalCards({Card()}));
  UseSource(u"VAL_EXTERNAL");
  ASSERT_EQ(PutSlope(0), S_OK);
  // Slope 0 on the external source is stored as 2 and read back as 0, so the getter maps the card
  // code back to the slope.
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 40510), 2);
  EXPECT_EQ(Slope(), 0);

  UseSource(u"Channel2");
  ASSERT_EQ(PutSlope(1), S_OK);
  // Slope 7 is accepted but not written: the card keeps 1, and the getter still reads 1.
  ASSERT_EQ(PutSlope(7), S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 40612), 1);
  EXPECT_EQ(Slope(), 1);
}

// ---- Holdoff and type ----------------------------------------------------------------

TEST_F(Trigger, HoldoffAndTypeAreFixed) {
  InitializeOn(LocalCards({Card()}));
  EXPECT_EQ(Call(u"IIviScopeTrigger.put_Holdoff", [&] { return driver->put_Holdoff(0.0); }), S_OK);
  EXPECT_EQ(Call(u"IIviScopeTrigger.put_Holdoff", [&] { return driver->put_Holdoff(1e-6); }), kInvalidValue);
  // Only a holdoff of 0 is accepted, and the report prints the refused value with a three-digit
  // exponent, as 1e-006.
  EXPECT_EQ(TakeReported().description, "Keldarion: Invalid value (1e-006) for method put_Holdoff, parameter Holdoff.");
  // Types 1, 9 and 0 all return S_OK, yet get_Type below still reads 1 after 0 was put last. None
  // of these calls touches a card.
  for (const LONG type : {1, 9, 0}) {
    EXPECT_EQ(Call(u"IIviScopeTrigger.put_Type", [&] { return driver->IIviScopeTrigger_put_Type(type); }), S_OK);
  }
  EXPECT_EQ(Call(u"IIviScopeTrigger.put_Type", [&] { return driver->IIviScopeTrigger_put_Type(5); }),
            kValueNotSupported);
  EXPECT_EQ(TakeReported().description,
            "Keldarion: Does not support this class-compliant feature: (enumeration) value IviScopeTriggerTV passed "
            "as the value for parameter Type in method put_Type.");
  LONG type = 0;
  EXPECT_EQ(Call(u"IIviScopeTrigger.get_Type", [&] { return driver->IIviScopeTrigger_get_Type(&type); }), S_OK);
  EXPECT_EQ(type, 1);
  EXPECT_TRUE(LogLines().empty());

  // A refused type stops Configure before its holdoff.
  EXPECT_EQ(Call(u"IIviScopeTrigger.Configure", [&] { return driver->IIviScopeTrigger_Configure(3, 1.0); }),
            kValueNotSupported);
  // Type 3 is reported by its runt name, and Configure fails with that error rather than one about
  // its holdoff.
  EXPECT_NE(TakeReported().description.find("IviScopeTriggerRunt"), std::string::npos);
}

// ---- Configure members ------------------------------------------------------------------

TEST_F(Trigger, EdgeConfigureSetsSourceLevelAndSlopeAndStopsAtARefusal) {
  InitializeOn(LocalCards({Card()}));
  const BStr external(u"VAL_EXTERNAL");
  // Source, level and slope are applied in turn: 250 mV and slope code 2 land on the card.
  ASSERT_EQ(Call(u"IIviScopeTriggerEdge.Configure",
                 [&] { return driver->IIviScopeTriggerEdge_Configure(external.Get(), 0.25, 0); }),
            S_OK);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 42320), 250);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 40510), 2);

  const BStr refused(u"Trigger");
  EXPECT_EQ(Call(u"IIviScopeTriggerEdge.Configure",
                 [&] { return driver->IIviScopeTriggerEdge_Configure(refused.Get(), 0.5, 1); }),
            kValueNotSupported);
  // A refused source fails the whole call, reported under the method name Configure. The earlier
  // level and slope stay on the card, so nothing after the source was written.
  EXPECT_NE(TakeReported().description.find("in method Configure."), std::string::npos);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 42320), 250);
  EXPECT_EQ(vlkd_sim::Peek("/dev/vlkd0", 40510), 2);
}

TEST_F(Trigger, RuntTvAndWidthConfigureSetWhatTheEdgeTriggerHasThenReport) {
  InitializeOn(LocalCards({Card()}));
  const BStr channel(u"Channel1");
  const BStr external(u"VAL_EXTERNAL");
  // Each of these members applies the source, and the Width member also applies the level, before
  // returning kMethodNotSupported; the reads that follow show those settings took effect.
  EXPECT_EQ(Call(u"IIviScopeTriggerRunt.Configure",
                 [&] { return driver->IIviScopeTriggerRunt_Configure(channel.Get(), 0.1, 0.2, 1); }),
            kMethodNotSupported);
  EXPECT_EQ(TakeReported().description, NotSupportedText("IIviScopeTriggerRunt.Configure"));
  EXPECT_EQ(Source(), u"Channel1");

  EXPECT_EQ(Call(u"IIviScopeTriggerTv.Configure",
                 [&] { return driver->IIviScopeTriggerTv_Configure(external.Get(), 1, 1, 1); }),
            kMethodNotSupported);
  EXPECT_EQ(TakeReported().description, NotSupportedText("IIviScopeTriggerTv.Configure"));
  EXPECT_EQ(Source(), u"VAL_EXTERNAL");

  EXPECT_EQ(Call(u"IIviScopeTriggerWidth.Configure",
                 [&] { return driver->IIviScopeTriggerWidth_Configure(external.Get(), 0.6, 0.1, 0.2, 1, 1); }),
            kMethodNotSupported);
  EXPECT_EQ(TakeReported().description, NotSupportedText("IIviScopeTriggerWidth.Configure"));
  EXPECT_DOUBLE_EQ(Level(), 0.6);

  // A refused source is reported as such.
  const BStr refused(u"Line");
  // When the source itself is refused, the value error is returned in place of the not-supported
  // error.
  EXPECT_EQ(Call(u"IIviScopeTriggerRunt.Configure",
                 [&] { return driver->IIviScopeTriggerRunt_Configure(refused.Get(), 0.1, 0.2, 1); }),
            kValueNotSupported);
}

// ---- Simulation ----------------------------------------------------------------------------

TEST_F(Trigger, InSimulationTheSettingsAreKeptAsGiven) {
  InitializeSimulated();
  // Before any put, the simulated driver reports an empty source, slope 1 and level 0.
  EXPECT_EQ(Source(), u"");
  EXPECT_EQ(Slope(), 1);
  EXPECT_EQ(Level(), 0.0);

  const std::u16string longest(49, u'x');
  // 49 characters is the longest source that is kept; a 50th is refused, and the earlier source
  // remains.
  ASSERT_EQ(PutSource(longest), S_OK);
  EXPECT_EQ(Source(), longest);
  EXPECT_EQ(PutSource(longest + u"x"), kValueNotSupported);
  EXPECT_EQ(Source(), longest);
  // Measured in the bytes the text takes: 25 two-byte characters are 50.
  EXPECT_EQ(PutSource(std::u16string(25, u'\u00e9')), kValueNotSupported);

  // In simulation, slope 7 and coupling 4 are kept as given, where the card path would refuse them
  // or not store them, and no card is touched.
  ASSERT_EQ(PutSlope(7), S_OK);
  EXPECT_EQ(Slope(), 7);
  ASSERT_EQ(PutLevel(-2.5), S_OK);
  EXPECT_EQ(Level(), -2.5);
  ASSERT_EQ(PutCoupling(4), S_OK);
  EXPECT_TRUE(LogLines().empty());
}

// A driver switched to simulation after opening cards answers with values of its own.
TEST_F(Trigger, SimulationAfterACardInitializeStartsFromDefinedValues) {
  InitializeOn(LocalCards({Card()}));
  // After a card Initialize, switching to simulation answers with its own values: slope 1, level
  // 0, coupling 1 and range 1.0, all without any card I/O.
  ASSERT_EQ(Call(u"IIviDriverOperation.put_Simulate", [&] { return driver->put_Simulate(VARIANT_TRUE); }), S_OK);
  EXPECT_EQ(Slope(), 1);
  EXPECT_EQ(Level(), 0.0);
  LONG coupling = -1;
  EXPECT_EQ(Call(u"IIviScopeTrigger.get_Coupling", [&] { return driver->get_Coupling(&coupling); }), S_OK);
  EXPECT_EQ(coupling, 1);
  double range = 0.0;
  EXPECT_EQ(Call(u"IIviScopeChannel.get_Range", [&] { return Channel1().get_Range(&range); }), S_OK);
  EXPECT_EQ(range, 1.0);
  EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace digitizer_test
