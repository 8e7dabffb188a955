// The option string and DriverSetup text: the pair scanner, the split at the
// DriverSetup part, the integer reading, and what each text does to a driver
// (flags, DriverSetup text and map, model, trace settings, exact errors).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_text.h"
#include "core/option_pair_scanner.h"
#include "core/option_string.h"
#include "core/trace_writer.h"
#include "platform/text.h"
#include "support/reporter_fixtures.h"
#include "support/test_driver.h"

namespace {

using core_test::kInvalidValue;
using core_test::TestDriver;
using core_test::TestTree;
using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Copies each scanned pair into plain string pairs, so results compare against the Pairs in the
// tables.
Pairs Owned(const std::vector<kd::OptionPair>& pairs) {
  Pairs owned;
  for (const kd::OptionPair& pair : pairs) owned.emplace_back(pair.name, pair.value);
  return owned;
}

// ---- The pair scanner ------------------------------------------------------------

struct ScanCase {
  std::u16string_view text;
  Pairs pairs;
};

// The scan restarts right after each match. In "a=b=c" the rest "=c" has no name; in "a=b=c=d" the
// rest "=c=d" still yields "c=d". A newline is not a separator, so "a=b\nc=d" gives the value
// "b\nc". The blank in "word a" is part of the name. A name that trims to empty (" =true") still
// forms a pair.
const ScanCase kScanCases[] = {
    {u"", {}},
    {u"Cache=true, Simulate = false", {{u"Cache", u"true"}, {u"Simulate", u"false"}}},
    {u"a=b=c", {{u"a", u"b"}}},
    {u"a=b=c=d", {{u"a", u"b"}, {u"c", u"d"}}},
    {u"Simulate", {}},
    {u" =true", {{u"", u"true"}}},
    {u"Cache= ", {{u"Cache", u""}}},
    {u"=", {}},
    {u"==a==b", {}},
    {u",,,", {}},
    {u"a=", {}},
    {u"=b", {}},
    {u"a=,b=c", {{u"b", u"c"}}},
    {u"a==b, c=d", {{u"c", u"d"}}},
    {u"word a=b", {{u"word a", u"b"}}},
    {u"x,y=z", {{u"y", u"z"}}},
    {u"\t\r\n\v\f a \t= b c \f\v\n\r\t", {{u"a", u"b c"}}},
    {u"a=b\nc=d", {{u"a", u"b\nc"}}},
    {u"Model=Rx6.1311 , Trace=true", {{u"Model", u"Rx6.1311"}, {u"Trace", u"true"}}},
    {u"k=v1,k=v2", {{u"k", u"v1"}, {u"k", u"v2"}}},
    // Only ASCII white space is trimmed.
    {u"\u00A0a\u00A0=\u3000b", {{u"\u00A0a\u00A0", u"\u3000b"}}},
};

TEST(OptionPairScanner, FindsEveryPairInOrder) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(kd::WideToAnsi(c.text));
    // Each table case must give exactly its pairs, in order.
    EXPECT_EQ(Owned(kd::ScanOptionPairs(c.text)), c.pairs);
  }
}

TEST(OptionPairScanner, ALaterPairOfTheSameNameReplacesTheValueInPlace) {
  // The replacement keeps the first occurrence's position, so k stays ahead of other with value 3.
  EXPECT_EQ(Owned(kd::ParseOptionPairs(u"k=1, other=2, k=3")), (Pairs{{u"k", u"3"}, {u"other", u"2"}}));
  // Names that differ in letter case are different pairs.
  EXPECT_EQ(Owned(kd::ParseOptionPairs(u"k=1, K=2")), (Pairs{{u"k", u"1"}, {u"K", u"2"}}));
  // Names are compared once trimmed.
  EXPECT_EQ(Owned(kd::ParseOptionPairs(u" k =1,k=2")), (Pairs{{u"k", u"2"}}));
}

