// The model names and identity replies built from card and box types, and
// that the driver's model table knows the ones the cards report.
#include <gtest/gtest.h>

#include <string>

#include "core/model_table.h"
#include "digitizer/card_identity.h"

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(CardIdentity, CardModelNames) {
  struct Case {
    LONG type;
    std::string model;
    bool inModelTable;
  };
  const Case cases[] = {
      {0x00001000, "Rd1.10xx Series", false},
      {0x00011000, "Rd2.10xx Series", false},
      {0x00021000, "Rd3.10xx Series", false},
      {0x00031000, "Rx5.10xx Series", true},
      {0x00042A00, "Rx5.2axx Series", true},
      {0x00051300, "Rx6.13xx Series", true},
      {0x00062000, "Rx6.20xx Series", true},
      {0x00071100, "Rx7.11xx Series", true},
      {0x00081B00, "Ry7.1bxx Series", true},
      {0x00094000, "Rz5.40xx Series", true},
      {0x000A1000, "10xx Series", false},
      {0x00A52000, "20xx Series", false},        // a family without a name: no prefix
      {static_cast<LONG>(0xFF03100Fu), "Rx5.10xx Series", true},  // bits outside 8-23 play no part
      {0x00030500, "Rx5.5xx Series", false},     // hex without padding
  };
  const kd::CModelTable table(kd::KeldarionModelFamilyPairs());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(kd::CardModelName(c.type), c.model);
    EXPECT_EQ(table.IsTableModel(Wide(c.model)), c.inModelTable);
  }
}

TEST(CardIdentity, BoxModelNames) {
  const kd::CModelTable table(kd::KeldarionModelFamilyPairs());
  EXPECT_EQ(kd::BoxModelName(0x03100000), "Hv3.10x");
  EXPECT_EQ(kd::BoxModelName(0x02110000), "Hv2.11x");
  EXPECT_TRUE(table.IsTableModel(u"Hv2.11x"));
  EXPECT_EQ(kd::BoxModelName(0x062F0000), "Hv6.2fx");
  EXPECT_TRUE(table.IsTableModel(u"Hv6.2fx"));
  EXPECT_EQ(kd::BoxModelName(static_cast<LONG>(0xAB01FFFFu)), "Hvab.1x");
}

TEST(CardIdentity, Replies) {
  EXPECT_EQ(kd::BoxIdentityReply(0x03100000, 77, 5), "Volkarn,Hv3.10x,00077,5");
  EXPECT_EQ(kd::CardIdentityReply(0x00051300, 1234567), "Volkarn,Rx6.13xx Series,1234567,0");
  EXPECT_EQ(kd::CardIdentityReply(0x00A52000, -7), "Volkarn,20xx Series,-0007,0");
}

}  // namespace
