// The read engine and its items over the scripted device: what each item
// stores, what it leaves for the next one, END against the more-data status,
// responses that fill whole device reads, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "fmtio/read_items.h"
#include "platform/bstr.h"
#include "support/format_fixture.h"

namespace {

using fmtio_test::TableEnums;
using kd::S_IO_MORE_DATA;

template <class T>
struct Outcome {
  HRESULT status;
  T value;
  // What the next item would find, when the response goes on.
  std::string rest;
};

class FormatRead : public fmtio_test::FormatFixture {
 protected:
  // One item with one target over a response that ends with END.
  template <class T>
  Outcome<T> ReadOne(const char* format, std::string_view response, T initial = T{}) {
    Serve(response);
    Outcome<T> outcome{E_FAIL, initial, {}};
    outcome.status = Scanf(format, &outcome.value);
    if (outcome.status == S_IO_MORE_DATA) outcome.rest = Rest();
    return outcome;
  }
};

TEST_F(FormatRead, IntegersInEveryRadixForm) {
  const struct {
    const char* format;
    const char* response;
    HRESULT status;
    LONG value;
    const char* rest;
  } cases[] = {
      {"%d", "  -42,7", S_IO_MORE_DATA, -42, ",7"},
      {"%d", "+7", S_OK, 7, ""},
      {"%x", "0x1F", S_OK, 31, ""},
      {"%x", "ff;", S_IO_MORE_DATA, 255, ";"},
      {"%x", "0X1F", S_IO_MORE_DATA, 0, "X1F"},
      {"%o", "17", S_OK, 15, ""},
      {"%3x", "0x1F", S_IO_MORE_DATA, 1, "F"},
      {"%2d", "12345", S_IO_MORE_DATA, 12, "345"},
      {"%i", "0x10", S_IO_MORE_DATA, 0, "x10"},
      {"%d", "2147483647", S_OK, 2147483647, ""},
      {"%d", "-2147483648", S_OK, std::numeric_limits<LONG>::min(), ""},
      {"%@Hd", " #HFF", S_OK, 255, ""},
      {"%@Qd", "#Q17,", S_IO_MORE_DATA, 15, ","},
      {"%@Bd", "#B101", S_OK, 5, ""},
      {"%@1d", "-12", S_OK, -12, ""},
      {"%@2d", "1.5E3", S_OK, 1500, ""},
      {"%@3d", "-2.7e0x", S_IO_MORE_DATA, -2, "x"},
      // Refused: the value keeps its old contents.
      {"%1d", "-5", E_UNEXPECTED, 99, ""},
      {"%d", "-x", E_UNEXPECTED, 99, ""},
      {"%d", "abc", E_UNEXPECTED, 99, ""},
      {"%d", "   ", E_UNEXPECTED, 99, ""},
      {"%d", "2147483648", E_UNEXPECTED, 99, ""},
      {"%x", "0xg", E_UNEXPECTED, 99, ""},
      {"%@Hd", "#hFF", E_UNEXPECTED, 99, ""},
      {"%@Hd", "FF", E_UNEXPECTED, 99, ""},
      {"%@Hd", "#H", E_UNEXPECTED, 99, ""},
      {"%@2d", "3e10", E_UNEXPECTED, 99, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " on " << c.response);
    const Outcome<LONG> outcome = ReadOne<LONG>(c.format, c.response, 99);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.value, c.value);
    EXPECT_EQ(outcome.rest, c.rest);
  }
}

TEST_F(FormatRead, IntegerSizesChooseTheTargetAndItsRange) {
  EXPECT_EQ(ReadOne<BYTE>("%bd", "255").value, 255);
  EXPECT_EQ(ReadOne<BYTE>("%bd", "300").status, E_UNEXPECTED);
  EXPECT_EQ(ReadOne<SHORT>("%hd", "-32768").value, -32768);
  EXPECT_EQ(ReadOne<SHORT>("%hd", "32768").status, E_UNEXPECTED);
  EXPECT_EQ(ReadOne<LONGLONG>("%Id", "-9223372036854775808").value, std::numeric_limits<LONGLONG>::min());
  // A target of another width is refused, the input already read.
  EXPECT_EQ(ReadOne<LONG>("%hd", "5,").status, E_INVALIDARG);
  EXPECT_EQ(ReadOne<SHORT>("%d", "5").status, E_INVALIDARG);
}

