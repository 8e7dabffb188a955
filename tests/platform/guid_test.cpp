/*
 * Checks the GUID text conversions. StringFromGUID2 writes the braced upper-case form, but only
 * into a buffer of at least 39 units. CLSIDFromString and IIDFromString parse either case and
 * refuse malformed text, each with its own error code, and CLSIDFromString also zeroes its output.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/oleauto.h"

namespace {

constexpr GUID kSample{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(Guid, FormatsBracedUpperCase) {
  char16_t text[39];
  // 39 is the 38 characters of the braced form plus the terminator; one unit fewer gives 0 below.
  ASSERT_EQ(StringFromGUID2(kSample, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0);
}

TEST(Guid, ParsesEitherCaseAndRefusesMalformed) {
  CLSID g{};
  EXPECT_EQ(CLSIDFromString(u"{12345678-9abc-def0-0123-456789abcdef}", &g), S_OK);
  EXPECT_EQ(g, kSample);
  const char16_t* bad[] = {u"", u"12345678-9ABC-DEF0-0123-456789ABCDEF",
                           u"{12345678-9ABC-DEF0-0123-456789ABCDEF", u"{12345678-9ABC-DEF0-0123456789ABCDEF}",
                           u"{12345678-9ABC-DEF0-0123-456789ABCDEG}", u"{12345678-9ABC-DEF0-0123-456789ABCDEF}x"};
  for (const char16_t* text : bad) {
    EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(g, GUID_NULL);
    IID iid{};
    EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
  }
  EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
}

}  // namespace
