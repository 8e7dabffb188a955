// Channel selectors: the item scanner against the item pattern, the parse
// into paths with its errors and limits, and the walk over the channels.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "capi/channel_selection.h"
#include "capi/selector.h"
#include "capi/selector_item.h"
#include "capi_fixture.h"
#include "platform/text.h"

namespace {

using capi_test::RecordedError;
using capi_test::SessionTest;
using capi_test::TakeError;
using kd::capi::CIviCSelector;

// ---- The item scanner ---------------------------------------------------------------

// An item as five parts: name, or start prefix, start number, end prefix,
// end number; absent when it does not match.
using ItemParts = std::optional<std::vector<std::string>>;

ItemParts Scanned(const std::string& item) {
  const std::u16string wide = kd::AnsiToWide(item);
  const std::optional<kd::capi::SelectorItem> scanned = kd::capi::ScanSelectorItem(wide);
  if (!scanned) return std::nullopt;
  std::vector<std::string> parts;
  for (const std::u16string_view part : {scanned->name, scanned->startPrefix, scanned->startNumber,
                                         scanned->endPrefix, scanned->endNumber}) {
    parts.push_back(kd::WideToAnsi(part));
  }
  return parts;
}

// The item pattern in ECMAScript, with its five groups in the same order.
ItemParts Matched(const std::string& item) {
  static const std::regex kItem(
      "^(?:[ \\t]*([a-zA-Z_!]+?)([0-9]+)[ \\t]*-[ \\t]*([a-zA-Z_!]+?)([0-9]+)[ \\t]*"
      "|[ \\t]*([a-zA-Z_!0-9]+)[ \\t]*)$");
  std::smatch match;
  if (!std::regex_match(item, match, kItem)) return std::nullopt;
  return std::vector<std::string>{match[5].str(), match[1].str(), match[2].str(), match[3].str(), match[4].str()};
}

const char* const kItems[] = {
    "Channel1", "  Channel1\t", "Ch_!9", "1", "1a", "Channel 1", "", " ", "Channel1-Channel4", " a1 -\tb22 ",
    "CH1-C4", "a-b", "a1-", "-a1", "a1-a3-a5", "a1b2-a3", "a1--a3", "a1-3", "1-a3", "a01-a002", "Kanal#", "a,b",
};

TEST(SelectorItem, MatchesExactlyWhatThePatternMatches) {
  std::vector<std::string> items(std::begin(kItems), std::end(kItems));
  std::mt19937 random(20270117);
  static constexpr char kAlphabet[] = {'a', 'Z', '_', '!', '0', '7', ' ', '\t', '-', '-', '#', ','};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int i = 0; i < 5000; ++i) {
    std::string item(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : item) c = kAlphabet[pick(random)];
    items.push_back(std::move(item));
  }
  for (const std::string& item : items) {
    SCOPED_TRACE("\"" + item + "\"");
    EXPECT_EQ(Scanned(item), Matched(item));
  }
}

TEST(SelectorItem, ScansALongItemWithoutRecursion) {
  // An item a backtracking matcher would recurse on.
  const std::string prefix(1 << 20, 'a');
  const ItemParts parts = Scanned(prefix + "1 - " + prefix + "2");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ((*parts)[1].size(), prefix.size());
  EXPECT_EQ((*parts)[4], "2");
  EXPECT_FALSE(Scanned(prefix + "1 - " + prefix).has_value());
}

// ---- The parse ---------------------------------------------------------------------------

// The paths written as their names joined by ':'.
std::vector<std::string> PathTexts(const CIviCSelector& selector) {
  std::vector<std::string> texts;
  for (std::size_t path = 0; path < selector.PathCount(); ++path) {
    std::string text;
    for (std::size_t level = 0; level < selector.LevelCount(); ++level) {
      text.append(level == 0 ? "" : ":").append(kd::WideToAnsi(selector.NameText(selector.NameIdAt(path, level))));
    }
    texts.push_back(text);
  }
  return texts;
}

struct ParseCase {
  const char* selector;
  bool rangesAllowed;
  ViStatus status;
  std::vector<std::string> paths;
};

