// Number texts: the conversions against the C library in the "C" locale
// where it has the same rules, the 32-bit long of the driver's world, the
// range checks at their bounds, the radix prefix and the SAFEARRAY builders.
#include "fmtio/number_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "fmtio/scan_input.h"
#include "platform/safearray_holder.h"
#include "support/scripted_session.h"

namespace {

using kd::S_IO_MORE_DATA;

// Each text is parsed in radix 10 and compared with what strtod makes of the same text, so
// trailing characters ("  +1.5E+3;", "\t7x", "2."), hex forms and values that underflow must come
// out exactly as the C library reads them, with S_OK.
TEST(NumberText, DecimalRealsReadAsStrtodReadsThem) {
  const char* const texts[] = {
      "0",       "-0",      "  +1.5E+3;", "-.5",  "1e",       "2.",     "1e-310",  "0x1F",
      "0x1.8p1", "nan(12)", "-nan",       "\t7x", "4.9e-324", "1e-400", "-1e-400", "123456789012345678901234567890"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    double value = -7.0;
    ASSERT_EQ(kd::ParseReal(text, &value, 10), S_OK);
    const double expected = std::strtod(text, nullptr);
    // NaN never equals itself, so NaN results are checked with isnan alone.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, expected);
      // 0.0 == -0.0, so only the sign bit tells "-0" read as -0 from "-0" read as +0.
      EXPECT_EQ(std::signbit(value), std::signbit(expected));
    }
  }
}

// Texts with no digits, with two signs, or whose value is out of double range are refused, and so
// are "inf" and "-infinity" although strtod would read them.
TEST(NumberText, WhatIsNoNumberOrOverflowsIsRefused) {
  const char* const texts[] = {"", "  ", "abc", "+-1", "--1", ".", "e5", "1e400", "-1e400", "inf", "-infinity"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    double value = -7.0;
    EXPECT_EQ(kd::ParseReal(text, &value, 10), E_UNEXPECTED);
    // A refused text leaves the target as it was: the -7.0 written before the call is still there.
    EXPECT_EQ(value, -7.0);
  }
  EXPECT_EQ(kd::ParseReal("1", nullptr, 10), E_POINTER);
}