TEST_F(FormatRead, RealsInTheDecimalForms) {
  const Outcome<double> scientific = ReadOne<double>("%lf", "1.5E+3;");
  EXPECT_EQ(scientific.status, S_IO_MORE_DATA);
  EXPECT_EQ(scientific.value, 1500.0);
  EXPECT_EQ(scientific.rest, ";");
  const Outcome<float> single = ReadOne<float>("%f", "-.5");
  EXPECT_EQ(single.status, S_OK);
  EXPECT_EQ(single.value, -0.5f);
  EXPECT_EQ(ReadOne<double>("%le", " \t+7.").value, 7.0);
  EXPECT_EQ(ReadOne<double>("%3lf", "1.2345").value, 1.2);
  EXPECT_EQ(ReadOne<double>("%@Hlf", "#HFF").value, 255.0);
  EXPECT_EQ(ReadOne<double>("%@3lf", "-1E-2").value, -0.01);
  EXPECT_EQ(ReadOne<double>("%lf", "1e999").status, E_UNEXPECTED);
  EXPECT_EQ(ReadOne<float>("%f", "1e39").status, E_UNEXPECTED);
  EXPECT_EQ(ReadOne<double>("%lf", ".").status, E_UNEXPECTED);
  EXPECT_EQ(ReadOne<double>("%lf", "-,").status, E_UNEXPECTED);
}

TEST_F(FormatRead, SuppressedItemsTakeNoTargetAndHashesTakeTheirInts) {
  session.Respond("1,2");
  LONG first = 0;
  LONG second = 0;
  EXPECT_EQ(Scanf("%*d,%d", &first, &second), S_OK);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);

  LONG width = 2;
  LONG value = 0;
  session.Respond("12345");
  EXPECT_EQ(Scanf("%#d", &width, &value), S_IO_MORE_DATA);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(width, 2);  // a number's width is not written back
  EXPECT_EQ(Rest(), "345");

  session.Respond("abcdef");
  char bytes[8] = "-------";
  LONG count = 3;
  EXPECT_EQ(Scanf("%#c", &count, bytes), S_IO_MORE_DATA);
  EXPECT_EQ(std::string(bytes), "abc----");
  EXPECT_EQ(count, 3);
  count = 10;
  EXPECT_EQ(Scanf("%*#c", &count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Scanf("%#d", nullptr, &value), E_INVALIDARG);
}

TEST_F(FormatRead, AnItemThatTookTheResponsesEndEndsTheScan) {
  session.Respond("5");
  session.Respond("next");
  LONG first = 0;
  LONG second = 77;
  EXPECT_EQ(Scanf("%d,%d", &first, &second), S_OK);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 77);
  // Nothing was read from the next response.
  EXPECT_EQ(session.PendingResponses(), 1u);
}

TEST_F(FormatRead, AnItemReturnsWhatItConsumedSaysNotWhatItGaveBack) {
  // The "x" came with END but went back: the number did not take the end.
  session.Respond("12x");
  LONG value = 0;
  char c = 0;
  EXPECT_EQ(Scanf("%d", &value), S_IO_MORE_DATA);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(Scanf("%c", &c), S_OK);
  EXPECT_EQ(c, 'x');

  // A literal whose trailing blank finds no blank gives the character back.
  session.Respond("7;");
  EXPECT_EQ(Scanf("%d ", &value), S_IO_MORE_DATA);
  EXPECT_EQ(Rest(), ";");
}

