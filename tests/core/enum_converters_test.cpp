/*
 * Tests the driver's enumeration conversions at three levels. The VARIANT_BOOL command converter
 * maps Boolean values to instrument words and back, FindEnumConverter picks a converter by type
 * name, and the name converters handle the trigger enumerations. CModelBasedMap resolves a model
 * to a command table: first the model's own entry, then its family's entry, then an entry added
 * for all models; CEnumCommand holds the value-to-word maps behind it. CEnumFormatterImpl is run
 * through a fixture that pushes one call context onto a fake call stack, so each failure it
 * publishes names put_X on IKeldarion and can be read back with TakePublishedError.
 */
#include "core/enum_converters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/enum_formatter.h"
#include "core/error_reporter.h"
#include "keldarion_ids.h"
#include "support/reporter_fixtures.h"

namespace {

using core_test::Narrow;
using core_test::FakeCallStack;
using core_test::TakePublishedError;
using kd::CEnumCommand;
using kd::CEnumCommandEntry;
using kd::CModelBasedMap;


// ---- Command converters --------------------------------------------------------
TEST(VariantBoolConverter, WritesAndReadsTheInstrumentsWords) {
  // Taken by reference: FindEnumConverter and GetCommandConverter must later return this same
  // object's address.
  const auto& converter = kd::VariantBoolConverter();
  struct Case {
    SHORT value;
    const char* command;
  };
  // Both 1 and -1 format as "1, ON", so either Boolean convention reads as true; the first
  // argument is a model string that these cases do not vary.
  for (const Case c : {Case{1, "1, ON"}, Case{-1, "1, ON"}, Case{0, "0, OFF"}}) {
    std::u16string command;
    ASSERT_TRUE(converter.FormatValue(u"any model", c.value, command)) << c.value;
    EXPECT_EQ(Narrow(command), c.command);
  }
  // A failed format must leave the output as it was, so it is seeded with "kept"; 2 has no entry
  // in the converter.
  std::u16string untouched = u"kept";
  EXPECT_FALSE(converter.FormatValue(u"", 2, untouched));
  EXPECT_EQ(Narrow(untouched), "kept");

  struct ParseCase {
    std::u16string_view text;
    bool known;
    SHORT value;
  };
  // Parsing trims blanks and CR LF around the word but otherwise matches exactly, so a missing
  // space, lower case or a bare "ON" is unknown. Two entries share "1, ON" and the later one wins,
  // which is why it reads back as -1 and not 1.
  const ParseCase parses[] = {
      {u"1, ON", true, -1},  // the later of the two entries for "1, ON"
      {u"  1, ON \r\n", true, -1},
      {u"0, OFF", true, 0},
      {u"ON", false, 0},
      {u"1,ON", false, 0},
      {u"1, on", false, 0},
      {u"", false, 0},
  };
  for (const ParseCase& p : parses) {
    SCOPED_TRACE(Narrow(p.text));
    // 99 is a sentinel: a failed parse must not write the output, so it still holds 99 afterwards.
    SHORT value = 99;
    EXPECT_EQ(converter.ParseCommand(u"", p.text, value), p.known);
    EXPECT_EQ(value, p.known ? p.value : 99);
  }
  // The longest word, "0, OFF", has six characters; "1, ON" has five.
  EXPECT_EQ(converter.GetMaxCommandLength(), 6);
}

// Lookup by type name folds letter case but does not trim. The model argument does not change
// these results.
TEST(EnumConverterLookup, OnlyVariantBoolHasACommandConverter) {
  EXPECT_EQ(kd::FindEnumConverter(u"VARIANT_BOOL", u"I.M"), &kd::VariantBoolConverter());
  EXPECT_EQ(kd::FindEnumConverter(u"variant_Bool", u"I.M"), &kd::VariantBoolConverter());
  // This type has name converters (see below) but no command converter, so lookup gives null.
  EXPECT_EQ(kd::FindEnumConverter(u"IviScopeTriggerTypeEnum", u"I.M"), nullptr);
  EXPECT_EQ(kd::FindEnumConverter(u"VARIANT_BOOL ", u"I.M"), nullptr);
  // Letter case is folded for A to Z only: a dotless i is no "I".
  EXPECT_EQ(kd::FindEnumConverter(u"VAR\u0131ANT_BOOL", u"I.M"), nullptr);
  // GetCommandConverter is keyed by a property path and returns a reference, not a pointer.
  EXPECT_EQ(&kd::GetCommandConverter(u"IIviScopeTrigger.Type"), &kd::VariantBoolConverter());
}

// Each name found must round-trip through FromName to the same value. Gaps in the numbering (0 and
// 8 for the type; 2 and -1 for the coupling) have no name.
TEST(EnumNameConverter, NamesTheTriggerEnumerations) {
  struct Case {
    const kd::IEnumNameConverter* names;
    LONG value;
    const char* name;  // null: no such value
  };
  const Case cases[] = {
      {&kd::TriggerTypeNames(), 1, "IviScopeTriggerEdge"},
      {&kd::TriggerTypeNames(), 4, "IviScopeTriggerGlitch"},
      {&kd::TriggerTypeNames(), 7, "IviScopeTriggerACLine"},
      {&kd::TriggerTypeNames(), 0, nullptr},
      {&kd::TriggerTypeNames(), 8, nullptr},
      {&kd::TriggerCouplingNames(), 0, "IviScopeTriggerCouplingAC"},
      {&kd::TriggerCouplingNames(), 3, "IviScopeTriggerCouplingHFReject"},
      {&kd::TriggerCouplingNames(), 5, "IviScopeTriggerCouplingNoiseReject"},
      {&kd::TriggerCouplingNames(), 2, nullptr},
      {&kd::TriggerCouplingNames(), -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::u16string name;
    ASSERT_EQ(c.names->ToName(c.value, name), c.name != nullptr);
    // For values without a name, the ASSERT above has already checked that ToName returned false,
    // so the round trip is skipped.
    if (!c.name) continue;
    EXPECT_EQ(Narrow(name), c.name);
    // -99 is a sentinel, so a FromName that reports success without writing the value is caught.
    LONG back = -99;
    ASSERT_TRUE(c.names->FromName(name, back));
    EXPECT_EQ(back, c.value);
  }
  LONG value = 0;
  // FromName compares names exactly, unlike the case-folding lookup of type names.
  EXPECT_FALSE(kd::TriggerTypeNames().FromName(u"iviscopetriggeredge", value));
}

// ---- Model-based maps ------------------------------------------------------------
constexpr kd::CModelFamilyPair kModels[] = {
    {u"F.1", u"F"}, {u"F.2", u"F"}, {u"F.3", u"F"}, {u"G.1", u"G"},
};

// Each table holds one word for value 1, so the word CommandFor returns shows which map entry
// answered.
constexpr std::u16string_view kFamilyWord[] = {u"FAMILY"};
constexpr std::u16string_view kModelWord[] = {u"MODEL"};
constexpr std::u16string_view kAnyWord[] = {u"ANY"};
constexpr CEnumCommandEntry<SHORT> kFamilyEntries[] = {{1, kFamilyWord}};
constexpr CEnumCommandEntry<SHORT> kModelEntries[] = {{1, kModelWord}};
constexpr CEnumCommandEntry<SHORT> kAnyEntries[] = {{1, kAnyWord}};

std::string CommandFor(const CModelBasedMap<CEnumCommand<SHORT>>& map, std::u16string_view model) {
  const auto* commands = map.Lookup(model);
  if (!commands) return "<none>";
  const std::u16string* command = commands->CommandOf(1);
  return command ? Narrow(*command) : "<no value>";
}

// "F" is a family key that covers F.1 to F.3, while "F.2" is a model key. The model key must win
// for F.2 whichever is added first.
TEST(ModelBasedMap, AModelsOwnEntryWinsOverItsFamilysInEitherOrder) {
  const kd::CModelTable table(kModels);
  for (const bool familyFirst : {true, false}) {
    SCOPED_TRACE(familyFirst ? "family first" : "model first");
    // A fresh map each round, so the order of Add is the only difference between the rounds.
    CModelBasedMap<CEnumCommand<SHORT>> map;
    auto family = std::make_unique<CEnumCommand<SHORT>>(u"F", kFamilyEntries);
    auto model = std::make_unique<CEnumCommand<SHORT>>(u"F.2", kModelEntries);
    if (familyFirst) {
      map.Add(std::move(family), table);
      map.Add(std::move(model), table);
    } else {
      map.Add(std::move(model), table);
      map.Add(std::move(family), table);
    }
    EXPECT_EQ(CommandFor(map, u"F.1"), "FAMILY");
    EXPECT_EQ(CommandFor(map, u"F.2"), "MODEL");
    EXPECT_EQ(CommandFor(map, u"F.3"), "FAMILY");
    // G.1's family G has no entry and nothing was added for all models, so the lookup finds
    // nothing.
    EXPECT_EQ(CommandFor(map, u"G.1"), "<none>");
    EXPECT_EQ(CommandFor(map, u"F"), "<none>");  // a family is no lookup key
    // Both objects stay owned even though the model entry shadows the family entry for F.2.
    EXPECT_EQ(map.Entries().size(), 2u);
  }
}

// An entry added under the empty key serves every model that has neither its own entry nor its
// family's.
TEST(ModelBasedMap, FallsBackToTheEntryForAllModels) {
  const kd::CModelTable table(kModels);
  CModelBasedMap<CEnumCommand<SHORT>> map;
  map.Add(std::make_unique<CEnumCommand<SHORT>>(u"", kAnyEntries), table);
  map.Add(std::make_unique<CEnumCommand<SHORT>>(u"G", kFamilyEntries), table);
  // A family the table does not know adds nothing but is still owned.
  map.Add(std::make_unique<CEnumCommand<SHORT>>(u"Nowhere", kModelEntries), table);
  EXPECT_EQ(CommandFor(map, u"G.1"), "FAMILY");
  // F's family has no entry here, so F.1 falls back to the entry for all models.
  EXPECT_EQ(CommandFor(map, u"F.1"), "ANY");
  EXPECT_EQ(CommandFor(map, u""), "ANY");
  // "Nowhere" is no model in the table, so the entry added under that name is never a lookup key
  // and the fallback answers.
  EXPECT_EQ(CommandFor(map, u"Nowhere"), "ANY");
  // The map owns all three objects, including the one for the unknown family, which serves no
  // model.
  EXPECT_EQ(map.Entries().size(), 3u);
}

// Entry 1 has words A and B and entry 2 has B. ValueOf("B") is 2 because the later entry
// overwrites, while CommandOf(1) gives the first word, A. Entry 3 has no words, so its command
// exists but is empty, and empty text maps to no value.
TEST(EnumCommand, LaterEntriesOverwriteAndAnEntryWithoutWordsWritesNothing) {
  constexpr std::u16string_view first[] = {u"A", u"B"};
  constexpr std::u16string_view second[] = {u"B"};
  const CEnumCommandEntry<SHORT> entries[] = {{1, first}, {2, second}, {3, {}}};
  const CEnumCommand<SHORT> commands(u"", entries);
  EXPECT_EQ(Narrow(*commands.CommandOf(1)), "A");
  EXPECT_EQ(*commands.ValueOf(u"A"), 1);
  EXPECT_EQ(*commands.ValueOf(u"B"), 2);
  ASSERT_NE(commands.CommandOf(3), nullptr);
  EXPECT_TRUE(commands.CommandOf(3)->empty());
  EXPECT_EQ(commands.ValueOf(u""), nullptr);
}

// ---- The driver's IEnumFormatter ---------------------------------------------------
class EnumFormatterTest : public ::testing::Test {
 protected:
  // Clears the thread's error information before pushing put_X, so no error left from an earlier
  // test is taken as this test's.
  void SetUp() override {
    core_test::ClearThreadError();
    calls_.Push(member_);
  }
  // Clears again so an error not taken by this test does not reach the next test on the same
  // thread.
  void TearDown() override { core_test::ClearThreadError(); }

  // Each call builds a new formatter by value. The model defaults to a sample string, and an empty
  // model gives the same VARIANT_BOOL results.
  kd::CEnumFormatterImpl Formatter(std::u16string_view model = u"Hv2.11x") {
    return kd::CEnumFormatterImpl(&reporter_, &calls_, model);
  }

  // Members initialise in declaration order: calls_ comes before reporter_, so it is already built
  // when reporter_ receives its address.
  core_test::ScopedDriverRegistration registration_;
  FakeCallStack calls_;
  kd::CKeldarionErrorReporter reporter_{CLSID_Keldarion, &calls_};
  const kd::CCallContext member_{IID_IKeldarion, u"IKeldarion", u"put_X"};
};

// The formatter widens the converter to LONG values and case-folded type names; parsing trims the
// blanks around "1, ON".
TEST_F(EnumFormatterTest, FormatsAndParsesVariantBool) {
  std::u16string text;
  ASSERT_EQ(Formatter().FormatEnumValue(u"VARIANT_BOOL", -1, text), S_OK);
  EXPECT_EQ(Narrow(text), "1, ON");
  ASSERT_EQ(Formatter().FormatEnumValue(u"variant_bool", 1, text), S_OK);
  EXPECT_EQ(Narrow(text), "1, ON");
  ASSERT_EQ(Formatter(u"").FormatEnumValue(u"VARIANT_BOOL", 0, text), S_OK);
  EXPECT_EQ(Narrow(text), "0, OFF");

  LONG value = 5;
  ASSERT_EQ(Formatter().ParseEnumName(u"VARIANT_BOOL", u"  1, ON ", value), S_OK);
  EXPECT_EQ(value, -1);
  ASSERT_EQ(Formatter().ParseEnumName(u"VARIANT_BOOL", u"0, OFF", value), S_OK);
  EXPECT_EQ(value, 0);
  // None of the successful calls above publish error information.
  EXPECT_FALSE(TakePublishedError().present);

  // A type without a command converter has a maximum length of 0.
  EXPECT_EQ(Formatter().GetMaxEnumNameLength(u"VARIANT_BOOL"), 6);
  EXPECT_EQ(Formatter().GetMaxEnumNameLength(u"IviScopeTriggerTypeEnum"), 0);
}

TEST_F(EnumFormatterTest, AValueWithoutACommandIsAnInvalidValue) {
  // 0x10001 and 0x7FFF0000 are not values of the enumeration; their low 16
  // bits (1 and 0) would name ones that are.
  struct Case {
    LONG value;
    const char* shown;
  };
  // -65535 is 0xFFFF0001 as a 32-bit value, so its low 16 bits are also 1. Every case must be
  // rejected as a whole LONG, and the message shows it in decimal.
  for (const Case c : {Case{2, "2"}, Case{0x10001, "65537"}, Case{0x7FFF0000, "2147418112"}, Case{-65535, "-65535"}}) {
    SCOPED_TRACE(c.shown);
    std::u16string text = u"kept";
    // The output keeps its seed on failure. The message names the member from the call stack
    // (put_X) and the parameter nVal.
    EXPECT_EQ(Formatter().FormatEnumValue(u"VARIANT_BOOL", c.value, text), KD_HR(0x80047010));
    EXPECT_EQ(Narrow(text), "kept");
    const auto published = TakePublishedError();
    EXPECT_EQ(Narrow(published.description),
              std::string("Keldarion: Invalid value (") + c.shown + ") for method put_X, parameter nVal.");
    // The interface comes from the call context pushed in SetUp.
    EXPECT_EQ(published.guid, IID_IKeldarion);
  }
}

// A word that cannot be parsed counts as an instrument response. A second line after CR LF names
// the word and the type, and the value keeps its old 7.
TEST_F(EnumFormatterTest, AnUnknownWordIsAnUnexpectedResponse) {
  LONG value = 7;
  EXPECT_EQ(Formatter().ParseEnumName(u"VARIANT_BOOL", u"ON", value), KD_HR(0x80047059));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Narrow(TakePublishedError().description),
            "Keldarion: Unexpected response from the instrument.\r\nUnexpected value 'ON' for enum 'VARIANT_BOOL'.");
}

// An unknown type name gives the unrecoverable-failure status in both directions, with the name on
// the line after CR LF.
TEST_F(EnumFormatterTest, ATypeWithoutAConverterCannotBeRecovered) {
  std::u16string text;
  EXPECT_EQ(Formatter().FormatEnumValue(u"IviScopeTriggerTypeEnum", 1, text), KD_HR(0x80047000));
  EXPECT_EQ(Narrow(TakePublishedError().description),
            "Keldarion: Unrecoverable failure.\r\nUnrecognized enum name 'IviScopeTriggerTypeEnum'.");
  LONG value = 0;
  EXPECT_EQ(Formatter().ParseEnumName(u"Other", u"1, ON", value), KD_HR(0x80047000));
  EXPECT_EQ(Narrow(TakePublishedError().description),
            "Keldarion: Unrecoverable failure.\r\nUnrecognized enum name 'Other'.");
}

// With no reporter and no call provider, each failure still returns its status, but nothing is
// published.
TEST_F(EnumFormatterTest, WithoutAReporterFailuresKeepTheirStatus) {
  const kd::CEnumFormatterImpl bare(nullptr, nullptr, u"");
  std::u16string text;
  LONG value = 0;
  EXPECT_EQ(bare.FormatEnumValue(u"VARIANT_BOOL", 2, text), KD_HR(0x80047010));
  EXPECT_EQ(bare.ParseEnumName(u"VARIANT_BOOL", u"x", value), KD_HR(0x80047059));
  EXPECT_EQ(bare.FormatEnumValue(u"Other", 1, text), KD_HR(0x80047000));
  EXPECT_FALSE(TakePublishedError().present);
}

}  // namespace