// The pattern as an ECMAScript expression, applied the way the scanner
// searches: leftmost match, then on right behind it.
Pairs RegexPairs(const std::string& text) {
  // A name and a value are each one or more characters other than "," or "=". Trimming comes after
  // the match.
  static const std::regex kPair("([^,=]+)=([^,=]+)");
  Pairs pairs;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPair); it != std::sregex_iterator(); ++it) {
    const std::u16string name = kd::AnsiToWide((*it)[1].str());
    const std::u16string value = kd::AnsiToWide((*it)[2].str());
    pairs.emplace_back(kd::TrimSpace(name), kd::TrimSpace(value));
  }
  return pairs;
}

// Checks the scanner against RegexPairs over the ASCII table cases and 4000 random texts.
TEST(OptionPairScanner, AcceptsTheSameLanguageAsThePattern) {
  std::vector<std::string> texts;
  for (const ScanCase& c : kScanCases) {
    // Only ASCII texts survive the narrow-string round trip the regex needs.
    if (std::all_of(c.text.begin(), c.text.end(), [](char16_t ch) { return ch < 0x80; })) {
      texts.push_back(kd::WideToAnsi(c.text));
    }
  }
  // A fixed seed keeps the random texts the same on every run.
  std::mt19937 random(20261216);
  // "=" appears twice, so it is drawn 2 times in 7.
  static constexpr char kAlphabet[] = {'a', 'b', ' ', '\t', ',', '=', '='};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int i = 0; i < 4000; ++i) {
    std::string text(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : text) c = kAlphabet[pick(random)];
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE("\"" + text + "\"");
    EXPECT_EQ(Owned(kd::ScanOptionPairs(kd::AnsiToWide(text))), RegexPairs(text));
  }
}

TEST(OptionPairScanner, ScansALongTextWithoutRecursion) {
  // A text that a backtracking matcher would recurse on; one pair at the end.
  std::u16string text(1 << 20, u'a');
  text += u"=b";
  const std::vector<kd::OptionPair> pairs = kd::ScanOptionPairs(text);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].name.size(), std::size_t{1} << 20);
  EXPECT_EQ(pairs[0].value, u"b");
}

// ---- The DriverSetup part ---------------------------------------------------------

struct SplitCase {
  std::u16string_view text;
  std::u16string_view inherent;
  // nullopt means no DriverSetup part was found. An empty string means one was found with no text.
  std::optional<std::u16string_view> driverSetup;
};

// Matching ignores letter case and needs no word boundary ("xDRIVERSETUP" splits after "x"). The
// text after "=" is kept as is, so " Model=X" keeps its leading blank. A word that ends the text,
// followed only by blank characters, gives an empty part. "DriverSetup" alone at the end gives
// none.
const SplitCase kSplitCases[] = {
    {u"", u"", std::nullopt},
    {u"Simulate=true", u"Simulate=true", std::nullopt},
    {u"Simulate=true, DriverSetup=Trace=true, Cache=false", u"Simulate=true, ", u"Trace=true, Cache=false"},
    {u"driversetup = Model=X", u"", u" Model=X"},
    {u"DriverSetup Model=X", u"DriverSetup Model=X", std::nullopt},
    {u"DriverSetup=", u"", u""},
    {u"Cache=1,DriverSetup", u"Cache=1,DriverSetup", std::nullopt},
    {u"Cache=1,DriverSetup \t ", u"Cache=1,", u""},
    {u"DriverSetup \t\r\n=a", u"", u"a"},
    // Only a blank counts right behind the word.
    {u"DriverSetup\t=a", u"DriverSetup\t=a", std::nullopt},
    // The "=" form anywhere wins over an earlier blank form.
    {u"DriverSetup = a, DriverSetup=b", u"DriverSetup = a, ", u"b"},
    // The first blank form decides, even when a later one would fit.
    {u"DriverSetup x, DriverSetup =b", u"DriverSetup x, DriverSetup =b", std::nullopt},
    {u"xDRIVERSETUP=A,b=C", u"x", u"A,b=C"},
    // Letters beyond A to Z are not folded.
    {u"Dr\u0131verSetup=a", u"Dr\u0131verSetup=a", std::nullopt},
};

