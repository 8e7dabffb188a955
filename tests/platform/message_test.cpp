/*
 * Exercises the platform's FormatMessageW against three sources: the message table of the fixture
 * library loaded from kResourceModulePathW, the built-in system texts, and format strings passed
 * in directly. The fixture loads one module handle before the first test and frees it after the
 * last, so every test shares it. The Format helper wraps each call so that a test compares the
 * produced text and, on failure, the last error. The tests check insert expansion, the escape
 * sequences, buffer sizing and allocation, and the error code for each kind of failure.
 */
#include "platform/message.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/kernel.h"
#include "platform/text.h"
#include "resource_module_path.h"

namespace {

class MessageTest : public testing::Test {
 protected:
  // Loaded once for every test of the suite; a failed load leaves module_ null, and SetUp then
  // reports that in each test.
  static void SetUpTestSuite() { module_ = LoadLibraryW(kResourceModulePathW); }
  static void TearDownTestSuite() {
    // Releases the suite's single reference, so the library's count is back where it started.
    FreeLibrary(module_);
    module_ = nullptr;
  }
  // An ASSERT inside SetUp stops the test body, so no test runs against a null handle.
  void SetUp() override { ASSERT_NE(module_, nullptr); }

  // Formats into a buffer of `size` characters; on failure returns "" and
  // leaves the error in `error`.
  static std::u16string Format(DWORD flags, LPCVOID source, DWORD id,
                               const WCHAR* const* args = nullptr, DWORD language = 0,
                               DWORD* error = nullptr, DWORD size = 512) {
    // Filling with '#' makes any cell the call did not write stand out to the checks.
    std::u16string buffer(size, u'#');
    // Clearing first keeps an error left by an earlier call from being read as this call's.
    SetLastError(0);
    const DWORD length = FormatMessageW(flags, source, id, language, buffer.data(), size, args);
    // On success the reported error is 0, so a caller never sees a value left from before.
    if (error) *error = length ? 0 : GetLastError();
    if (length == 0) return u"";
    // The returned length excludes the terminator, which must sit right after the text: for a
    // 19-character result, buffer[19] is '\0'.
    EXPECT_EQ(buffer[length], u'\0');
    return buffer.substr(0, length);
  }

  // Always formats from the suite's module with an argument array and language 0, the
  // default-language form.
  static std::u16string FromModule(DWORD id, const WCHAR* const* args, DWORD* error = nullptr) {
    return Format(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module_, id, args, 0,
                  error);
  }

