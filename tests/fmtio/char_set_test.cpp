// Character-set items: which characters a set accepts, against the C
// library's own "%[set]" conversion, and what the set's text does not mean.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "fmtio/read_items.h"
#include "platform/bstr.h"
#include "support/format_fixture.h"

namespace {

using kd::S_IO_MORE_DATA;

// Whether sscanf's "%1[set]" takes `c`.
bool CLibraryAccepts(const std::string& set, unsigned char c) {
  const std::string format = "%1[" + set + "]";
  const char input[2] = {static_cast<char>(c), '\0'};
  char out[2] = {};
  return std::sscanf(input, format.c_str(), out) == 1;
}

void ExpectSameAsCLibrary(const std::string& set) {
  const kd::TokenTerminators terminators = kd::TokenTerminators::NotAcceptedBy(set);
  for (unsigned c = 1; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_EQ(!terminators.Contains(static_cast<char>(byte)), CLibraryAccepts(set, byte))
        << "set [" << set << "], character " << c;
  }
}

TEST(CharSet, ChainedAndOddRangesReadAsTheCLibraryReadsThem) {
  for (const char* set : {"a-c-e", "---b", "a-c-", "-a-c", "^a-c-e", "^---b", "c-a", "a--", "--", "-", "^-",
                          "a-a", "z-a-c", "0-9a-fA-F", "^", "a-\xff"}) {
    SCOPED_TRACE(set);
    ExpectSameAsCLibrary(set);
  }
}

TEST(CharSet, RandomSetsReadAsTheCLibraryReadsThem) {
  // Sets as the grammar lets them through: no "]" and no NUL, with the
  // characters that have a meaning in a set made likely.
  std::mt19937 random(22);
  const std::string likely = "-^-^ab-cz09AZ";
  for (int round = 0; round < 1500; ++round) {
    std::string set;
    const int length = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < length; ++i) {
      char c = random() % 2 ? likely[random() % likely.size()] : static_cast<char>(1 + random() % 255);
      if (c == ']') c = '-';
      set.push_back(c);
    }
    ExpectSameAsCLibrary(set);
    if (HasFatalFailure()) return;
  }
}

class CharSetItem : public fmtio_test::FormatFixture {};

TEST_F(CharSetItem, MarkersInsideTheSetAreMembersNotTheStringKind) {
  char text[8] = {};
  Serve("$B$C,x");
  EXPECT_EQ(Scanf("%5[$B]", text), S_IO_MORE_DATA);
  EXPECT_STREQ(text, "$B$");
  Serve("C$Cx,y");
  EXPECT_EQ(Scanf("%5[$C]", text), S_IO_MORE_DATA);
  EXPECT_STREQ(text, "C$C");

  // Before the "[" they still choose the target.
  BSTR bstr = nullptr;
  Serve("$C$Bx,y");
  EXPECT_EQ(Scanf("%$B[$C]", &bstr), S_IO_MORE_DATA);
  EXPECT_EQ(std::u16string(bstr, SysStringLen(bstr)), u"$C$");
  SysFreeString(bstr);
  std::u16string wide;
  Serve("B$$x,y");
  EXPECT_EQ(Scanf("%$C[$B]", &wide), S_IO_MORE_DATA);
  EXPECT_EQ(wide, u"B$$");
}

}  // namespace