TEST(SplitOptionString, FindsTheDriverSetupPart) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(kd::WideToAnsi(c.text));
    const kd::OptionStringParts parts = kd::SplitOptionString(c.text);
    EXPECT_EQ(parts.inherent, c.inherent);
    EXPECT_EQ(parts.driverSetup, c.driverSetup);
  }
}

// ---- Integers ------------------------------------------------------------------------

TEST(ReadOptionInteger, ReadsAsTheCLibraryAndRefusesWhatDoesNotFit) {
  const struct {
    std::u16string_view text;
    std::optional<LONG> value;
  } cases[] = {
      {u"0", 0},
      {u"42", 42},
      {u"  \t+17abc", 17},
      {u"-5", -5},
      {u"abc", 0},
      {u"", 0},
      {u"-", 0},
      {u"+-3", 0},
      {u"1 2", 1},
      {u"0x10", 0},
      {u"000000000000000000000012", 12},
      {u"2147483647", 2147483647},
      {u"-2147483648", -2147483647 - 1},
      {u"2147483648", std::nullopt},
      {u"-2147483649", std::nullopt},
      {u"4294967296", std::nullopt},
      {u"99999999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.text));
    EXPECT_EQ(kd::ReadOptionInteger(c.text), c.value);
  }
}

// ---- What the texts do to a driver ---------------------------------------------------

constexpr unsigned kCache = 1;
constexpr unsigned kInterchange = 2;
constexpr unsigned kQuery = 4;
constexpr unsigned kRange = 8;
constexpr unsigned kRecord = 16;
constexpr unsigned kSimulate = 32;
// The flags SetUp turns on before any option string: cache and range check.
constexpr unsigned kDefaults = kCache | kRange;

// Packs the driver's inherent flags into the bits above.
unsigned FlagBits(const kd::CDriver::InherentFlags& flags) {
  return (flags.cache ? kCache : 0u) | (flags.interchangeCheck ? kInterchange : 0u) |
         (flags.queryInstrStatus ? kQuery : 0u) | (flags.rangeCheck ? kRange : 0u) |
         (flags.recordCoercions ? kRecord : 0u) | (flags.simulate ? kSimulate : 0u);
}

// The status a value the option processing does not know is refused with.
constexpr HRESULT kBadValue = KD_HR(0x8004704C);

// Before each case, the fixture sets known flags, DriverSetup text and map, model and a stale init
// option, so each case shows what the option string replaces and what it keeps.
class OptionStringTest : public ::testing::Test {
 protected:
  static constexpr std::u16string_view kEarlierSetup = u"earlier setup";

  void SetUp() override {
    TestTree::Reset();
    core_test::ClearThreadError();
    ASSERT_EQ(TestDriver::Create(&driver_), S_OK);
    // What the defaults and the configuration store left before the option
    // string is processed.
    kd::CDriver::InherentFlags defaults;
    defaults.cache = true;
    defaults.rangeCheck = true;
    driver_->SetInherentFlags(defaults);
    // The text has no "=", so it adds no pair but is kept as the DriverSetup text.
    ASSERT_EQ(kd::ProcessDriverSetup(*driver_.Get(), kEarlierSetup), S_OK);
    driver_->SetDriverSetupOption(u"storekey", u"kept");
    driver_->SetInstrumentModel(u"Earlier");
    driver_->SetInitOption(u"stale", u"x");
  }
  void TearDown() override {
    driver_ = nullptr;
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
  }

  // The model is read with the driver marked initialized, and the flag is put back afterwards.
  std::u16string Model() {
    driver_->SetInitialized(true);
    std::u16string model = driver_->GetInstrumentModel();
    driver_->SetInitialized(false);
    return model;
  }
  kd::CTraceWriter& Trace() { return *driver_->GetTraceWriter(); }

  core_test::ScopedDriverRegistration registration_;
  ComPtr<TestDriver> driver_;
};

struct OptionCase {
  std::u16string_view options;
  HRESULT status;
  // The published description; empty for success.
  std::u16string_view error;
  unsigned flags;
  std::u16string_view driverSetup;
  std::u16string_view model;
};

// The same text as kEarlierSetup, for use in the namespace-level case table.
constexpr std::u16string_view kEarlier = u"earlier setup";

// "Simulate" and "Cache=" are not pairs to the scanner, so they change nothing. "Cache= " with its
// blank is a pair with an empty trimmed value, refused after Simulate was already set. "simulate"
// differs from "Simulate" in case only, so both are applied in order and the later false wins.
// When the DriverSetup part fails, its Model=Z already took effect and the inherent Simulate=true
// never ran. 4294967296 does not fit a LONG, so it is refused.
const OptionCase kOptionCases[] = {
    {u"", S_OK, u"", kDefaults, kEarlier, u"Earlier"},
    {u"Cache=false, Simulate = true", S_OK, u"", kRange | kSimulate, kEarlier, u"Earlier"},
    {u"Simulate=TRUE", S_OK, u"", kDefaults | kSimulate, kEarlier, u"Earlier"},
    {u"Simulate=vi_true", S_OK, u"", kDefaults | kSimulate, kEarlier, u"Earlier"},
    {u"Simulate=1", S_OK, u"", kDefaults | kSimulate, kEarlier, u"Earlier"},
    {u"Cache=VI_FALSE, RangeCheck=0", S_OK, u"", 0, kEarlier, u"Earlier"},
    {u"CACHE=False", S_OK, u"", kRange, kEarlier, u"Earlier"},
    {u"QueryInstrStatus=true, RecordCoercions=1, InterchangeCheck=VI_TRUE", S_OK, u"",
     kDefaults | kQuery | kRecord | kInterchange, kEarlier, u"Earlier"},
    {u"Simulate", S_OK, u"", kDefaults, kEarlier, u"Earlier"},
    {u"Cache=, Simulate=true", S_OK, u"", kDefaults | kSimulate, kEarlier, u"Earlier"},
    {u"Simulate=yes", kBadValue, u"Keldarion: The yes value in the option string is unknown.", kDefaults,
     kEarlier, u"Earlier"},
    {u"Simulate=true1", kBadValue, u"Keldarion: The true1 value in the option string is unknown.", kDefaults,
     kEarlier, u"Earlier"},
    // The first failing pair ends the processing; what came before stays.
    {u"Cache=false, Simulate=yes, RangeCheck=false", kBadValue,
     u"Keldarion: The yes value in the option string is unknown.", kRange, kEarlier, u"Earlier"},
    {u" =true", kInvalidValue, u"Keldarion: Invalid value (0) for method ProcessInitOption, parameter strNameIn.",
     kDefaults, kEarlier, u"Earlier"},
    {u"Simulate=true, Cache= ", kInvalidValue,
     u"Keldarion: Invalid value (0) for method ProcessInitOption, parameter strValueIn.", kDefaults | kSimulate,
     kEarlier, u"Earlier"},
    // Same name: the later pair replaces the earlier before anything is applied.
    {u"Simulate=yes, Simulate=true", S_OK, u"", kDefaults | kSimulate, kEarlier, u"Earlier"},
    // Names differing in letter case are both applied, in order.
    {u"Simulate=true, simulate=false", S_OK, u"", kDefaults, kEarlier, u"Earlier"},
    {u"Simulate=true, DriverSetup=Trace=true, Cache=false", S_OK, u"", kDefaults | kSimulate,
     u"Trace=true, Cache=false", u"Earlier"},
    {u"driversetup = Model=X", S_OK, u"", kDefaults, u" Model=X", u"X"},
    {u"DriverSetup Model=X", S_OK, u"", kDefaults, kEarlier, u"Earlier"},
    {u"DriverSetup=", S_OK, u"", kDefaults, u"", u"Earlier"},
    {u"Simulate=1, DriverSetup  ", S_OK, u"", kDefaults | kSimulate, u"", u"Earlier"},
    {u"DriverSetup = Model=X, DriverSetup=Model=Y", S_OK, u"", kDefaults, u"Model=Y", u"Y"},
    {u"Simulate=true, DriverSetup=Model=M,Cache=false", S_OK, u"", kDefaults | kSimulate,
     u"Model=M,Cache=false", u"M"},
    // A failing DriverSetup part stops before the inherent pairs.
    {u"Simulate=true, DriverSetup=Model=Z, Trace=maybe", kBadValue,
     u"Keldarion: The maybe value in the option string is unknown.", kDefaults, u"Model=Z, Trace=maybe", u"Z"},
    {u"Simulate=true, DriverSetup=TraceSizeMax=4294967296", kBadValue,
     u"Keldarion: The 4294967296 value in the option string is unknown.", kDefaults, u"TraceSizeMax=4294967296",
     u"Earlier"},
};

TEST_F(OptionStringTest, EachOptionStringGivesItsFlagsSetupModelOrError) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(kd::WideToAnsi(c.options));
    // Each case restarts from the fixture's state. Setting driver_ to null at the end drops that
    // case's driver before the next SetUp.
    SetUp();
    EXPECT_EQ(kd::ProcessOptionString(*driver_.Get(), c.options), c.status);
    const core_test::PublishedError published = core_test::TakePublishedError();
    EXPECT_EQ(published.present, !c.error.empty());
    EXPECT_EQ(published.description, c.error);
    EXPECT_EQ(FlagBits(driver_->Flags()), c.flags);
    EXPECT_EQ(driver_->DriverSetup(), c.driverSetup);
    EXPECT_EQ(Model(), c.model);
    // The init-option map is emptied at the start, whatever follows.
    EXPECT_EQ(driver_->GetInitOption(u"stale"), u"");
    driver_ = nullptr;
  }
}