const ParseCase kParseCases[] = {
    {"Channel1", false, 0, {"Channel1"}},
    {"Channel1,Channel2", false, 0, {"Channel1", "Channel2"}},
    {"[Channel1,Channel2]", false, 0, {"Channel1", "Channel2"}},
    {" Channel1 ,\tChannel2 ", false, 0, {"Channel1", "Channel2"}},
    {"[ Channel1 , Channel2 ]", false, 0, {"Channel1", "Channel2"}},
    {"a,,b,", false, 0, {"a", "b"}},
    {"Channel1:", false, 0, {"Channel1"}},
    {":a::b:", false, 0, {"a:b"}},
    // Ranges.
    {"Channel1-Channel3", true, 0, {"Channel1", "Channel2", "Channel3"}},
    {"Channel1-Channel3", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"Channel3-Channel1", true, IVI_ERROR_INVALID_RANGE_IN_SELECTOR, {}},
    {"Channel2-Channel2", true, 0, {"Channel2"}},
    {"Ch1-CH2", true, 0, {"Ch1", "Ch2"}},
    {"CH1-C4", true, 0, {"CH1", "CH2", "CH3", "CH4"}},
    {"C1-CH4", true, IVI_ERROR_INVALID_RANGE_IN_SELECTOR, {}},
    {"Ch1-Cx4", true, IVI_ERROR_INVALID_RANGE_IN_SELECTOR, {}},
    {"Channel01-Channel02", true, 0, {"Channel1", "Channel2"}},
    {"Channel01", true, 0, {"Channel01"}},
    {"a0000000000000000009-a10", true, 0, {"a9", "a10"}},
    {"a1 - a2,b", true, 0, {"a1", "a2", "b"}},
    {"a1-a2,a2", true, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"a01-a02,a01,a002", true, 0, {"a1", "a2", "a01", "a002"}},
    {"[a9-a10]:x,a9:x", true, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"a2147483647,a2147483646-a2147483647", true, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"a99999999999,a99999999999", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"0,00,000", false, 0, {"0", "00", "000"}},
    {"a1b,a1b2,a1,a,1", false, 0, {"a1b", "a1b2", "a1", "a", "1"}},
    // The documented limits and numbers beyond a 32-bit integer.
    {"a2147483646-a2147483647", true, 0, {"a2147483646", "a2147483647"}},
    {"a2147483647-a2147483648", true, IVI_ERROR_INVALID_RANGE_IN_SELECTOR, {}},
    {"a99999999999-a99999999999", true, IVI_ERROR_INVALID_RANGE_IN_SELECTOR, {}},
    {"a0-a2147483647", true, IVI_ERROR_INVALID_RANGE_IN_SELECTOR, {}},
    {"a1-a1025", true, IVI_ERROR_INVALID_RANGE_IN_SELECTOR, {}},
    {"[a1-a100]:[b1-b100]", true, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    // Repeated paths heed letter case.
    {"Channel1,Channel1", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"channel1,Channel1", false, 0, {"channel1", "Channel1"}},
    {"[a,b]:c,a:c", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    // Levels: the product of a group's levels, the first varying slowest.
    {"a:b,c", false, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR, {}},
    {"a,b:c", false, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR, {}},
    {"a:b,c:d", false, 0, {"a:b", "c:d"}},
    {"[a,b]:[c,d]", false, 0, {"a:c", "a:d", "b:c", "b:d"}},
    {"[a1-a2]:x", true, 0, {"a1:x", "a2:x"}},
    // The level-count error comes before the repeated path.
    {"a,a,b:c", false, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR, {}},
    // Brackets enclose a whole level.
    {"[Channel1", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"[", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"Channel1]", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"[Channel1,Channel2],Channel3", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"[[a]]", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"[ ]", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    // Items that are neither a name nor a range.
    {"Channel 1", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"a, ,b", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"Kan\xc3\xa4l1", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"a-b", true, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {"a1-a3-a5", true, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    // The empty selector is one empty name; blanks, "[]" and empty levels
    // give no path; separators alone name no level.
    {"", false, 0, {""}},
    {"  \t ", false, 0, {}},
    {"[]", false, 0, {}},
    {",", false, 0, {}},
    {"[a1-a2]:[]", true, 0, {}},
    {":", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
    {":::", false, IVI_ERROR_BADLY_FORMED_SELECTOR, {}},
};

TEST(Selector, ParsesIntoPathsOrFails) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.selector << "\"" << (c.rangesAllowed ? " ranges allowed" : ""));
    CIviCSelector selector(c.selector);
    EXPECT_EQ(selector.Parse(VI_NULL, c.rangesAllowed), c.status);
    EXPECT_EQ(PathTexts(selector), c.paths);
    EXPECT_LE(selector.ExpandedBytes(), CIviCSelector::kMaxExpandedBytes);
  }
  IviSession_ClearError(VI_NULL);
}

TEST(Selector, ANullSelectorIsTheEmptyOne) {
  CIviCSelector selector(static_cast<ViConstString>(nullptr));
  EXPECT_EQ(selector.Parse(VI_NULL, false), VI_SUCCESS);
  EXPECT_EQ(PathTexts(selector), std::vector<std::string>{""});
}

TEST(Selector, TheLimitsCountPathsAndNames) {
  // Four full ranges make exactly the most paths a selector may name.
  const std::string full = "[a1-a1024,b1-b1024,c1-c1024,d1-d1024]";
  CIviCSelector most(full.c_str());
  EXPECT_EQ(most.Parse(VI_NULL, true), VI_SUCCESS);
  EXPECT_EQ(most.PathCount(), std::size_t{KELDARION_MAX_SELECTOR_PATHS});
  EXPECT_EQ(CIviCSelector((full + ",e").c_str()).Parse(VI_NULL, true), IVI_ERROR_BADLY_FORMED_SELECTOR);

  // One path of too many levels is as big as too many paths.
  std::string deep = "a";
  for (int level = 1; level <= KELDARION_MAX_SELECTOR_NAMES; ++level) deep += ":a";
  EXPECT_EQ(CIviCSelector(deep.c_str()).Parse(VI_NULL, false), IVI_ERROR_BADLY_FORMED_SELECTOR);

  // Ranges in many levels are refused before their names pile up.
  std::string wide = "[a1-a1024]";
  for (int level = 1; level < 100; ++level) wide += ":[a1-a1024]";
  EXPECT_EQ(CIviCSelector(wide.c_str()).Parse(VI_NULL, true), IVI_ERROR_BADLY_FORMED_SELECTOR);
  IviSession_ClearError(VI_NULL);
}

// What a parse keeps grows with the selector's own text, not with its paths
// times the length of their names: each name is kept once, as a view.
TEST(Selector, AShortSelectorCannotMakeAHugeOne) {
  constexpr std::size_t kKiB = 1024;
  const std::string long32(32 * kKiB, 'n');
  const std::string long16(16 * kKiB, 'x');
  std::string list = "[a1";
  for (int i = 2; i <= 1024; ++i) list += ",a" + std::to_string(i);
  list += "]";
  struct Case {
    std::string selector;
    ViStatus status;
    std::size_t paths;
    std::size_t maxBytes;
  };
  const Case cases[] = {
      // A 38 KB selector of 4096 paths, each led by a 32 KB name.
      {"[" + long32 + "]:" + list + ":[b,c,d,e]", VI_SUCCESS, 4096, 128 * kKiB},
      // The long names made by a range share its prefix.
      {"Channel1:[a1-a1024]:[" + long16 + "1-" + long16 + "4]", VI_SUCCESS, 4096, 128 * kKiB},
      {"[" + long16 + "1-" + long16 + "1024]", VI_SUCCESS, 1024, 64 * kKiB},
      {"[" + long32 + "," + long32 + "x]:[a1-a1024]:[b1-b2]", VI_SUCCESS, 4096, 128 * kKiB},
      // One path more than the limit allows.
      {"[" + long32 + "]:" + list + ":[b,c,d,e],f:g:h", IVI_ERROR_BADLY_FORMED_SELECTOR, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector.substr(0, 40));
    CIviCSelector selector(c.selector.c_str());
    EXPECT_EQ(selector.Parse(VI_NULL, true), c.status);
    EXPECT_EQ(selector.PathCount(), c.paths);
    EXPECT_LE(selector.ExpandedBytes(), c.maxBytes);
  }
  IviSession_ClearError(VI_NULL);
}

TEST(Selector, ParsesLongTextsInOnePass) {
  const std::string blanks(1 << 20, ' ');
  CIviCSelector nothing(blanks.c_str());
  EXPECT_EQ(nothing.Parse(VI_NULL, true), VI_SUCCESS);
  EXPECT_EQ(nothing.PathCount(), 0u);

  const std::string name(1 << 20, 'c');
  CIviCSelector one(("[" + name + "]").c_str());
  EXPECT_EQ(one.Parse(VI_NULL, true), VI_SUCCESS);
  ASSERT_EQ(one.PathCount(), 1u);
  EXPECT_EQ(one.NameText(one.NameIdAt(0, 0)).size(), name.size());
}

class SelectorErrors : public SessionTest {};

TEST_F(SelectorErrors, AreRecordedWithTheirTexts) {
  struct Case {
    const char* selector;
    RecordedError error;
  };
  const Case cases[] = {
      {"a b", {IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed."}},
      {"a2-a1", {IVI_ERROR_INVALID_RANGE_IN_SELECTOR, "Invalid range specified in repeated capability selector."}},
      {"a:b,c",
       {IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR,
        "Invalid or inconsistent number of levels specified in repeated capability selector."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(CIviCSelector(c.selector).Parse(vi_, true), c.error.code);
    EXPECT_EQ(TakeError(vi_), c.error);
  }
}

TEST_F(SelectorErrors, ASessionThatCannotRecordGivesTheLibrarysStatus) {
  ViSession gone = VI_NULL;
  ASSERT_EQ(IviSession_New(&gone), VI_SUCCESS);
  ASSERT_EQ(IviSession_Dispose(gone), VI_SUCCESS);
  EXPECT_EQ(CIviCSelector("a b").Parse(gone, false), IVICSHARED_ERROR_INVALID_SESSION);
}

TEST_F(SelectorErrors, GetNameChecksPathAndLevel) {
  CIviCSelector selector("a:b,c:d");
  std::u16string name;
  // The first GetName parses.
  EXPECT_EQ(selector.GetName(vi_, false, 1, 1, &name), VI_SUCCESS);
  EXPECT_EQ(name, u"d");
  EXPECT_EQ(selector.GetName(vi_, false, 2, 0, &name), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_EQ(TakeError(vi_).code, IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_EQ(selector.GetName(vi_, false, 0, 2, &name), IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR);
  EXPECT_EQ(TakeError(vi_).code, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR);
}

TEST_F(SelectorErrors, AFailedParseStaysFailed) {
  CIviCSelector selector("a1-a2");
  EXPECT_EQ(selector.Parse(vi_, false), IVI_ERROR_BADLY_FORMED_SELECTOR);
  std::u16string name;
  EXPECT_EQ(selector.GetName(vi_, true, 0, 0, &name), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_EQ(selector.PathCount(), 0u);
}

// ---- The walk over the channels -----------------------------------------------------------

class ChannelWalk : public SessionTest {
 protected:
  // Visits every channel, recording the names; fails on `failOn` ("#" is
  // no name).
  ViStatus Walk(const char* selector, kd::capi::ChannelUse use, std::u16string_view failOn = u"#") {
    visited_.clear();
    return kd::capi::ForEachSelectedChannel(vi_, selector, use, [&](std::u16string_view name) -> ViStatus {
      visited_.push_back(kd::WideToAnsi(name));
      return name == failOn ? IVI_ERROR_UNKNOWN_CHANNEL_NAME : VI_SUCCESS;
    });
  }

  std::vector<std::string> visited_;
};

TEST_F(ChannelWalk, EachTakesRangesAndEveryChannelInOrder) {
  EXPECT_EQ(Walk("Channel3,Channel1-Channel2", kd::capi::ChannelUse::Each), VI_SUCCESS);
  EXPECT_EQ(visited_, (std::vector<std::string>{"Channel3", "Channel1", "Channel2"}));
  // Only level 0 of a path is looked up, once for each path.
  EXPECT_EQ(Walk("a:b,c:d", kd::capi::ChannelUse::Each), VI_SUCCESS);
  EXPECT_EQ(visited_, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Walk("[a1-a2]:[b,c]", kd::capi::ChannelUse::Each), VI_SUCCESS);
  EXPECT_EQ(visited_, (std::vector<std::string>{"a1", "a1", "a2", "a2"}));
  EXPECT_EQ(Walk("a:b,c:d,a:e", kd::capi::ChannelUse::Each), VI_SUCCESS);
  EXPECT_EQ(visited_, (std::vector<std::string>{"a", "c", "a"}));
  // No channel is no work.
  EXPECT_EQ(Walk("  ", kd::capi::ChannelUse::Each), VI_SUCCESS);
  EXPECT_TRUE(visited_.empty());
}

TEST_F(ChannelWalk, FirstRefusesRangesAndASelectorWithoutChannels) {
  EXPECT_EQ(Walk("Channel2,Channel1", kd::capi::ChannelUse::First), VI_SUCCESS);
  EXPECT_EQ(visited_.front(), "Channel2");
  EXPECT_EQ(Walk("Channel1-Channel2", kd::capi::ChannelUse::First), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_TRUE(visited_.empty());
  for (const char* none : {"  ", "[]", ","}) {
    EXPECT_EQ(Walk(none, kd::capi::ChannelUse::First), IVI_ERROR_BADLY_FORMED_SELECTOR) << none;
    EXPECT_EQ(TakeError(vi_), (RecordedError{IVI_ERROR_BADLY_FORMED_SELECTOR,
                                             "The repeated capability selector is badly-formed."}));
  }
  // The empty selector names the empty name, which the lookup decides on.
  EXPECT_EQ(Walk("", kd::capi::ChannelUse::First), VI_SUCCESS);
  EXPECT_EQ(visited_, std::vector<std::string>{""});
}

TEST_F(ChannelWalk, StopsAtTheFirstFailure) {
  EXPECT_EQ(Walk("a,b,c", kd::capi::ChannelUse::Each, u"b"), IVI_ERROR_UNKNOWN_CHANNEL_NAME);
  EXPECT_EQ(visited_, (std::vector<std::string>{"a", "b"}));
  // A parse error comes before any lookup.
  EXPECT_EQ(Walk("a,b,c d", kd::capi::ChannelUse::Each), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_TRUE(visited_.empty());
}

}  // namespace
