// The write engine and its items: plain C conversions against snprintf, the
// Windows dialect and the system's own modifiers against their stated
// results, and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "fmtio/write_items.h"
#include "platform/bstr.h"
#include "support/format_fixture.h"

namespace {

using fmtio_test::TableEnums;

// Adds a snprintf reference to the fixture's Written and Printf helpers, so the engine's output
// for plain C conversions can be compared with the C library's byte for byte.
class FormatWrite : public fmtio_test::FormatFixture {
 protected:
  // Formats one value with std::snprintf and sizes the string by the count it returns rather than
  // by the terminator, so a NUL the conversion writes is kept; every call here stays well inside
  // the 512-byte array.
  template <class T>
  std::string CLibrary(const char* format, T value) {
    char text[512];
    const int length = std::snprintf(text, sizeof text, format, value);
    return std::string(text, static_cast<std::size_t>(length));
  }
};

TEST_F(FormatWrite, PlainIntegerConversionsWriteWhatTheCLibraryWrites) {
  // Each format is crossed with each value, so corners such as "%.0d" with 0 (which C writes as
  // nothing) or "%0+8d" with INT_MIN get checked against the C library.
  const char* const formats[] = {"%d",   "%i", "%5d",  "%-5d", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%-+6d",  "%0+8d",
                                 "%.0d", "%x", "%08x", "%o",   "%u",   "%hd", "%hu", "%hx",  "% 07d", "%-08.5x"};
  const int values[] = {0, 1, -1, 42, 255, 65535, 123456, INT_MAX, INT_MIN};
  for (const char* format : formats) {
    for (const int value : values) {
      SCOPED_TRACE(testing::Message() << format << " " << value);
      // The reference gets the value already cast to short for h conversions, so its result does
      // not rest on how snprintf treats an out-of-range int under h; for example 65535 reaches it
      // as -1, and the engine must narrow the raw int to the same text.
      const int cValue =
          std::string_view(format).find('h') != std::string_view::npos ? static_cast<short>(value) : value;
      EXPECT_EQ(Written(format, value), CLibrary(format, cValue));
    }
  }
}

TEST_F(FormatWrite, PlainRealConversionsWriteWhatTheCLibraryWrites) {
  const char* const formats[] = {"%f",      "%.0f", "%.3f",     "%10.4f", "%-10.2f", "%+f", "% f",
                                 "%010.3f", "%e",   "%E",       "%.2e",   "%g",      "%G",  "%.10g",
                                 "%12.5g",  "%.0g", "%-+12.3E", "%lf",    "%.17g"};
  // The values cover signed zero, halfway cases such as 2.5 and 999999.5 that test rounding and
  // the switch between %g styles, fractions with no exact binary form, very large and very small
  // magnitudes, both infinities and NaN.
  const double values[] = {0.0,
                           -0.0,
                           1.5,
                           -2.25,
                           0.1,
                           1e-5,
                           123456789.0,
                           1e21,
                           1e-300,
                           1e300,
                           2.5,
                           0.125,
                           999999.5,
                           1.0 / 3,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::nan("")};
  for (const char* format : formats) {
    for (const double value : values) {
      SCOPED_TRACE(testing::Message() << format << " " << value);
      EXPECT_EQ(Written(format, value), CLibrary(format, value));
    }
  }
  // Output is sized to the value.
  EXPECT_EQ(Written("%f", 1e308).size(), 316u);
  // "L" is no long double here: the argument is a double.
  EXPECT_EQ(Written("%Lg", 1.5), "1.5");
}

TEST_F(FormatWrite, CharactersAndStringsWriteWhatTheCLibraryWrites) {
  for (const char* format : {"%c", "%5c", "%-3c"}) EXPECT_EQ(Written(format, 'A'), CLibrary(format, 'A'));
  for (const char* format : {"%s", "%10s", "%-10s", "%.2s", "%8.3s", "%.0s"}) {
    EXPECT_EQ(Written(format, "volts"), CLibrary(format, "volts"));
  }
  // The low byte of the int, a NUL included.
  EXPECT_EQ(Written("%c", 0x141), "A");
  // The expected string is built with an explicit length of 3, because a literal alone would stop
  // at the embedded NUL.
  EXPECT_EQ(Written("[%c]", 0), std::string("[\0]", 3));
}

TEST_F(FormatWrite, SizesAndStarsTakeTheirArgumentsTheDriversWay) {
  const struct {
    const char* format;
    int value;
    std::string expected;
  } intCases[] = {
      {"%bd", 300, "44"},   {"%bd", -1, "255"},  {"%bx", 0x1234, "34"},   {"%hd", 70000, "4464"},
      {"%hd", 65535, "-1"}, {"%hx", -1, "ffff"}, {"%lx", -1, "ffffffff"}, {"%ld", INT_MIN, "-2147483648"},
  };
  for (const auto& c : intCases) EXPECT_EQ(Written(c.format, c.value), c.expected) << c.format;
  EXPECT_EQ(Written("%Id", std::numeric_limits<long long>::max()), "9223372036854775807");
  EXPECT_EQ(Written("%Ix", -1LL), "ffffffffffffffff");
  EXPECT_EQ(Written("%Id", -5), "-5");  // an int widened

  // A star takes the width from the next argument before the value; a negative width
  // left-justifies as in C, so -5 gives "42   ", and a negative star precision falls back to the
  // default of six decimals.
  EXPECT_EQ(Written("%*d", 5, 42), "   42");
  EXPECT_EQ(Written("%-*d", 5, 42), "42   ");
  EXPECT_EQ(Written("%*d", -5, 42), "42   ");
  EXPECT_EQ(Written("%0*d", 5, 42), "00042");
  EXPECT_EQ(Written("%*.*f", 10, 3, 3.14159), "     3.142");
  EXPECT_EQ(Written("%.*f", -1, 2.5), "2.500000");
  // Any negative precision is none, as in C.
  const int lowest = std::numeric_limits<int>::min();
  // INT_MIN is the one precision whose negation overflows an int; each conversion kind, including
  // the @H form and the ",2" form over a LONG array, must still read it as no precision.
  EXPECT_EQ(Written("%.*d", lowest, 42), "42");
  EXPECT_EQ(Written("%5.*d", lowest, 0), "    0");
  EXPECT_EQ(Written("%.*s", lowest, "abc"), "abc");
  EXPECT_EQ(Written("%.*e", lowest, 2.5), "2.500000e+00");
  EXPECT_EQ(Written("%@H.*d", lowest, 255), "#HFF");
  LONG pair[2] = {1, 2};
  EXPECT_EQ(Written("%.*,2d", lowest, pair), "1,2");
  // Blanks and tabs inside a conversion are the Windows dialect's.
  EXPECT_EQ(Written("%\t5 .2 f", 1.0), " 1.00");
}

// After "@", H, Q and B select hex, octal and binary with a "#H", "#Q" or "#B" prefix, and 1, 2
// and 3 select integer, fixed and exponent forms; the width counts the prefix, precision counts
// digits only, and a negative integer is shown as its 32-bit two's complement even under h.
TEST_F(FormatWrite, NumericFormsPutTheirPrefixInPlaceOfFill) {
  const struct {
    const char* format;
    int value;
    std::string expected;
  } cases[] = {
      {"%@Hd", 255, "#HFF"},
      {"%@Qd", 8, "#Q10"},
      {"%@1d", -3, "-3"},
      {"%@Hd", -1, "#HFFFFFFFF"},
      {"%@H8d", 255, "    #HFF"},
      {"%-@H8d", 255, "#HFF    "},
      {"%0@H8d", 255, "#H0000FF"},
      {"%@H.4d", 255, "#H00FF"},
      {"%@Bd", 5, "#B101"},
      {"%@B.8d", 5, "#B00000101"},
      {"%0@B8d", 5, "#B000101"},
      {"%@B12d", 5, "       #B101"},
      {"%-@B8d", 5, "#B101   "},
      {"%@2d", 5, "5.000000"},
      {"%@3d", 5, "5.000000E+00"},
      {"%@Hhd", -1, "#HFFFFFFFF"},
      {"%@Bd", -1, "#B" + std::string(32, '1')},
      // The digit of 0 stays; only fill makes room for the prefix.
      {"%@Hd", 0, "#H0"},
      {"%@Qd", 0, "#Q0"},
      {"%@Bd", 0, "#B0"},
      // A precision of 0 still shows the digit behind the prefix.
      {"%@H.0d", 0, "#H0"},
      {"%@Q.0d", 0, "#Q0"},
      {"%@H5.0d", 0, "  #H0"},
      {"%-@H5.0d", 0, "#H0  "},
      {"%@H.0d", 10, "#HA"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.format, c.value), c.expected) << c.format;

  EXPECT_EQ(Written("%@HId", -1LL), "#HFFFFFFFFFFFFFFFF");
  EXPECT_EQ(Written("%@BId", -1LL), "#B" + std::string(64, '1'));
  EXPECT_EQ(Written("%@2f", 2.5), "2.500000");
  // A real under @1 is rounded with halves going toward positive infinity: 2.5 gives 3, -2.5 gives
  // -2, and -2.7 gives -3.
  EXPECT_EQ(Written("%@1f", 2.5), "3");
  EXPECT_EQ(Written("%@1f", -2.7), "-3");
  EXPECT_EQ(Written("%@1f", -2.5), "-2");
  EXPECT_EQ(Written("%@Hf", 255.4), "#HFF");
  // Precision .2 under @3 gives two decimals in an upper-case exponent form: 1234.5 is written
  // 1.23E+03.
  EXPECT_EQ(Written("%@3.2lf", 1234.5), "1.23E+03");
  // Reals beyond an int stop at its bounds.
  EXPECT_EQ(Written("%@1f", 1e12), "2147483647");
  EXPECT_EQ(Written("%@1f", -1e12), "-2147483648");
}

// q quotes with apostrophes and Q with double quotes, and only the chosen mark is doubled inside;
// the width counts the quotes, and a precision cuts the quoted result, so "%.2qs" keeps just the
// opening mark and 'a'.
TEST_F(FormatWrite, StringsAreQuotedWithTheirMarksDoubled) {
  EXPECT_EQ(Written("%qs", "abc"), "'abc'");
  EXPECT_EQ(Written("%Qs", "abc"), "\"abc\"");
  EXPECT_EQ(Written("%6qs", "abc"), " 'abc'");
  EXPECT_EQ(Written("%.2qs", "abc"), "'a");
  EXPECT_EQ(Written("%qs", "it's"), "'it''s'");
  EXPECT_EQ(Written("%Qs", "say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(Written("%Qs", "it's"), "\"it's\"");

  BStr bstr(u"Gr\u00fc\u00dfe");
  // $B takes a BSTR and writes it as UTF-8; the literal is split so that the 'e' is not read as a
  // further hex digit of the \x9F escape.
  EXPECT_EQ(Written("%$Bs", bstr.Get()),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  const std::u16string wide = u"\u03a9 ohm";
  // $C takes a pointer to a UTF-16 string; the width counts bytes: the quoted text is 8 bytes (2
  // for the omega), so two blanks pad it to 10.
  EXPECT_EQ(Written("%-10$CQs|", &wide), "\"\xCE\xA9 ohm\"  |");
}

TEST_F(FormatWrite, EnumNamesComeFromTheFormatter) {
  // A {Name} conversion asks the formatter for the name of the value; blanks inside the braces are
  // skipped, and flags, width and q then apply to the name.
  EXPECT_EQ(Written("%{Mode}s", 1), "NORM");
  EXPECT_EQ(Written("%{ Mode }-8qs|", 0), "'AUTO'  |");
  EXPECT_EQ(Written("%{VARIANT_BOOL}s", 0xFFFF), "ON");
  // Only the exact spelling takes the low 16 bits.
  formatter.formatted.clear();
  EXPECT_EQ(Printf("%{variant_bool}s", 0xFFFF), TableEnums::kUnknownValue);
  EXPECT_EQ(formatter.formatted, std::vector<LONG>{0xFFFF});
  EXPECT_EQ(Sent(), "");

  const auto args = kd::MakeIoArgs(1);
  kd::IoArgCursor cursor(args);
  // Without a formatter an enum conversion cannot be written and the call is refused.
  EXPECT_EQ(kd::PrintfCore(&buffer, nullptr, "%{Mode}s", &cursor), E_INVALIDARG);
}

TEST_F(FormatWrite, LiteralsGoAsTheyStandAndALineFeedEndsTheMessage) {
  EXPECT_EQ(Written("50%%"), "50%");
  // Each line feed closes a message with END, so one call with two lines makes two device writes.
  EXPECT_EQ(Printf("*CLS\n:VOLT %d\n", 5), S_OK);
  ASSERT_EQ(session.writes.size(), 2u);
  EXPECT_EQ(session.writes[0].bytes, "*CLS\n");
  EXPECT_TRUE(session.writes[0].sendEnd);
  EXPECT_EQ(session.writes[1].bytes, ":VOLT 5\n");
}

TEST_F(FormatWrite, AFormatTheGrammarRefusesWritesNothingAndTakesNothing) {
  // The grammar is checked before anything goes out: even "%d %q", whose first item is valid,
  // sends nothing, and a lone '%' at the end is refused.
  for (const char* format : {"%d %q", "Volt%z", "abc%", "%d%"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(Printf(format, 1, 2), E_UNEXPECTED);
    EXPECT_EQ(Sent(), "");
  }
  EXPECT_EQ(Printf(""), S_OK);
  EXPECT_EQ(Sent(), "");
  const auto args = kd::MakeIoArgs(1);
  kd::IoArgCursor cursor(args);
  // A null buffer or a null format is refused before the cursor moves, so it stays at the first
  // argument.
  EXPECT_EQ(kd::PrintfCore(nullptr, &formatter, "%d", &cursor), E_INVALIDARG);
  EXPECT_EQ(kd::PrintfCore(&buffer, &formatter, nullptr, &cursor), E_INVALIDARG);
  EXPECT_EQ(cursor.Position(), 0u);
}

TEST_F(FormatWrite, AnArgumentOfAnotherKindOrNoneIsRefused) {
  const std::u16string wide = u"w";
  const struct {
    const char* format;
    kd::IoArg arg;
  } cases[] = {
      {"%d", 1.5},       {"%f", 1},          {"%d", "text"},   {"%s", 5},    {"%s", nullptr}, {"%$Bs", nullptr},
      {"%$Cs", nullptr}, {"%$Bs", "narrow"}, {"%$Cs", BSTR{}}, {"%Id", 2.0}, {"%*d", 2.0},    {"%c", &wide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const kd::IoArg args[] = {c.arg};
    kd::IoArgCursor cursor(args);
    EXPECT_EQ(kd::PrintfCore(&buffer, &formatter, c.format, &cursor), E_INVALIDARG);
    EXPECT_EQ(Sent(), "");
  }
  // A missing argument, unlike a grammar fault, is only found at its item, so what came before it
  // has already been sent.
  EXPECT_EQ(Printf("%d,%d", 1), E_INVALIDARG);
  EXPECT_EQ(Sent(), "1,");
  // A width that cannot fit in an int is refused rather than wrapped.
  EXPECT_EQ(Printf("%99999999999d", 1), E_INVALIDARG);
}

TEST_F(FormatWrite, AWarningLetsTheRunGoOnAndAnErrorEndsIt) {
  // The run's result is the last item's.
  EXPECT_EQ(Printf("%{Mode}s,%d", 7, 5), S_OK);
  EXPECT_EQ(Sent(), "WARN,5");
  EXPECT_EQ(Printf("%d,%{Mode}s", 5, 7), TableEnums::kWarning);
  EXPECT_EQ(Sent(), "5,WARN");
  EXPECT_EQ(Printf("%d,%{Mode}s,%d", 1, 99, 2), TableEnums::kUnknownValue);
  EXPECT_EQ(Sent(), "1,");
}

TEST_F(FormatWrite, AFailingDeviceEndsTheItem) {
  // With failWritesAfter at 0, the first device write, the message ended by the line feed, fails,
  // and that failure is what Printf returns.
  session.failWritesAfter = 0;
  EXPECT_EQ(Printf("abc\n%d", 1), fmtio_test::ScriptedSession::kDeviceFailure);
  session.failWritesAfter = -1;
}

}  // namespace
