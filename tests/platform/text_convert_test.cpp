/*
 * Checks conversion between UTF-16 and narrow text along two paths. One path is the Windows-style
 * MultiByteToWideChar and WideCharToMultiByte, called size-query first as callers use them; the
 * other is the kd::AnsiToWide and kd::WideToAnsi helpers, which must give identical results. The
 * tests expect the ANSI code page to behave as UTF-8, so one table of pairs serves both code
 * pages. Beyond round trips, the tests fix how ill-formed input is replaced or refused, how a
 * length of -1 and an explicit length treat the terminator, and that a too-small buffer is never
 * written past its stated size.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/kernel.h"
#include "platform/text.h"

namespace {

// Through the Windows functions, with the size query first, as callers do.
std::string ToNarrow(UINT codePage, std::u16string_view text, BOOL* usedDefault = nullptr,
                     const char* defaultChar = nullptr) {
  // Passing the explicit length means no terminator is counted or written. This also lets text
  // with an embedded NUL convert whole.
  const INT length = static_cast<INT>(text.size());
  const INT size =
      WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, defaultChar, usedDefault);
  // Zero would mean failure. A zero-length input is itself refused (see RefusesInvalidArguments),
  // so every input given here must be non-empty.
  EXPECT_GT(size, 0);
  std::string out(static_cast<std::size_t>(size), '\0');
  // The second call must write exactly the queried size, which ties the size query to the real
  // conversion.
  EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), size, defaultChar,
                                usedDefault),
            size);
  return out;
}

// No default character or flag is passed, because UTF-8 refuses both.
std::string ToUtf8(std::u16string_view text) { return ToNarrow(CP_UTF8, text); }

std::string ToAnsi(std::u16string_view text, BOOL* usedDefault = nullptr, const char* defaultChar = nullptr) {
  return ToNarrow(CP_ACP, text, usedDefault, defaultChar);
}

std::u16string ToUtf16(std::string_view text) {
  const INT length = static_cast<INT>(text.size());
  // This goes through CP_ACP, so the tables compare its output with the UTF-8 forms.
  const INT size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  EXPECT_GT(size, 0);
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), size), size);
  return out;
}

// One string in both encodings, checked in both directions.
struct TextPair {
  std::u16string_view wide;
  std::string_view utf8;
};

// The rows cover ASCII; two-, three- and four-byte forms; the code points on either side of the
// byte-length boundaries up to U+10FFFF; and an embedded NUL, which needs explicit lengths of 10.
// Literals such as "\xC3\x9F" "e" are split so that the following letter is not read as another
// hex digit.
constexpr TextPair kPairs[] = {
    {u"plain ASCII", "plain ASCII"},
    {u"Gr\u00fc\u00dfe",
     "Gr\xC3\xBC\xC3\x9F"
     "e"},
    {u"\u65e5\u672c\u8a9e", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
    {u"\U0001F600 smile", "\xF0\x9F\x98\x80 smile"},
    {u"\U00010348\U0010FFFF", "\xF0\x90\x8D\x88\xF4\x8F\xBF\xBF"},
    {u"\u07FF\u0800\uFFFF", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
    {std::u16string_view(u"nul\0inside", 10), std::string_view("nul\0inside", 10)},
};

TEST(TextConvert, RoundTripsThroughBothDirections) {
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(std::string(pair.utf8));
    EXPECT_EQ(ToUtf8(pair.wide), pair.utf8);
    // usedDefault starts as TRUE so the check below shows the call resets it when nothing is
    // replaced.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(ToAnsi(pair.wide, &usedDefault), pair.utf8);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(ToUtf16(pair.utf8), pair.wide);
    // The helpers must match the Windows-style calls byte for byte.
    EXPECT_EQ(kd::WideToAnsi(pair.wide), pair.utf8);
    EXPECT_EQ(kd::AnsiToWide(pair.utf8), pair.wide);
  }
}

TEST(TextConvert, IllFormedUtf8BecomesReplacementCharacters) {
  const struct {
    std::string_view utf8;
    std::u16string_view wide;
  } cases[] = {
      {"\x80", u"\uFFFD"},    // stray continuation byte
      {"a\xC3", u"a\uFFFD"},  // truncated at the end
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},                                       // truncated: one U+FFFD for both bytes
      {"\xF0\x9F\x98x", u"\uFFFDx"},                      // truncated four-byte form
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF\xFE", u"\uFFFD\uFFFD"},
      {"ok\xC3\xA9\xC3", u"ok\u00e9\uFFFD"},
  };
  // A truncated but otherwise valid prefix becomes a single U+FFFD, as in "a\xC3" or the two-byte
  // start of a three-byte form. When the lead can never start a valid sequence, or the next byte
  // already rules one out (overlong, surrogate, above U+10FFFF), each byte becomes its own U+FFFD.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.utf8)));
    EXPECT_EQ(ToUtf16(c.utf8), c.wide);
    // Both paths must agree on every replacement.
    EXPECT_EQ(kd::AnsiToWide(c.utf8), c.wide);
  }
}

// UTF-8 writes U+FFFD for an unpaired surrogate, as Windows does; the ANSI
// code page writes its default character.
TEST(TextConvert, UnpairedSurrogatesBecomeReplacementOrDefaultCharacters) {
  const struct {
    std::u16string_view wide;
    std::string_view utf8;
    std::string_view ansi;
  } cases[] = {
      {u"a\xD800"
       u"b",
       "a\xEF\xBF\xBD"
       "b",
       "a?b"},
      {u"\xDC00", "\xEF\xBF\xBD", "?"},
      {u"x\xD83D", "x\xEF\xBF\xBD", "x?"},                           // high surrogate at the end
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", "??"},                // low before high is no pair
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", "?\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ansi));
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    // Starts as FALSE so the check shows the flag gets set.
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToAnsi(c.wide, &usedDefault), c.ansi);
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(kd::WideToAnsi(c.wide), c.ansi);
  }
  BOOL usedDefault = FALSE;
  // A caller-given default character takes the place of '?'.
  EXPECT_EQ(ToAnsi(u"a\xD800"
                   u"b",
                   &usedDefault, "*"),
            "a*b");
  // A multi-byte default is accepted when it is one whole character, unlike the lone lead byte
  // refused in RefusesInvalidArguments.
  EXPECT_EQ(ToAnsi(u"a\xD800"
                   u"b",
                   &usedDefault, "\xC2\xBF"),
            "a\xC2\xBF"
            "b");
  EXPECT_TRUE(usedDefault);
}

// UTF-8 has no default character: giving one, or asking whether it was
// used, is refused even when nothing would need it.
TEST(TextConvert, Utf8TakesNoDefaultCharacterNorUsedDefaultFlag) {
  char narrow[8];
  BOOL usedDefault = FALSE;
  // "a" has nothing to replace, yet both calls must still fail.
  for (const LPCWSTR text : {u"a", u"a\xD800"}) {
    SetLastError(0);
    // Giving a default character on its own is refused.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // Asking only for the flag is refused, even in a size query.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// With the error flags, text that does not convert exactly fails as a whole
// and writes nothing; a U+FFFD of the input itself is no error.
TEST(TextConvert, ErrorFlagsRefuseWhatWouldBeReplaced) {
  // Failure means 0 with ERROR_NO_UNICODE_TRANSLATION, checked after each call.
  const auto expectNoTranslation = [](INT result) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  };
  std::array<WCHAR, 8> wide;
  // Guard fill: any write by a failing call would show in the comparison after the loops.
  wide.fill(u'#');
  // Each input holds one ill-formed piece: a stray continuation byte, a truncated lead, an encoded
  // surrogate, or a value above U+10FFFF after valid text.
  for (const std::string_view bad : {std::string_view("a\x80"), std::string_view("\xC3"), std::string_view("\xED\xA0\x80"),
                                     std::string_view("ok\xF4\x90\x80\x80")}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    for (const UINT codePage : {CP_UTF8, CP_ACP}) {
      SetLastError(0);
      expectNoTranslation(MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bad.data(),
                                              static_cast<INT>(bad.size()), wide.data(), 8));
      SetLastError(0);
      // The size query must fail the same way, so a caller never allocates for text that will be
      // refused.
      expectNoTranslation(
          MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bad.data(), static_cast<INT>(bad.size()), nullptr, 0));
    }
  }
  EXPECT_EQ(std::u16string_view(wide.data(), 8), u"########");
  // A U+FFFD already present in the input converts without error: 6 bytes (3 + 1 + 2) become 3
  // units.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xEF\xBF\xBDz\xC3\xA9", 6, wide.data(), 8), 3);
  EXPECT_EQ(std::u16string_view(wide.data(), 3), u"\uFFFDz\u00e9");

  std::array<char, 8> narrow;
  narrow.fill('#');
  // The separate u"b" literal keeps 'b' from being read into the hex escape.
  for (const std::u16string_view bad : {std::u16string_view(u"a\xD800"), std::u16string_view(u"\xDC00" u"b")}) {
    SetLastError(0);
    expectNoTranslation(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, bad.data(), static_cast<INT>(bad.size()),
                                            narrow.data(), 8, nullptr, nullptr));
    SetLastError(0);
    expectNoTranslation(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, bad.data(), static_cast<INT>(bad.size()),
                                            nullptr, 0, nullptr, nullptr));
  }
  EXPECT_EQ(std::string_view(narrow.data(), 8), "########");
  // U+FFFD is one unit and U+1F600 is two, so 3 units go in; 3 + 4 = 7 bytes come out.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\uFFFD\U0001F600", 3, narrow.data(), 8, nullptr,
                                nullptr),
            7);
  EXPECT_EQ(std::string_view(narrow.data(), 7), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

// ASCII runs of every length around a 16-character block, between
// sequences that are not ASCII (ill-formed ones too): the runs are copied
// many characters at a time, so each boundary position must land right.
// An ASCII character never joins its neighbours' sequence, so the whole
// converts as its pieces do one by one.
TEST(TextConvert, AsciiRunsOfAnyLengthMeetTheOtherSequencesExactly) {
  // Non-ASCII pieces, ill-formed ones included, so that copying ASCII in blocks must also stop
  // exactly at replacement points.
  const std::string_view others8[] = {"\xC3\xBC", "\xF0\x9F\x98\x80", "\xE2\x82", "\x80",
                                      "\xED\xA0\x80"};
  // Includes a lone surrogate, which becomes U+FFFD in the narrow output.
  const std::u16string_view others16[] = {u"\u00fc", u"\U0001F600", u"\xD800", u"\u65e5"};
  // Run lengths from 0 to 40 reach the 16- and 32-character marks from both sides.
  for (std::size_t run = 0; run <= 40; ++run) {
    SCOPED_TRACE(run);
    std::string utf8;
    std::u16string expectedWide;
    std::u16string wide;
    std::string expectedUtf8;
    // 15 pieces. Each ASCII run is 1 + run + piece % 3 long, so every run value yields three
    // lengths. The 5 narrow and 4 wide other pieces pair with those lengths in shifting orders.
    for (std::size_t piece = 0; piece < 3 * std::size(others8); ++piece) {
      std::string ascii;
      for (std::size_t k = 0; k < 1 + run + piece % 3; ++k)
        ascii.push_back(static_cast<char>(0x21 + (k + 5 * piece) % 94));
      utf8 += ascii;
      expectedWide.append(ascii.begin(), ascii.end());
      const std::string_view other8 = others8[piece % std::size(others8)];
      utf8 += other8;
      // The expected text converts each piece on its own. This is valid because ASCII never merges
      // with a neighbouring sequence.
      expectedWide += kd::AnsiToWide(other8);

      wide.append(ascii.begin(), ascii.end());
      expectedUtf8 += ascii;
      const std::u16string_view other16 = others16[piece % std::size(others16)];
      wide += other16;
      expectedUtf8 += kd::WideToAnsi(other16);
    }
    EXPECT_EQ(kd::AnsiToWide(utf8), expectedWide);
    EXPECT_EQ(ToUtf16(utf8), expectedWide);
    EXPECT_EQ(kd::WideToAnsi(wide), expectedUtf8);
    EXPECT_EQ(ToAnsi(wide), expectedUtf8);
  }
}

TEST(TextConvert, MinusOneLengthIncludesTheTerminator) {
  // A length of -1 counts the terminator: 'h', the two bytes of é as one unit, and NUL give 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
  std::array<WCHAR, 4> wide;
  wide.fill(u'#');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, wide.data(), 4), 3);
  // The fourth slot keeps its guard, so nothing past the terminator is written.
  EXPECT_EQ(std::u16string_view(wide.data(), 4), std::u16string_view(u"h\u00e9\0#", 4));

  // 'h' (1 byte) + é (2) + NUL (1) = 4 bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
  std::array<char, 5> narrow;
  narrow.fill('#');
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"h\u00e9", -1, narrow.data(), 5, nullptr, nullptr), 4);
  EXPECT_EQ(std::string_view(narrow.data(), 5), std::string_view("h\xC3\xA9\0#", 5));
}

TEST(TextConvert, ExplicitLengthWritesNoTerminator) {
  std::array<WCHAR, 3> wide;
  wide.fill(u'#');
  // Only the 2 characters are written; the third slot keeps its guard.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, wide.data(), 3), 2);
  EXPECT_EQ(std::u16string_view(wide.data(), 3), u"ab#");
}

TEST(TextConvert, TooSmallBufferFailsWithoutWritingPastIt) {
  // The buffer is larger than what the call is told, so a write past the
  // stated size shows up in the guard characters.
  std::array<WCHAR, 8> wide;
  wide.fill(u'#');
  SetLastError(0);
  // "abcd" with its terminator needs 5 units, but only 4 are allowed.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, wide.data(), 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string_view(wide.data() + 4, 4), u"####");
  // A supplementary character needs both units or none.
  SetLastError(0);
  // U+1F600 needs a surrogate pair, so one unit of room is not enough.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide.data(), 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string_view(wide.data() + 1, 7), u"#######");
  // Two units are enough.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide.data(), 2), 2);

  std::array<char, 8> narrow;
  narrow.fill('#');
  SetLastError(0);
  // U+20AC takes 3 bytes in UTF-8, and only 2 are offered.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, narrow.data(), 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string_view(narrow.data() + 2, 6), "######");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, narrow.data(), 3, nullptr, nullptr), 3);
  // All 3 bytes are written, and the fourth slot keeps its guard.
  EXPECT_EQ(std::string_view(narrow.data(), 4), "\xE2\x82\xAC#");
}

TEST(TextConvert, RefusesInvalidArguments) {
  WCHAR wide[4];
  char narrow[4];
  const auto expectInvalid = [](INT result) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  };
  // Refused in turn: a null source, a zero source length, a length below -1, a null destination
  // with nonzero size, a negative destination size, and the code pages 1252 and 437.
  expectInvalid(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 4));
  expectInvalid(MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4));
  expectInvalid(MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4));
  expectInvalid(MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4));
  expectInvalid(MultiByteToWideChar(1252, 0, "a", 1, wide, 4));
  expectInvalid(WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, narrow, 4, nullptr, nullptr));
  expectInvalid(WideCharToMultiByte(CP_UTF8, 0, u"a", 0, narrow, 4, nullptr, nullptr));
  expectInvalid(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, -1, nullptr, nullptr));
  expectInvalid(WideCharToMultiByte(437, 0, u"a", 1, narrow, 4, nullptr, nullptr));
  // A default character must be one whole character.
  expectInvalid(WideCharToMultiByte(CP_ACP, 0, u"a", 1, narrow, 4, "", nullptr));
  // A lone lead byte is only part of a character.
  expectInvalid(WideCharToMultiByte(CP_ACP, 0, u"a", 1, narrow, 4, "\xC2", nullptr));
}

}  // namespace
