/*
 * Tests the printf-style formatters FormatWideTo and FormatNarrowTo and their variadic helpers. A
 * table fixes the expected text, including exponents of at least three digits and signed arguments
 * under unsigned conversions. Failure cases check that a wrong argument kind, a wrong count or a
 * malformed format returns false and keeps the partial output. For the plain C conversions,
 * snprintf with its exponent widened to three digits serves as a second reference.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

using kd::FormatArg;

struct FormatCase {
  std::u16string_view format;
  std::vector<FormatArg> args;
  std::u16string_view expected;
};

const double kInf = std::numeric_limits<double>::infinity();

// A std::u16string argument, to check that an owned string passes through FormatArg like a pointer
// does.
const std::u16string kOwned = u"owned";

// Exponents are always written with at least three digits, so 1e20 under %.15g becomes "1e+020";
// C's two-digit form would be "1e+20".
const FormatCase kCases[] = {
    // The forms the driver's reports and trace records rely on.
    {u"%d", {5}, u"5"},
    {u"%.15g", {0.1}, u"0.1"},
    {u"%.15g", {1.0 / 3.0}, u"0.333333333333333"},
    {u"%.15g", {123456789.123}, u"123456789.123"},
    {u"%.15g", {1e20}, u"1e+020"},
    {u"%.15g", {-2.5e-7}, u"-2.5e-007"},
    {u"%e", {0.0012345}, u"1.234500e-003"},
    {u"%e", {1e300}, u"1.000000e+300"},
    {u"%E", {12345.678}, u"1.234568E+004"},
    {u"%g", {0.000001}, u"1e-006"},
    {u"%g", {0.0001}, u"0.0001"},
    {u"%g", {100000.0}, u"100000"},
    {u"%g", {1000000.0}, u"1e+006"},
    {u"%G", {1e-10}, u"1E-010"},
    {u"%g", {0.0}, u"0"},
    {u"%g", {-0.0}, u"-0"},
    {u"%#g", {1.0}, u"1.00000"},
    // '#' keeps the zeros also when rounding carries into a new exponent
    // (glibc drops them here: "1.e+06").
    {u"%#g", {999999.5}, u"1.00000e+006"},
    {u"%.0e", {12345.0}, u"1e+004"},
    {u"%#.0e", {12345.0}, u"1.e+004"},
    {u"%12.3e", {-1.5}, u" -1.500e+000"},
    {u"%-12.3e|", {1.5}, u"1.500e+000  |"},
    {u"%013.3e", {-1.5}, u"-001.500e+000"},
    {u"%f", {3.14159}, u"3.141590"},
    {u"%lf", {2.5}, u"2.500000"},
    {u"%.1f", {0.05}, u"0.1"},  // 0.05 is just above 0.05 in binary
    {u"%+.2f", {2.0}, u"+2.00"},
    {u"% .2f", {2.0}, u" 2.00"},
    {u"%08.2f", {-3.5}, u"-0003.50"},
    {u"%#.0f", {3.0}, u"3."},
    {u"%f", {kInf}, u"inf"},
    {u"%5.1f", {-kInf}, u" -inf"},
    {u"%E", {kInf}, u"INF"},
    {u"%f", {1.5f}, u"1.500000"},
    // Integers.
    {u"%05d", {42}, u"00042"},
    {u"%05d", {-42}, u"-0042"},
    {u"%-5d|", {42}, u"42   |"},
    {u"%+d", {5}, u"+5"},
    {u"% d", {5}, u" 5"},
    {u"%.3d", {7}, u"007"},
    {u"%.0d", {0}, u""},
    {u"%5.3d", {-7}, u" -007"},
    {u"%i", {-3}, u"-3"},
    {u"%ld", {7L}, u"7"},
    {u"%lld", {-9000000000000000LL}, u"-9000000000000000"},
    {u"%d", {LLONG_MIN}, u"-9223372036854775808"},
    {u"%d", {4000000000u}, u"4000000000"},
    {u"%u", {18446744073709551615ull}, u"18446744073709551615"},
    {u"%hd", {short{-12}}, u"-12"},
    // A signed argument under an unsigned conversion: two's complement of the
    // conversion's width.
    {u"%04hX", {-1}, u"FFFF"},
    {u"%04hX", {0x1234}, u"1234"},
    {u"%hhx", {-1}, u"ff"},
    {u"%x", {-1}, u"ffffffff"},
    {u"%lx", {-1L}, u"ffffffff"},
    {u"%llx", {-1LL}, u"ffffffffffffffff"},
    {u"%u", {-1}, u"4294967295"},
    {u"%X", {255}, u"FF"},
    {u"%#x", {255}, u"0xff"},
    {u"%#X", {255}, u"0XFF"},
    {u"%#x", {0}, u"0"},
    {u"%#010x", {255}, u"0x000000ff"},
    {u"%08X", {0xBEEFu}, u"0000BEEF"},
    // Characters and strings.
    {u"%c", {65}, u"A"},
    {u"%c", {0x20AC}, u"\u20AC"},
    {u"%c", {0x1F600}, u"\U0001F600"},
    {u"%3c|", {'x'}, u"  x|"},
    {u"%s", {u"wide"}, u"wide"},
    {u"%s", {"narrow"}, u"narrow"},
    {u"%ls and %hs", {u"wide", "narrow"}, u"wide and narrow"},
    {u"%s", {"Gr\xC3\xBC\xC3\x9F"}, u"Gr\u00fc\u00df"},
    {u"%s", {u"\u65e5\u672c"}, u"\u65e5\u672c"},
    {u"%6s|", {u"ab"}, u"    ab|"},
    {u"%-6s|", {u"ab"}, u"ab    |"},
    {u"%.2s", {u"abcdef"}, u"ab"},
    {u"%.1s|", {u"\U0001F600"}, u"|"},  // never half a surrogate pair
    {u"%s", {kOwned}, u"owned"},
    {u"%s", {static_cast<const char16_t*>(nullptr)}, u""},
    // Literal text and %%.
    {u"100%%", {}, u"100%"},
    {u"%d%% of %s", {50, u"x"}, u"50% of x"},
    {u"\\StringFileInfo\\%04hX%04hX\\%s",
     {0x0409, 0x04B0, u"CompanyName"},
     u"\\StringFileInfo\\040904B0\\CompanyName"},
    {u"", {}, u""},
};

std::u16string Wide(const FormatCase& c) {
  std::u16string out;
  // Checks success for every table row; the expected text alone would not catch a failure that
  // happened to leave matching partial output.
  EXPECT_TRUE(kd::FormatWideTo(out, c.format, c.args));
  return out;
}

// Each row goes through both formatters, with the format and the expected text converted for the
// 8-bit one.
TEST(Format, TableOfConversions) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(kd::WideToAnsi(c.format));
    EXPECT_EQ(Wide(c), c.expected);
    // The 8-bit formatter gives the same text in UTF-8.
    std::string narrow;
    EXPECT_TRUE(kd::FormatNarrowTo(narrow, kd::WideToAnsi(c.format), c.args));
    EXPECT_EQ(narrow, kd::WideToAnsi(c.expected));
  }
}

TEST(Format, NarrowFormatTakesWideText) {
  EXPECT_EQ(kd::FormatNarrow("%s|%s", u"\u00e9", "\xC3\xA9"), "\xC3\xA9|\xC3\xA9");
  EXPECT_EQ(kd::FormatNarrow("%c", 0xE9), "\xC3\xA9");    // 8-bit text is UTF-8
  EXPECT_EQ(kd::FormatNarrow("%.1s|", "\xC3\xA9"), "|");  // never half a character
}

TEST(Format, VariadicHelpers) {
  EXPECT_EQ(kd::FormatWide(u"%s=%d (%.15g)", u"x", 3, 0.25), u"x=3 (0.25)");
  EXPECT_EQ(kd::FormatNarrow("%s=%u", "y", 7u), "y=7");
}

TEST(Format, AppendsToWhatTheOutputHolds) {
  std::u16string out = u"prefix ";
  const FormatArg args[] = {1};
  EXPECT_TRUE(kd::FormatWideTo(out, u"%d", args));
  EXPECT_EQ(out, u"prefix 1");
}

// On failure the output keeps what was formatted before the bad conversion. For example, "x%d%d"
// with one argument leaves "x1".
TEST(Format, FailsOnWrongKindCountOrMalformedFormat) {
  const struct {
    std::u16string_view format;
    std::vector<FormatArg> args;
    std::u16string_view partial;  // what is formatted before the failure
  } cases[] = {
      {u"a%db", {1.5}, u"a"},  // real for an integer conversion
      {u"a%fb", {1}, u"a"},    // integer for a real conversion
      {u"%e", {1u}, u""},        {u"%g", {u"text"}, u""}, {u"%x", {"text"}, u""},
      {u"%s", {5}, u""},         {u"%c", {1.0}, u""},     {u"%c", {u"c"}, u""},
      {u"%c", {-1}, u""},        {u"x%d%d", {1}, u"x1"},  // too few arguments
      {u"%d", {1, 2}, u"1"},                              // too many
      {u"%d", {}, u""},          {u"ab%", {}, u"ab"},     // '%' at the end
      {u"%q", {1}, u""},                                  // unknown conversion
      {u"%5", {1}, u""},         {u"%lz", {1}, u""},      {u"%p", {1}, u""},
      {u"%n", {1}, u""},         {u"%99999d", {1}, u""},  // width beyond any sane field
      {u"%.99999f", {1.0}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.format));
    std::u16string out;
    // The 8-bit formatter must fail on the same cases; its partial output is not compared.
    EXPECT_FALSE(kd::FormatWideTo(out, c.format, c.args));
    EXPECT_EQ(out, c.partial);
    std::string narrow;
    EXPECT_FALSE(kd::FormatNarrowTo(narrow, kd::WideToAnsi(c.format), c.args));
  }
}

// Skips the leading '%' (the search starts at 1) and the flag characters, and reports a width if a
// digit follows. "%012g" gives true via '1', while "%.3e" and "%e" give false.
bool HasWidth(std::string_view format) {
  const std::size_t flags = format.find_first_not_of("-+ 0#", 1);
  return flags != std::string_view::npos && std::isdigit(static_cast<unsigned char>(format[flags]));
}

// The C library's printf, with its exponent widened to three digits, is the
// oracle for every plain C conversion. Where a field width would have to
// absorb the widening there is no oracle (nullopt); WidthCountsTheWideExponent
// covers that.
std::optional<std::string> CReference(const std::string& format, auto value) {
  // 512 bytes covers the longest reference used: %.30f of the largest double is 309 integer
  // digits, the point and 30 decimals.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format.c_str(), value);
  std::string text = buffer;
  // An exponent counts only when 'e' or 'E' is followed by a sign. This keeps hex output such as
  // "7abcdef0" and text such as "inf" from being read as an exponent.
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string::npos || e + 1 >= text.size() || (text[e + 1] != '+' && text[e + 1] != '-'))
    return text;
  std::size_t digits = 0;
  while (e + 2 + digits < text.size() &&
         std::isdigit(static_cast<unsigned char>(text[e + 2 + digits])))
    ++digits;
  if (digits >= 3) return text;
  // With a width, C's padding was computed for a two-digit exponent, so widening would give the
  // wrong field and there is no oracle.
  if (HasWidth(format)) return std::nullopt;
  // Pads the exponent to three digits: "1.000000e+00" has two digits, so one '0' is inserted after
  // the sign, giving "e+000".
  text.insert(e + 2, 3 - digits, '0');
  return text;
}

// Integer output never holds a sign after an 'e', so CReference always returns text here and
// dereferencing it is fine.
TEST(Format, IntegersAgreeWithTheCLibrary) {
  const char* formats[] = {"%d", "%5d",  "%-5d|", "%05d", "%+d", "% d", "%.3d",   "%8.3d",
                           "%x", "%08X", "%#x",   "%#8x", "%u",  "%i",  "%-+6d|", "%.0d"};
  const int values[] = {0, 1, -1, 42, -42, 65535, INT_MAX, INT_MIN, 0x7ABCDEF0};
  for (const char* format : formats) {
    for (const int value : values) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(value));
      EXPECT_EQ(kd::FormatNarrow(format, value), *CReference(format, value));
    }
  }
}

TEST(Format, RealsAgreeWithTheCLibrary) {
  const char* formats[] = {"%f",   "%.0f",  "%.3f",  "%10.4f", "%-12.2f|", "%+f",   "%#.0f",
                           "%e",   "%.0e",  "%.3E",  "%15.2e", "%-15e|",   "%+e",   "%#.0e",
                           "%g",   "%.3g",  "%10g",  "%#g",    "%.15g",    "%G",    "%.1g",
                           "%.0g", "%#.3g", "%.17g", "%012g",  "% .4G",    "%.30f", "%.20e"};
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1.5,
                                2.5,
                                123.456,
                                -98765.4321,
                                0.001234,
                                1e15,
                                3.0e-4,
                                9.9999995,
                                999999.5,
                                0.0001,
                                0.00001,
                                123456.0,
                                1e100,
                                -1e-100,
                                5e-324,
                                1.7976931348623157e308,
                                0.1,
                                1.0 / 3.0,
                                2.0 / 3.0,
                                1e21,
                                9.5};
  // A fixed seed makes the 200 random values, mantissas in [-10, 10) times a power of ten from -30
  // to 30, the same on every run.
  std::mt19937_64 random(20240601);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  for (int i = 0; i < 200; ++i)
    values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  for (const char* format : formats) {
    for (const double value : values) {
      // The trace prints the value with %.17g, enough digits to show the exact double.
      SCOPED_TRACE(std::string(format) + " " + *CReference("%.17g", value));
      if (std::string_view(format) == "%#g" && value == 999999.5) continue;  // see kCases
      // Cases where a width would have to absorb the widened exponent have no reference and are
      // skipped here.
      if (const auto expected = CReference(format, value)) {
        EXPECT_EQ(kd::FormatNarrow(format, value), *expected);
      }
    }
  }
}

TEST(Format, WidthCountsTheWideExponent) {
  // Padding is computed on the three-digit form, not the C library's two.
  EXPECT_EQ(kd::FormatWide(u"%14e|", 1.0), u" 1.000000e+000|");
  EXPECT_EQ(kd::FormatWide(u"%-14e|", 1.0), u"1.000000e+000 |");
  EXPECT_EQ(kd::FormatWide(u"%015e", -1.0), u"-01.000000e+000");
  EXPECT_EQ(kd::FormatWide(u"%9g|", 1e-6), u"   1e-006|");
}

}  // namespace