TEST_F(OptionStringTest, InherentPairsAreKeptLowerCasedWithTheirTrimmedValues) {
  // Names are stored lower-cased and values trimmed with their case kept. "a=b=c" stores b.
  ASSERT_EQ(kd::ProcessOptionString(*driver_.Get(), u" Simulate = TRUE , MyOption= Some Value ,a=b=c"), S_OK);
  EXPECT_EQ(driver_->GetInitOption(u"simulate"), u"TRUE");
  EXPECT_EQ(driver_->GetInitOption(u"myoption"), u"Some Value");
  EXPECT_EQ(driver_->GetInitOption(u"a"), u"b");
  EXPECT_EQ(driver_->GetInitOption(u"stale"), u"");

  // A word before the blank is part of the name: an unknown option, kept.
  ASSERT_EQ(kd::ProcessOptionString(*driver_.Get(), u"DriverSetup Model=X"), S_OK);
  // Without "=" right after the word, no DriverSetup part is split off, so the whole "DriverSetup
  // Model" becomes the name. The earlier "simulate" entry is cleared.
  EXPECT_EQ(driver_->GetInitOption(u"driversetup model"), u"X");
  EXPECT_EQ(driver_->GetInitOption(u"simulate"), u"");

  // A refused value is not kept.
  EXPECT_EQ(kd::ProcessOptionString(*driver_.Get(), u"Cache=maybe"), kBadValue);
  // A refused value is not stored. Contrast the DriverSetup map, which keeps refused values.
  EXPECT_EQ(driver_->GetInitOption(u"cache"), u"");
}