// Visible lengths that are multiples of the read buffer: the terminator
// comes alone in the last device read, after the last character came with
// the more-data status.
TEST_F(FormatRead, ResponsesThatFillWholeDeviceReadsEndCleanly) {
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 4), S_OK);
  struct Case {
    const char* format;
    const char* response;
    std::string stored;
    HRESULT status;
  };
  const Case cases[] = {
      {"%d", "1234\n", "1234", S_OK},
      {"%d", "12345678\n", "12345678", S_OK},
      {"%lf", "1.25\n", "1.25", S_OK},
      {"%@Hd", "#HFF\n", "255", S_OK},
      {"%10s", "abcd\n", "abcd", S_OK},
      {"%10T", "abcd\n", "abcd", S_OK},
      {"%10t", "abcdefgh\n", "abcdefgh", S_OK},
      {"%10[a-z]", "abcd\n", "abcd", S_OK},
      {"%{Mode}s", "NORM\n", "1", S_OK},
      // The last item took a character that came without END: nothing is
      // read after the last item, so the scan says more data where one
      // whole read says S_OK (success either way), and the terminator that
      // follows goes with the next read of the response.
      {"%d;", "123;\n", "123", kd::S_IO_MORE_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    session.Respond(c.response);
    session.Respond("untouched\n");
    char text[16] = {};
    LONG integer = 0;
    double real = 0;
    HRESULT status = E_FAIL;
    const std::string_view format(c.format);
    if (format.starts_with("%d") || format == "%@Hd" || format == "%{Mode}s") {
      status = Scanf(c.format, &integer);
      EXPECT_EQ(std::to_string(integer), c.stored);
    } else if (format == "%lf") {
      status = Scanf(c.format, &real);
      EXPECT_EQ(real, 1.25);
    } else {
      status = Scanf(c.format, text);
      EXPECT_EQ(std::string(text), c.stored);
    }
    EXPECT_EQ(status, c.status);
    // Nothing of the next response was read.
    ASSERT_EQ(buffer.FlushRead(), S_OK);
    EXPECT_EQ(Scanf("%10t", text), S_OK);
    EXPECT_EQ(std::string(text), "untouched");
  }
}

