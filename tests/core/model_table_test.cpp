#include "core/model_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/model_checks.h"
#include "platform/text.h"

namespace {

using kd::CModelFamilyPair;
using kd::CModelTable;
namespace checks = kd::ModelChecks;


constexpr CModelFamilyPair kSmallTable[] = {
    {u"A1", u"A"},
    {u"A2", u"A"},
    {u"B1", u"B"},
    {u"Loner", u""},
    {u"Moved", u"A"},
    {u"Moved", u"B"},  // listed again: its last family holds
};

TEST(ModelTable, AnswersModelAndFamilyQuestions) {
  const CModelTable table(kSmallTable);
  struct Case {
    std::u16string_view model;
    std::u16string_view family;
    bool isTableModel;
    bool inFamily;
  };
  const Case cases[] = {
      {u"A1", u"A", true, true},
      {u"A1", u"B", true, false},    // another family's name
      {u"A1", u"Z", true, false},    // a family the table lacks
      {u"a1", u"A", false, false},   // letter case counts
      {u"A1 ", u"A", false, false},  // so do blanks
      {u"A", u"A", false, false},    // a family is not a model
      {u"Loner", u"", true, false},  // known, but of no family
      {u"Moved", u"B", true, true},
      {u"", u"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.model) + " / " + Narrow(c.family));
    EXPECT_EQ(table.IsTableModel(c.model), c.isTableModel);
    EXPECT_EQ(table.IsModelInFamily(c.model, c.family), c.inFamily);
    EXPECT_EQ(checks::IsModelInFamily(table, c.model, c.family), c.inFamily);
  }
  // The first family keeps the model it was given; only the model map moves.
  EXPECT_TRUE(table.IsModelInFamily(u"Moved", u"A"));
  EXPECT_EQ(table.ModelsOfFamily(u"B").size(), 2u);
  EXPECT_TRUE(table.ModelsOfFamily(u"Z").empty());
}

TEST(ModelChecks, AnswerFalseUntilTheDriverIsInitialized) {
  const CModelTable table(kSmallTable);
  struct Case {
    bool initialized;
    std::u16string_view instrumentModel;
    bool known;
    bool ofFamilyA;
    bool isA1;
  };
  const Case cases[] = {
      {true, u"A1", true, true, true},
      {false, u"A1", false, false, false},
      {true, u"A2", true, true, false},
      {true, u"B1", true, false, false},
      {true, u"a1", false, false, false},
      {true, u"", false, false, false},
      {true, u"Unknown", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.instrumentModel) + (c.initialized ? " initialized" : " not initialized"));
    EXPECT_EQ(checks::IsModelKnown(table, c.initialized, c.instrumentModel), c.known);
    EXPECT_EQ(checks::IsModelOfFamily(table, c.initialized, c.instrumentModel, u"A"), c.ofFamilyA);
    EXPECT_EQ(checks::IsModel(c.initialized, c.instrumentModel, u"A1"), c.isA1);
  }
  EXPECT_FALSE(checks::IsModel(true, u"", u""));
}

// The form the card session's identity reply gives: a card series is the
// family, a point, two lower-case hex digits and "xx Series"; a network box
// "Hv", a digit, a point, two hex digits and "x".
bool HasIdentityForm(std::u16string_view model, std::u16string_view family) {
  auto isHex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); };
  if (model.substr(0, family.size()) != family || model.size() < family.size() + 3) return false;
  const std::u16string_view rest = model.substr(family.size());
  if (rest[0] != u'.' || !isHex(rest[1]) || !isHex(rest[2])) return false;
  const std::u16string_view tail = rest.substr(3);
  if (family.substr(0, 2) == u"Hv") return tail == u"x" && family.size() == 3;
  return tail == u"xx Series";
}

TEST(KeldarionModels, TwentySixModelsInSevenFamiliesInListOrder) {
  const auto pairs = kd::KeldarionModelFamilyPairs();
  ASSERT_EQ(pairs.size(), 26u);

  std::u16string families;
  std::u16string expectedList;
  for (const auto& pair : pairs) {
    SCOPED_TRACE(Narrow(pair.model));
    EXPECT_TRUE(HasIdentityForm(pair.model, pair.family));
    if (families.empty() || families.substr(families.size() - 3) != pair.family) families += pair.family;
    if (!expectedList.empty()) expectedList += u',';
    expectedList += pair.model;
  }
  EXPECT_EQ(Narrow(families), "Hv2Rx5Rx6Rx7Ry7Hv6Rz5");
  EXPECT_EQ(Narrow(kd::KeldarionSupportedInstrumentModels()), Narrow(expectedList));

  const CModelTable& table = kd::GetModelTable();
  EXPECT_EQ(&table, &kd::GetModelTable());
  const std::pair<std::u16string_view, std::size_t> familySizes[] = {
      {u"Hv2", 5}, {u"Rx5", 7}, {u"Rx6", 4}, {u"Rx7", 2}, {u"Ry7", 2}, {u"Hv6", 5}, {u"Rz5", 1}};
  for (const auto& [family, size] : familySizes) {
    EXPECT_EQ(table.ModelsOfFamily(family).size(), size) << Narrow(family);
    EXPECT_FALSE(table.IsTableModel(family));
  }
  for (const auto& pair : pairs) EXPECT_TRUE(table.IsModelInFamily(pair.model, pair.family));
}

TEST(KeldarionModels, TheDefaultModelIsTheSecondOneAnHv2Box) {
  EXPECT_EQ(kd::KeldarionDefaultModel(), kd::KeldarionModelFamilyPairs()[1].model);
  EXPECT_TRUE(kd::GetModelTable().IsModelInFamily(kd::KeldarionDefaultModel(), u"Hv2"));
  // The spelling the card session gives for a card of family code 5, series 0x13.
  EXPECT_TRUE(kd::GetModelTable().IsModelInFamily(u"Rx6.13xx Series", u"Rx6"));
}

}  // namespace