TEST_F(OptionStringTest, AnEmptyOptionStringLeavesTheDriverSetupInPlace) {
  ASSERT_EQ(kd::ProcessOptionString(*driver_.Get(), u""), S_OK);
  // With no DriverSetup part in the option string, the map entry and text from before stay.
  EXPECT_EQ(driver_->GetDriverSetupOption(u"storekey"), u"kept");
  EXPECT_EQ(driver_->DriverSetup(), kEarlierSetup);
}

TEST_F(OptionStringTest, TheOptionStringsDriverSetupReplacesTheStoresTextButNotItsEffects) {
  // The store's text applies model X and a trace name. The option string's DriverSetup then
  // replaces the text and the map, but the model and the trace name stay as they were set.
  ASSERT_EQ(kd::ProcessDriverSetup(*driver_.Get(), u"Model=X, TraceName=store"), S_OK);
  ASSERT_EQ(kd::ProcessOptionString(*driver_.Get(), u"DriverSetup=Trace=true"), S_OK);
  EXPECT_EQ(Model(), u"X");
  EXPECT_EQ(Trace().TraceName(), u"store");
  EXPECT_TRUE(Trace().Trace());
  EXPECT_EQ(driver_->DriverSetup(), u"Trace=true");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"trace"), u"true");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"model"), u"");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"storekey"), u"");

  // A later DriverSetup with Trace=false turns tracing back off.
  ASSERT_EQ(kd::ProcessOptionString(*driver_.Get(), u"DriverSetup=Trace=false"), S_OK);
  EXPECT_FALSE(Trace().Trace());
}