TEST_F(FormatRead, LiteralsMatchTheirTextAndAnyRunOfBlanks) {
  LONG a = 0;
  LONG b = 0;
  for (const char* response : {"1 = 2", "1=2", "1   =2", "1\t= \t2"}) {
    SCOPED_TRACE(response);
    session.Respond(response);
    EXPECT_EQ(Scanf("%d =%d", &a, &b), S_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
  }
  session.Respond("V = 3");
  EXPECT_EQ(Scanf("V=%d", &a), E_UNEXPECTED);
  EXPECT_EQ(buffer.FlushRead(), S_OK);
  session.Respond("50%");
  EXPECT_EQ(Scanf("%d%%", &a), S_OK);
  EXPECT_EQ(a, 50);
  // A literal that meets END partway ends the scan there.
  session.Respond("V");
  EXPECT_EQ(Scanf("VOLT%d", &a), S_OK);
  session.Respond("\n");
  EXPECT_EQ(Scanf("V"), E_UNEXPECTED);
}

TEST_F(FormatRead, WordsLinesAndTheRest) {
  char text[16] = {};
  session.Respond("abc def");
  EXPECT_EQ(Scanf("%10s", text), S_IO_MORE_DATA);
  EXPECT_EQ(std::string(text), "abc");
  EXPECT_EQ(Rest(), " def");

  // Only the blank ends a word.
  session.Respond("  a\tb\nc d");
  EXPECT_EQ(Scanf("%10s", text), S_IO_MORE_DATA);
  EXPECT_EQ(std::string(text), "a\tb\nc");
  EXPECT_EQ(buffer.FlushRead(), S_OK);

  // The width counts the NUL; the rest of an over-long word is consumed
  // up to the next blank, and the white space after it too.
  LONG width = 6;
  session.Respond("abcdefgh   ijk");
  EXPECT_EQ(Scanf("%#s", &width, text), S_IO_MORE_DATA);
  EXPECT_EQ(std::string(text), "abcde");
  EXPECT_EQ(width, 5);
  EXPECT_EQ(Rest(), "ijk");

  session.Respond("one\ntwo");
  EXPECT_EQ(Scanf("%10T", text), S_IO_MORE_DATA);
  EXPECT_EQ(std::string(text), "one\n");
  EXPECT_EQ(Scanf("%10t", text), S_OK);
  EXPECT_EQ(std::string(text), "two");

  // An over-long rest is consumed up to END.
  session.Respond("abcdefgh");
  session.Respond("next");
  EXPECT_EQ(Scanf("%4t", text), S_OK);
  EXPECT_EQ(std::string(text), "abc");
  EXPECT_EQ(Scanf("%10t", text), S_OK);
  EXPECT_EQ(std::string(text), "next");

  session.Respond("ab,c");
  EXPECT_EQ(Scanf("%10[^,]", text), S_IO_MORE_DATA);
  EXPECT_EQ(std::string(text), "ab");
  EXPECT_EQ(Rest(), ",c");
  session.Respond("12a");
  EXPECT_EQ(Scanf("%2[0-9]", text), S_IO_MORE_DATA);  // a set's width is its length
  EXPECT_EQ(std::string(text), "12");
  EXPECT_EQ(Rest(), "a");

  char bytes[5] = "----";
  session.Respond("abcd");
  EXPECT_EQ(Scanf("%3c", bytes), S_IO_MORE_DATA);
  EXPECT_EQ(std::string(bytes), "abc-");
  EXPECT_EQ(Rest(), "d");
  // Bytes right after what a number took.
  LONG number = 0;
  session.Respond("12abcd");
  EXPECT_EQ(Scanf("%d%3c", &number, bytes), S_IO_MORE_DATA);
  EXPECT_EQ(number, 12);
  EXPECT_EQ(std::string(bytes), "abc-");
}

TEST_F(FormatRead, WideTargetsReceiveTheTokenAndBstrsAreReplaced) {
  BSTR old = SysAllocString(u"old");
  BSTR target = old;
  session.Respond(
      "Gr\xC3\xBC\xC3\x9F"
      "e rest");
  EXPECT_EQ(Scanf("%$Bs", &target), S_IO_MORE_DATA);
  EXPECT_EQ(std::u16string(target, SysStringLen(target)), u"Gr\u00fc\u00dfe");
  SysFreeString(target);  // the old one was freed by the read (ASan checks)

  std::u16string wide = u"previous";
  EXPECT_EQ(Scanf("%$Ct", &wide), S_OK);
  EXPECT_EQ(wide, u" rest");

  // A "#" counts bytes, for wide targets as for BSTRs; a wide target
  // grows with what came, not to the width the caller allows.
  for (const char* format : {"%#$Bs", "%#$Cs"}) {
    SCOPED_TRACE(format);
    session.Respond(
        "Gr\xC3\xBC\xC3\x9F"
        "e rest");
    LONG count = 1 << 20;
    wide.clear();
    wide.shrink_to_fit();
    BSTR bstr = nullptr;
    if (std::string_view(format) == "%#$Bs") {
      EXPECT_EQ(Scanf(format, &count, &bstr), S_IO_MORE_DATA);
      wide.assign(bstr, SysStringLen(bstr));
      SysFreeString(bstr);
    } else {
      EXPECT_EQ(Scanf(format, &count, &wide), S_IO_MORE_DATA);
      EXPECT_LT(wide.capacity(), 1000u);
    }
    EXPECT_EQ(wide, u"Gr\u00fc\u00dfe");
    EXPECT_EQ(count, 7);
    EXPECT_EQ(buffer.FlushRead(), S_OK);
  }
}

TEST_F(FormatRead, APlainTextTargetNeedsAWidthAndNullTargetsAreRefused) {
  char text[4] = {};
  session.Respond("abc def");
  for (const char* format : {"%s", "%T", "%t", "%[a-z]", "%0s"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(Scanf(format, text), E_INVALIDARG);
  }
  EXPECT_EQ(Scanf("%*s"), S_IO_MORE_DATA);  // nothing to hold: no bound needed
  EXPECT_EQ(Scanf("%3s", nullptr), E_INVALIDARG);
  EXPECT_EQ(Scanf("%$Bs", nullptr), E_INVALIDARG);
  EXPECT_EQ(Scanf("%c", nullptr), E_INVALIDARG);
  LONG value = 0;
  EXPECT_EQ(Scanf("%3s", &value), E_INVALIDARG);
}

TEST_F(FormatRead, EnumNamesGoToTheFormatter) {
  SHORT flag = 0;
  LONG mode = 0;
  for (const char* format : {"%{VARIANT_BOOL}s", "%{variant_bool}s"}) {
    session.Respond("ON");
    flag = 0;
    EXPECT_EQ(Scanf(format, &flag), S_OK);
    EXPECT_EQ(flag, -1);
  }
  session.Respond("ON");
  EXPECT_EQ(Scanf("%{VARIANT_BOOL}s", &mode), E_INVALIDARG);

  session.Respond("NORM,1");
  EXPECT_EQ(Scanf("%{Mode}[A-Z]", &mode), S_IO_MORE_DATA);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(Rest(), ",1");

  // The longest name bounds the read; the rest stays.
  session.Respond("SINGLEX");
  EXPECT_EQ(Scanf("%{Mode}s", &mode), S_IO_MORE_DATA);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(Rest(), "X");

  formatter.parsed.clear();
  session.Respond("\"NORM\"");
  EXPECT_EQ(Scanf("%{Mode}Qs", &mode), S_OK);
  session.Respond("NORM");
  EXPECT_EQ(Scanf("%{Mode}Qs", &mode), TableEnums::kUnknownName);
  session.Respond("'AUTO'");
  EXPECT_EQ(Scanf("%{Mode}qs", &mode), TableEnums::kUnknownName);
  EXPECT_EQ(formatter.parsed, (std::vector<std::u16string>{u"NORM", u"", u"'AUTO'"}));

  session.Respond("AUTO");
  const auto args = kd::MakeIoArgs(&mode);
  kd::IoArgCursor cursor(args);
  EXPECT_EQ(kd::ScanfCore(&buffer, nullptr, "%{Mode}s", &cursor), E_INVALIDARG);
}

TEST_F(FormatRead, AFormatTheGrammarRefusesReadsNothing) {
  LONG value = 0;
  for (const char* format : {"%d%q", "%5.2f", "%"}) {
    EXPECT_EQ(Scanf(format, &value), E_UNEXPECTED);
  }
  EXPECT_EQ(session.deviceReads, 0);
  EXPECT_EQ(Scanf(""), S_OK);
  EXPECT_EQ(session.deviceReads, 0);
}

TEST_F(FormatRead, ADeviceFailureEndsTheScanWithIt) {
  LONG value = 0;
  session.failReadsAfter = 0;
  EXPECT_EQ(Scanf("%d", &value), fmtio_test::ScriptedSession::kDeviceFailure);
  session.failReadsAfter = -1;
}

TEST_F(FormatRead, AQueryRunsItsWriteAndReadFormatsOnOneCursor) {
  LONG channel = 2;
  double level = 0;
  const auto args = kd::MakeIoArgs(channel, &level);
  kd::IoArgCursor cursor(args);
  ASSERT_EQ(kd::PrintfCore(&buffer, &formatter, ":LEV%d?\n", &cursor), S_OK);
  EXPECT_EQ(cursor.Position(), 1u);
  session.Respond("0.25\n");
  EXPECT_EQ(kd::ScanfCore(&buffer, &formatter, "%lf", &cursor), S_OK);
  EXPECT_EQ(level, 0.25);
  EXPECT_EQ(session.writes.back().bytes, ":LEV2?\n");
}

}  // namespace