  static HMODULE module_;
};

HMODULE MessageTest::module_ = nullptr;

// Each insert is copied in as it is and not scanned again. A multi-line entry keeps both line
// ends, and the %0 in entry 0x22 cuts the text off before its tail, line end included.
TEST_F(MessageTest, ReplacesInsertsInOnePass) {
  // The first insert's own "%2%1" must not be expanded again.
  const WCHAR* args[] = {u"%2%1", u"Configure", u"Range", nullptr};
  EXPECT_EQ(FromModule(0x08, args),
            u"Fixture: Invalid value (%2%1) for method Configure, parameter Range.\r\n");
  const WCHAR* one[] = {u"Fetch", nullptr};
  EXPECT_EQ(FromModule(0x09, one),
            u"Fixture: Does not support this class-compliant feature: method Fetch.\r\n");
  EXPECT_EQ(FromModule(0x20, nullptr), u"First line\r\nSecond line\r\n");
  EXPECT_EQ(FromModule(0x22, nullptr), u"Stops here");
}

TEST_F(MessageTest, AnInsertTheArgumentsLackFails) {
  DWORD error = 0;
  const WCHAR* two[] = {u"a", u"b", nullptr};
  // Entry 0x08 uses %1 to %3, so two strings leave %3 unserved, and the whole call fails rather
  // than returning partial text.
  EXPECT_EQ(FromModule(0x08, two, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A null entry ends the array even when entries follow it.
  const WCHAR* gap[] = {u"a", nullptr, u"c", nullptr};
  EXPECT_EQ(FromModule(0x08, gap, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Without ARGUMENT_ARRAY and with null arguments, inserts still demand values unless
  // IGNORE_INSERTS is given, so the same entry fails again.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_HMODULE, module_, 0x08, nullptr, 0, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Inserts in any other format than "s" cannot be served from wide strings.
  const WCHAR* number[] = {u"5", nullptr};
  // Entry 0x21 asks for %1!d!.
  EXPECT_EQ(FromModule(0x21, number, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MessageTest, IgnoreInsertsKeepsThemAsWritten) {
  // Both the plain %n and the %n!s! forms come back exactly as stored.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, 0x08),
            u"Fixture: Invalid value (%1) for method %2, parameter %3.\r\n");
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module_, 0x09),
            u"Fixture: Does not support this class-compliant feature: method %1!s!.\r\n");
}

TEST_F(MessageTest, MissingIdAndMissingLanguage) {
  DWORD error = 0;
  // 0x77 is not an id of the fixture table.
  EXPECT_EQ(FromModule(0x77, nullptr, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // LANG_ENGLISH_US is the table's own language, so an explicit match succeeds.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_HMODULE, module_, 0x01, nullptr, LANG_ENGLISH_US, &error),
            u"Fixture: Success.\r\n");
  // The neutral "default language" forms take the one language there is.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_HMODULE, module_, 0x01, nullptr, 0x0400, &error),
            u"Fixture: Success.\r\n");
  // The table carries only LANG_ENGLISH_US, so any other language fails with a language error
  // rather than an id error.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_HMODULE, module_, 0x01, nullptr, 1031, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(MessageTest, TooSmallBufferFailsWithoutOverflow) {
  const std::u16string_view text = u"Fixture: Success.\r\n";
  // 19 characters: the size that fits the text but not its terminator.
  const auto length = static_cast<DWORD>(text.size());
  std::array<WCHAR, 64> buffer;
  buffer.fill(u'#');
  SetLastError(0);
  // A size of exactly the text's length fails as too small, because the terminator needs one more
  // cell.
  EXPECT_EQ(
      FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, module_, 0x01, 0, buffer.data(), length, nullptr),
      0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Nothing at or past the size given may be written, so the failed call stays inside the caller's
  // buffer.
  for (std::size_t i = length; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], u'#') << i;
  // Text and terminator exactly fill it.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, module_, 0x01, 0, buffer.data(), length + 1,
                           nullptr),
            length);
  // Compares length + 2 cells: the 19 characters, the terminator at index 19, and an untouched '#'
  // at index 20.
  EXPECT_EQ(std::u16string_view(buffer.data(), length + 2), std::u16string(text) + u'\0' + u'#');
}

TEST_F(MessageTest, AllocatesTheBufferOnRequest) {
  // A non-null sentinel, so the checks show that the call overwrote the pointer rather than
  // leaving it alone.
  LPWSTR text = reinterpret_cast<LPWSTR>(0x1);
  const WCHAR* args[] = {u"x", u"y", u"z", nullptr};
  // With ALLOCATE_BUFFER, the buffer argument is the address of the pointer to fill, and a size of
  // 0 sets no lower bound on the allocation.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      module_, 0x08, 0, reinterpret_cast<LPWSTR>(&text), 0, args);
  ASSERT_GT(length, 0u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string_view(text, length),
            u"Fixture: Invalid value (x) for method y, parameter z.\r\n");
  EXPECT_EQ(text[length], u'\0');
  // The allocated text is released with LocalFree, which returns null on success.
  EXPECT_EQ(LocalFree(text), nullptr);

  // A failure leaves the pointer null.
  text = reinterpret_cast<LPWSTR>(0x1);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER, module_,
                           0x77, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(text, nullptr);
}

// 0 is the length and the failure mark at once: an empty text hands out no
// buffer and, as on Windows, sets the last error ERROR_NO_WORK_DONE, so a
// stale error is never read as the reason.
TEST_F(MessageTest, AnEmptyResultHandsOutNothingAndSaysNoWorkWasDone) {
  // One empty string, taken by the %1 of the second and third cases and unused by the first.
  const WCHAR* emptyInsert[] = {u"", nullptr};
  // Each case gives empty text in a different way: %0 ends output at once, the only insert is
  // empty, or table entry 0x23 is an insert followed by %0.
  const struct {
    const char* what;
    DWORD flags;
    LPCVOID source;
    DWORD id;
  } cases[] = {
      {"%0 first", FORMAT_MESSAGE_FROM_STRING, u"%0 never shown", 0},
      {"an empty insert", FORMAT_MESSAGE_FROM_STRING, u"%1", 0},
      {"a table entry", FORMAT_MESSAGE_FROM_HMODULE, module_, 0x23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LPWSTR text = reinterpret_cast<LPWSTR>(0x1);
    // A stale error that the call must replace.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FormatMessageW(c.flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, c.source,
                             c.id, 0, reinterpret_cast<LPWSTR>(&text), 0, emptyInsert),
              0u);
    // With ALLOCATE_BUFFER, empty text allocates nothing, and the sentinel is replaced by null.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_WORK_DONE));

    // With a caller's buffer, the call still returns 0 but writes a terminator into the first
    // cell.
    WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FormatMessageW(c.flags | FORMAT_MESSAGE_ARGUMENT_ARRAY, c.source, c.id, 0, buffer, 4, emptyInsert),
              0u);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_WORK_DONE));
  }
}