// ---- DriverSetup keys ---------------------------------------------------------------

TEST_F(OptionStringTest, DriverSetupKeysReachTheTraceWriter) {
  // Keys match whatever their case. Integer values go through ReadOptionInteger, so " 250000xyz"
  // gives 250000 and "+20" gives 20.
  ASSERT_EQ(kd::ProcessDriverSetup(*driver_.Get(),
                                   u"TRACE=VI_TRUE, tracename=C:\\t\\run.log, TraceSizeMax= 250000xyz,"
                                   u"TraceArray=1, TraceArraySizeMax=+20, TraceSaveInterval=3,"
                                   u"TraceTransform=my.xslt"),
            S_OK);
  EXPECT_TRUE(Trace().Trace());
  EXPECT_EQ(Trace().TraceName(), u"C:\\t\\run.log");
  EXPECT_EQ(Trace().TraceSizeMax(), 250000);
  EXPECT_TRUE(Trace().TraceArray());
  EXPECT_EQ(Trace().TraceArraySizeMax(), 20);
  EXPECT_EQ(Trace().TraceSaveInterval(), 3);
  EXPECT_EQ(Trace().TraceTransform(), u"my.xslt");
  // The map keeps the raw value text, not the number read from it.
  EXPECT_EQ(driver_->GetDriverSetupOption(u"tracesizemax"), u"250000xyz");

  // 2147483647, the largest LONG, is accepted whole.
  ASSERT_EQ(kd::ProcessDriverSetup(*driver_.Get(), u"TraceSizeMax=2147483647, TraceArray=false"), S_OK);
  EXPECT_EQ(Trace().TraceSizeMax(), 2147483647);
  EXPECT_FALSE(Trace().TraceArray());
}

TEST_F(OptionStringTest, AnIntegerWithoutDigitsIsZeroForTheTraceWriter) {
  // The writer keeps its own lower bound for a setting read as 0.
  ASSERT_EQ(kd::ProcessDriverSetup(*driver_.Get(), u"TraceSizeMax=abc, TraceSaveInterval=-"), S_OK);
  // Text with no digits reads as 0, and the writer then applies its own lower bounds.
  EXPECT_EQ(Trace().TraceSizeMax(), kd::CTraceWriter::kTraceSizeMaxBelowOne);
  EXPECT_EQ(Trace().TraceSaveInterval(), kd::CTraceWriter::kMinTraceSaveInterval);
}