// In any radix but 10 the text is read as a 32-bit LONG. "-80000000" is LONG's minimum and is
// read, while "80000000" and "FFFFFFFF" are one past its maximum or more and are refused. "0x"
// reads as 0, and "2" has no binary digit.
TEST(NumberText, OtherRadixesReadA32BitLong) {
  const struct {
    const char* text;
    LONG radix;
    HRESULT status;
    double value;
  } cases[] = {
      {"0x1F", 16, S_OK, 31.0},
      {"1f", 16, S_OK, 31.0},
      {"-17", 8, S_OK, -15.0},
      {"101", 2, S_OK, 5.0},
      {"7FFFFFFF", 16, S_OK, 2147483647.0},
      {"-80000000", 16, S_OK, -2147483648.0},
      {"80000000", 16, E_UNEXPECTED, 0},
      {"FFFFFFFF", 16, E_UNEXPECTED, 0},
      {"2", 2, E_UNEXPECTED, 0},
      {"0x", 16, S_OK, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 0.0;
    EXPECT_EQ(kd::ParseReal(c.text, &value, c.radix), c.status);
    if (c.status == S_OK) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// "9223372036854775808" is one past the int64 maximum and is refused. In radix 16 a leading blank,
// a sign and a "0x" prefix are all accepted.
TEST(NumberText, IntegersKeepTheirBoundsAndRefuseWhatLiesBeyond) {
  std::int64_t wide = 0;
  EXPECT_EQ(kd::ParseInt64("9223372036854775807", &wide, 10), S_OK);
  EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(kd::ParseInt64("-9223372036854775808", &wide, 10), S_OK);
  EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(kd::ParseInt64("9223372036854775808", &wide, 10), E_UNEXPECTED);
  EXPECT_EQ(kd::ParseInt64("-9223372036854775809", &wide, 10), E_UNEXPECTED);
  EXPECT_EQ(kd::ParseInt64(" -0x7fffffffffffffff", &wide, 16), S_OK);
  EXPECT_EQ(wide, -std::numeric_limits<std::int64_t>::max());

  // Each text is parsed at three widths. "-32769" fits 32 bits but not 16, and "-1" is refused by
  // the unsigned 8-bit parser instead of wrapping to 255.
  const struct {
    const char* text;
    HRESULT int32;
    HRESULT int16;
    HRESULT uint8;
  } cases[] = {
      {"2147483647", S_OK, E_UNEXPECTED, E_UNEXPECTED},
      {"-2147483648", S_OK, E_UNEXPECTED, E_UNEXPECTED},
      {"2147483648", E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED},
      {"32767", S_OK, S_OK, E_UNEXPECTED},
      {"-32768", S_OK, S_OK, E_UNEXPECTED},
      {"-32769", S_OK, E_UNEXPECTED, E_UNEXPECTED},
      {"255", S_OK, S_OK, S_OK},
      {"-1", S_OK, S_OK, E_UNEXPECTED},
      {"x", E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t int32 = 0;
    std::int16_t int16 = 0;
    std::uint8_t uint8 = 0;
    EXPECT_EQ(kd::ParseInt32(c.text, &int32, 10), c.int32);
    EXPECT_EQ(kd::ParseInt16(c.text, &int16, 10), c.int16);
    EXPECT_EQ(kd::ParseUInt8(c.text, &uint8, 10), c.uint8);
    if (c.int32 == S_OK) {
      // Where the 32-bit parse succeeds, its value matches strtoll on the same text.
      EXPECT_EQ(int32, std::strtoll(c.text, nullptr, 10));
    }
  }
}

// Values are checked against the float range rather than the double range. FLT_MAX written in
// decimal is accepted and 3.5e38 is not. NaN is refused here, although ParseReal accepts it.
TEST(NumberText, SinglesAreCheckedAgainstTheSingleRange) {
  const struct {
    const char* text;
    HRESULT status;
  } cases[] = {
      {"0", S_OK},
      {"3.4028234663852886e+38", S_OK},
      {"3.5e38", E_UNEXPECTED},
      {"-1e39", E_UNEXPECTED},
      {"1.1754943508222875e-38", S_OK},
      {"1e-39", E_UNEXPECTED},
      {"1e-320", S_OK},
      {"nan", E_UNEXPECTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    float value = -1.0f;
    EXPECT_EQ(kd::ParseSingle(c.text, &value, 10), c.status);
  }
  float value = 0.0f;
  ASSERT_EQ(kd::ParseSingle("0.1", &value, 10), S_OK);
  // The parsed double is rounded to the nearest float, which is the float that the literal 0.1f
  // denotes.
  EXPECT_EQ(value, 0.1f);
}

// Both bounds of each range are inclusive. Half a step past them is refused rather than rounded
// into range, e.g. 255.5 for VT_UI1, and NaN is refused for every target.
TEST(NumberText, ReadRangesAcceptTheirBounds) {
  const struct {
    VARTYPE target;
    double inside;
    double outside;
  } cases[] = {
      {VT_UI1, 255.0, 255.5},
      {VT_UI1, 0.0, -0.5},
      {VT_I2, -32768.0, -32768.5},
      {VT_I2, 32767.0, 32767.5},
      {VT_I4, 2147483647.0, 2147483647.5},
      {VT_I4, -2147483648.0, -2147483649.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_TRUE(kd::IsInReadRange(c.target, c.inside));
    EXPECT_FALSE(kd::IsInReadRange(c.target, c.outside));
    EXPECT_FALSE(kd::IsInReadRange(c.target, std::nan("")));
  }
  EXPECT_TRUE(kd::IsInReadRange(VT_R8, 1e308));
}

class RadixPrefix : public fmtio_test::SessionFixture {
 protected:
  kd::CInstrBuffer buffer{session, reporter, "\n", "\n"};
};

// The prefix check skips blanks and then wants '#' followed by the given letter. S_IO_MORE_DATA
// means the response goes on, and the next character is the first digit.
TEST_F(RadixPrefix, BlanksThenTheMarkAndTheLetter) {
  // Each reader lives only as long as its read: the buffer is not reached
  // around it.
  session.Respond("  #H1F\n");
  {
    kd::ScanInput input(buffer);
    EXPECT_EQ(kd::ExpectRadixPrefix(input, 'H'), S_IO_MORE_DATA);
    char c = 0;
    EXPECT_EQ(input.Next(c), S_IO_MORE_DATA);
    EXPECT_EQ(c, '1');
  }
  ASSERT_EQ(buffer.FlushRead(), S_OK);
  session.Respond("#Q7\n");
  {
    kd::ScanInput input(buffer);
    // A wrong letter after the mark is refused.
    EXPECT_EQ(kd::ExpectRadixPrefix(input, 'H'), E_UNEXPECTED);
  }
  // The letter that ends the response ends the prefix with END; a mark
  // alone never reads into the next response.
  ASSERT_EQ(buffer.FlushRead(), S_OK);
  session.Respond("#B\n");
  session.Respond("#\n");
  session.Respond("B1\n");
  {
    kd::ScanInput input(buffer);
    EXPECT_EQ(kd::ExpectRadixPrefix(input, 'B'), S_OK);
  }
  {
    // The previous read ended its response with S_OK, so this reader starts on "#\n". The mark
    // alone is refused, and "B1\n" stays queued.
    kd::ScanInput input(buffer);
    EXPECT_EQ(kd::ExpectRadixPrefix(input, 'B'), E_UNEXPECTED);
  }
  EXPECT_EQ(session.PendingResponses(), 1u);
}

TEST(NumberText, SafeArraysHoldTheElementsInOrder) {
  const SHORT shorts[] = {1, -2, 3};
  SafeArrayHolder array;
  // SHORT elements give a VT_I2 array with indices 0 to 2, stored in the order given.
  ASSERT_EQ(kd::CopyToSafeArray(std::span<const SHORT>(shorts), array.ReleaseAndGetAddressOf()), S_OK);
  VARTYPE type = VT_EMPTY;
  SafeArrayGetVartype(array.Get(), &type);
  EXPECT_EQ(type, VT_I2);
  LONG upper = -1;
  SafeArrayGetUBound(array.Get(), 1, &upper);
  EXPECT_EQ(upper, 2);
  SHORT second = 0;
  LONG index = 1;
  SafeArrayGetElement(array.Get(), &index, &second);
  EXPECT_EQ(second, -2);

  const std::u16string texts[] = {u"ab", u""};
  ASSERT_EQ(kd::CopyToSafeArray(std::span<const std::u16string>(texts), array.ReleaseAndGetAddressOf()), S_OK);
  BSTR first = nullptr;
  index = 0;
  // SafeArrayGetElement hands back its own copy of a BSTR, which the caller must free.
  SafeArrayGetElement(array.Get(), &index, &first);
  EXPECT_EQ(std::u16string(first, SysStringLen(first)), u"ab");
  SysFreeString(first);

  // C++ allows no array of length zero, so the empty span is taken from a one-element array with a
  // size of 0.
  const LONG none[] = {0};
  EXPECT_EQ(kd::CopyToSafeArray(std::span<const LONG>(none, 0), array.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(kd::CopyToSafeArray(std::span<const LONG>(none), nullptr), E_POINTER);
}

}  // namespace