TEST_F(MessageTest, SystemTexts) {
  // System texts come from the built-in table and end in \r\n, like table entries.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND),
            u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_PARAMETER),
            u"The parameter is incorrect.\r\n");
  // The system text of ERROR_MR_MID_NOT_FOUND has two inserts: they are kept as written under
  // IGNORE_INSERTS and filled from args otherwise.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_MR_MID_NOT_FOUND),
            u"The system cannot find message text for message number 0x%1 in the message file "
            u"for %2.\r\n");
  const WCHAR* args[] = {u"77", u"Keldarion", nullptr};
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                   ERROR_MR_MID_NOT_FOUND, args),
            u"The system cannot find message text for message number 0x77 in the message file "
            u"for Keldarion.\r\n");
  // With MAX_WIDTH_MASK, the text's line end comes out as a single trailing space.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                   ERROR_ACCESS_DENIED),
            u"Access is denied. ");
  DWORD error = 0;
  // An id with no system text.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, nullptr, 0, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // A language the system table does not carry fails with the language error, even for a known id.
  EXPECT_EQ(
      Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, nullptr, 1031, &error),
      u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(MessageTest, SystemTextsOfFailingHresults) {
  // Facility WIN32 reads as the Win32 code; COM's own codes have their texts.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))),
            u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_POINTER)), u"Invalid pointer\r\n");
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_UNEXPECTED)),
            u"Catastrophic failure\r\n");
  // A code of the driver's own facility is no system failure.
  DWORD error = 0;
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80047001u, nullptr, 0, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST_F(MessageTest, ModuleFirstThenSystem) {
  const DWORD both = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM;
  // An id the fixture table holds is served from it.
  EXPECT_EQ(Format(both, module_, 0x01), u"Fixture: Success.\r\n");
  // ERROR_FILE_NOT_FOUND is not in the fixture table, so the lookup falls through to the system
  // texts.
  EXPECT_EQ(Format(both, module_, ERROR_FILE_NOT_FOUND),
            u"The system cannot find the file specified.\r\n");
}

TEST_F(MessageTest, TheMainProgramPublishesNoTable) {
  // The test program exports no table; a library's table must not be taken
  // for the program's.
  DWORD error = 0;
  // A null module with FROM_HMODULE means the main program, which has no table, so the error
  // concerns the resource type, not the message id.
  EXPECT_EQ(Format(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 0x01, nullptr, 0, &error), u"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

// Each case formats a string directly with the args "one", "two" and "%1". The cases show that
// inserts are not rescanned, %% and %n give '%' and \r\n, and %0 ends output. A % before any other
// character gives that character, a lone trailing % is dropped, and %10 reads both digits.
TEST(Message, FromStringEscapes) {
  const WCHAR* args[] = {u"one", u"two", u"%1", nullptr};
  const struct {
    std::u16string_view format;
    std::u16string_view expected;
  } cases[] = {
      {u"%1 and %2", u"one and two"},
      {u"%2!s!-%1!s!", u"two-one"},
      {u"%3", u"%1"},
      {u"100%% sure", u"100% sure"},
      {u"a%nb", u"a\r\nb"},
      {u"end%0ignored", u"end"},
      {u"%. %! %x", u". ! x"},
      {u"trailing %", u"trailing "},
      {u"%10", u""},  // two digits: insert 10, which is lacking
      {u"%1!d!", u""},
      {u"%1!s", u""},  // an unterminated format
  };
  for (const auto& c : cases) {
    // The trace needs narrow text, so the format is converted for it.
    SCOPED_TRACE(kd::WideToAnsi(c.format));
    // Zeroed each round, so no text from the previous case can match.
    std::array<WCHAR, 64> buffer{};
    SetLastError(0);
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        std::u16string(c.format).c_str(), 0, 0, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), args);
    // Every failing case returns 0, so the view is empty and its expectation is the empty string.
    EXPECT_EQ(std::u16string_view(buffer.data(), length), c.expected);
    if (c.expected.empty()) {
      // Failures must set ERROR_INVALID_PARAMETER; the succeeding cases leave the error unchecked.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
}

TEST(Message, IgnoreInsertsPassesEveryInsertFormOn) {
  std::array<WCHAR, 64> buffer{};
  // IGNORE_INSERTS keeps numbered inserts in every form, even an empty !! or a !d!, yet %% and %n
  // are still translated.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS,
                     u"%1!d! %2!s! %3! 100%% %n", 0, 0, buffer.data(), 64, nullptr);
  EXPECT_EQ(std::u16string_view(buffer.data(), length), u"%1!d! %2!s! %3! 100% \r\n");
}

TEST(Message, RefusesBadArguments) {
  WCHAR buffer[16];
  SetLastError(0);
  // FROM_STRING with a null format string.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, nullptr, 0, 0, buffer, 16, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(0, nullptr, 2, 0, buffer, 16, nullptr), 0u);  // no source
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  // A null buffer without ALLOCATE_BUFFER is refused, even though the id is valid.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, nullptr, 16, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