// Every value here is refused: words the flags do not know, or integers one step or more outside
// LONG's range.
TEST_F(OptionStringTest, BadDriverSetupValuesFailAndAreStillKeptInTheMap) {
  const struct {
    std::u16string_view text;
    std::u16string_view key;
    std::u16string_view value;
  } cases[] = {
      {u"Trace=on", u"trace", u"on"},
      {u"TraceArray=yes", u"tracearray", u"yes"},
      {u"TraceSizeMax=2147483648", u"tracesizemax", u"2147483648"},
      {u"TraceArraySizeMax=-2147483649", u"tracearraysizemax", u"-2147483649"},
      {u"TraceSaveInterval=99999999999", u"tracesaveinterval", u"99999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.text));
    // The settings before the call, to show that a refused value leaves them unchanged.
    const LONG sizeMax = Trace().TraceSizeMax();
    const LONG arraySizeMax = Trace().TraceArraySizeMax();
    const LONG saveInterval = Trace().TraceSaveInterval();
    // Model=After follows the failing pair, to show that processing stops at the failure.
    const std::u16string text = std::u16string(c.text) + u", Model=After";
    EXPECT_EQ(kd::ProcessDriverSetup(*driver_.Get(), text), kBadValue);
    EXPECT_EQ(core_test::TakePublishedError().description,
              u"Keldarion: The " + std::u16string(c.value) + u" value in the option string is unknown.");
    // The refused value is still stored in the map under its lower-cased key.
    EXPECT_EQ(driver_->GetDriverSetupOption(c.key), c.value);
    // Nothing wrapped into a setting, and the pair after the failure is not applied.
    EXPECT_FALSE(Trace().Trace());
    EXPECT_FALSE(Trace().TraceArray());
    EXPECT_EQ(Trace().TraceSizeMax(), sizeMax);
    EXPECT_EQ(Trace().TraceArraySizeMax(), arraySizeMax);
    EXPECT_EQ(Trace().TraceSaveInterval(), saveInterval);
    EXPECT_EQ(driver_->GetDriverSetupOption(u"model"), u"");
    EXPECT_EQ(Model(), u"Earlier");
  }
}

TEST_F(OptionStringTest, UnknownKeysAreKeptAndNumPhasesMayUseAColon) {
  // The colon form counts only for NumPhases. The map shows 3 from the first such entry; the later
  // "numphases:5" does not replace it, and "Other:4" is not stored at all. Only "Custom = Mixed
  // Case" is a "=" pair.
  ASSERT_EQ(kd::ProcessDriverSetup(*driver_.Get(), u"NumPhases:3, Other:4, numphases:5, Custom = Mixed Case "),
            S_OK);
  EXPECT_EQ(driver_->GetDriverSetupOption(u"numphases"), u"3");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"other"), u"");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"custom"), u"Mixed Case");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"storekey"), u"");
  // The text itself is kept as given, colon and all.
  EXPECT_EQ(driver_->DriverSetup(), u"NumPhases:3, Other:4, numphases:5, Custom = Mixed Case ");
}

TEST_F(OptionStringTest, DirectCallsTrimAndCheckTheirArguments) {
  // A name that is blank after trimming is refused on the name parameter.
  EXPECT_EQ(kd::ProcessInitOption(*driver_.Get(), u" \t", u"x"), kInvalidValue);
  EXPECT_EQ(core_test::TakePublishedError().description,
            u"Keldarion: Invalid value (0) for method ProcessInitOption, parameter strNameIn.");
  // An empty value is refused on the value parameter.
  EXPECT_EQ(kd::ProcessInitOption(*driver_.Get(), u"Cache", u""), kInvalidValue);
  EXPECT_EQ(core_test::TakePublishedError().description,
            u"Keldarion: Invalid value (0) for method ProcessInitOption, parameter strValueIn.");
  // Name and value are trimmed. The name matches whatever its case, and the value is stored with
  // its case kept.
  EXPECT_EQ(kd::ProcessInitOption(*driver_.Get(), u" SIMULATE ", u" vi_TRUE "), S_OK);
  EXPECT_TRUE(driver_->IsSimulating());
  EXPECT_EQ(driver_->GetInitOption(u"simulate"), u"vi_TRUE");

  // A direct DriverSetup option sets the model and is stored under its lower-cased, trimmed key.
  EXPECT_EQ(kd::ProcessDriverSetupOption(*driver_.Get(), u" MODEL ", u"Rx6.1311"), S_OK);
  EXPECT_EQ(Model(), u"Rx6.1311");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"model"), u"Rx6.1311");
}

}  // namespace
