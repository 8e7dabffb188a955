/*
 * Tests CKeldarionErrorReporter, which looks up message ids in a message table, expands their %n
 * inserts, and returns each message's status. It also publishes the text as the thread's error
 * information, together with the interface of the innermost call, the registered source name and
 * help data. kMessages lists the expected table, and the fixture keeps get_Channels on IKeldarion
 * on a fake call stack. The tests cover unknown ids, a shortage of inserts, empty expansions,
 * nested and absent calls, I/O descriptions, warnings, an unregistered driver, every named Report
 * operation, and compile-time checks of inserts through concepts.
 */
#include "core/error_reporter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "keldarion_ids.h"
#include "resource_module_path.h"
#include "support/reporter_fixtures.h"

// C linkage: the message table data linked into the test, compared row by row with kMessages
// below.
extern "C" const KdMessageTable kd_message_table;

namespace {

using core_test::Narrow;
using core_test::FakeCallStack;
using core_test::PublishedError;
using core_test::ScopedDriverRegistration;
using core_test::TakePublishedError;
using kd::CKeldarionErrorReporter;
using kd::InsertList;

// One expected table row: id, text, number of %n inserts, status that reports return, and help
// context.
struct MessageRow {
  DWORD id;
  std::u16string_view text;  // after "Keldarion: ", inserts unexpanded
  // Count of %n markers; InsertList passes exactly this many of kSampleInserts.
  int inserts;
  HRESULT status;
  // Nonzero means the error is published with the help file; 0 means no help file.
  DWORD helpContext;
};

// The driver's whole error vocabulary.
constexpr MessageRow kMessages[] = {
    {0x01, u"Success.", 0, 0, 0},
    {0x02, u"Unrecoverable failure.", 0, KD_HR(0x80047000), 0},
    {0x03, u"Instrument error detected.  Use ErrorQuery() to determine error(s).", 0, KD_HR(0x80047001), 0},
    {0x04, u"Cannot open file.", 0, KD_HR(0x80047002), 0},
    {0x05, u"Error reading file.", 0, KD_HR(0x80047003), 0},
    {0x06, u"Error writing file.", 0, KD_HR(0x80047004), 0},
    {0x07, u"The path name is invalid.", 0, KD_HR(0x8004700B), 0},
    {0x08, u"Invalid value (%1) for method %2, parameter %3.", 3, KD_HR(0x80047010), 0},
    {0x09, u"Does not support this class-compliant feature: method %1.", 1, KD_HR(0x80047011), 0},
    {0x0A, u"Does not support this class-compliant feature: property %1.", 1, KD_HR(0x80047012), 0},
    {0x0B,
     u"Does not support this class-compliant feature: (enumeration) value %1 passed as the value for parameter %2 "
     u"in method %3.",
     3, KD_HR(0x80047013), 0},
    {0x0C, u"A connection to the instrument has not been established.", 0, KD_HR(0x8004701D), 0},
    {0x0D, u"Unknown channel name.", 0, KD_HR(0x80047020), 0},
    {0x0E, u"Too many files are opened.", 0, KD_HR(0x80047023), 0},
    {0x0F, u"A channel name is required.", 0, KD_HR(0x80047044), 0},
    {0x10, u"The option string is missing an option name.", 0, KD_HR(0x80047049), 0},
    {0x11, u"The option string is missing an option value.", 0, KD_HR(0x8004704A), 0},
    {0x12, u"The %1 name in the option string is unknown.", 1, KD_HR(0x8004704B), 0},
    {0x13, u"The %1 value in the option string is unknown.", 1, KD_HR(0x8004704C), 0},
    {0x14, u"Could not allocate necessary memory.", 0, KD_HR(0x80047056), 0},
    {0x15, u"Operation in progress.", 0, KD_HR(0x80047057), 0},
    {0x16, u"Null pointer passed for method %1, parameter %2.", 2, KD_HR(0x80047058), 0},
    {0x17, u"Unexpected response from the instrument.", 0, KD_HR(0x80047059), 0},
    {0x18, u"File not found.", 0, KD_HR(0x8004705B), 0},
    {0x19, u"Invalid file format.", 0, KD_HR(0x8004705C), 0},
    {0x1A, u"The instrument status is not available.", 0, KD_HR(0x8004705D), 0},
    {0x1B, u"Instrument ID query failed.", 0, KD_HR(0x8004705E), 0},
    {0x1C, u"Instrument reset failed.", 0, KD_HR(0x8004705F), 0},
    {0x1D, u"Unknown resource.", 0, KD_HR(0x80047060), 0},
    {0x1E, u"The driver is already initialized.", 0, KD_HR(0x80047061), 0},
    {0x1F, u"The simulation state cannot be changed.", 0, KD_HR(0x80047062), 0},
    {0x20, u"The number of levels in the selector is not valid for the %1 repeated capability.", 1,
     KD_HR(0x80047063), 0},
    {0x21, u"The range %1 is not valid for the repeated capability %2.", 2, KD_HR(0x80047064), 0},
    {0x22, u"Unknown name in selector.", 0, KD_HR(0x80047065), 0},
    {0x23, u"The repeated capability selector is badly-formed.", 0, KD_HR(0x80047066), 0},
    {0x24, u"Unknown physical repeated capability selector.", 0, KD_HR(0x80047067), 0},
    {0x25, u"ID Query is not supported by this instrument.", 0, KD_HR(0x00047065), 0},
    {0x26, u"Reset is not supported by this instrument.", 0, KD_HR(0x00047066), 0},
    {0x27, u"Self test is not supported by this instrument.", 0, KD_HR(0x00047067), 0},
    {0x28, u"Error query is not supported by this instrument.", 0, KD_HR(0x00047068), 0},
    {0x29, u"Firmware revision query is not supported by this instrument.", 0, KD_HR(0x00047069), 0},
    {0x2A, u"I/O error: %1.", 1, KD_HR(0x80044214), 3},
    {0x2B, u"I/O timeout error: %1.", 1, KD_HR(0x80044215), 3},
    {0x2C, u"Instrument model does not support this feature: %1.", 1, KD_HR(0x80044216), 3},
    {0x2D, u"Personality is not active.", 0, KD_HR(0x80044211), 3},
    {0x2F, u"Personality is not installed.", 0, KD_HR(0x80044212), 3},
    {0x30, u"Specified channel is not enabled.", 0, KD_HR(0x80042001), 3},
    {0x31, u"Unable to perform desired measurement operation.", 0, KD_HR(0x80042002), 3},
    {0x32, u"Maximum time exceeded before the operation completed.", 0, KD_HR(0x80042003), 3},
    {0x33, u"Invalid acquisition type.", 0, KD_HR(0x80042004), 3},
    {0x34, u"One of the elements in the waveform array is invalid.", 0, KD_HR(0x00042001), 3},
};

// Three inserts, enough for the most any row in kMessages needs.
constexpr std::u16string_view kSampleInserts[] = {u"first", u"second", u"third"};

// Replaces every %1, %2 and %3 with first, second and third, searching from the start each time.
// For example, "Invalid value (%1) for method %2, parameter %3." becomes "Invalid value (first)
// for method second, parameter third." No sample contains '%', so the rescans end.
std::u16string Expand(std::u16string_view text) {
  std::u16string out(text);
  for (int n = 0; n < 3; ++n) {
    const std::u16string marker{u'%', static_cast<char16_t>(u'1' + n)};
    for (auto at = out.find(marker); at != std::u16string::npos; at = out.find(marker)) {
      out.replace(at, marker.size(), kSampleInserts[n]);
    }
  }
  return out;
}


class ErrorReporterTest : public ::testing::Test {
 protected:
  // Clears stale error information first, then makes get_Channels on IKeldarion the current call.
  void SetUp() override {
    core_test::ClearThreadError();
    calls_.Push(outer_);
  }
  void TearDown() override { core_test::ClearThreadError(); }

  // calls_ is declared before reporter_, so it is constructed before reporter_ takes its address.
  ScopedDriverRegistration registration_;
  FakeCallStack calls_;
  CKeldarionErrorReporter reporter_{CLSID_Keldarion, &calls_};
  const kd::CCallContext outer_{IID_IKeldarion, u"IKeldarion", u"get_Channels"};
  // Pushed only by the nested-call test, on top of outer_.
  const kd::CCallContext inner_{IID_IKeldarionChannel, u"IKeldarionChannel", u"put_Range"};
};

// For every row, ReportV must return the row's status and publish the prefixed, expanded text with
// the outer interface, the source name and the help data.
TEST_F(ErrorReporterTest, EveryMessageHasItsTextStatusAndHelp) {
  for (const MessageRow& row : kMessages) {
    SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << row.id);
    // InsertList takes the first row.inserts samples, so each message receives exactly as many
    // inserts as it has markers.
    const HRESULT hr = reporter_.ReportV(row.id, InsertList(kSampleInserts, row.inserts));
    // Success cannot travel as error information, so it becomes an exception.
    EXPECT_EQ(hr, row.status == S_OK ? DISP_E_EXCEPTION : row.status);

    const PublishedError published = TakePublishedError();
    ASSERT_TRUE(published.present);
    EXPECT_EQ(Narrow(published.description), Narrow(u"Keldarion: " + Expand(row.text)));
    EXPECT_EQ(published.guid, IID_IKeldarion);
    // The registered source name; the unregistered case further below leaves it empty.
    EXPECT_EQ(Narrow(published.source), "Keldarion.Keldarion.1");
    EXPECT_EQ(published.helpContext, row.helpContext);
    EXPECT_EQ(Narrow(published.helpFile), row.helpContext ? "Keldarion.chm" : "");

    // CodeOf looks up status and help by id alone, and must agree with the row.
    const auto code = CKeldarionErrorReporter::CodeOf(row.id);
    EXPECT_EQ(code.status, row.status);
    EXPECT_EQ(code.helpContext, row.helpContext);
  }
}

// The stored table uses language 1033 (US English). It lists the same ids in the same order as
// kMessages, so the gap at 0x2E must be absent there too. Each stored text has the prefix and ends
// in CR LF, which formatting trims away.
TEST(MessageTableResource, HoldsExactlyTheDriversMessagesInStoredForm) {
  EXPECT_EQ(kd_message_table.language, 1033);
  ASSERT_EQ(kd_message_table.count, std::size(kMessages));
  for (std::size_t i = 0; i < kd_message_table.count; ++i) {
    const KdMessageEntry& entry = kd_message_table.entries[i];
    EXPECT_EQ(entry.id, kMessages[i].id);
    EXPECT_EQ(Narrow(entry.text), Narrow(u"Keldarion: " + std::u16string(kMessages[i].text) + u"\r\n"));
  }
}

// Ids without a message: 0, the gap 0x2E between 0x2D and 0x2F, 0x35 one past the last, and
// 0xFFFF. Each gives DISP_E_EXCEPTION and a plain internal-error text instead of the table text.
TEST_F(ErrorReporterTest, IdsWithoutAMessageGiveTheInternalErrorText) {
  for (const DWORD id : {DWORD{0x00}, DWORD{0x2E}, DWORD{0x35}, DWORD{0xFFFF}}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(reporter_.ReportV(id, {}), DISP_E_EXCEPTION);
    const PublishedError published = TakePublishedError();
    ASSERT_TRUE(published.present);
    // std::to_string writes the id in decimal, so 0x2E appears as 46. The reason's wording is not
    // fixed; only its quotes and the overall length are checked.
    const std::string expectedStart =
        "Internal Error: Unable to retrieve and format error message from message table.\nResource ID = " +
        std::to_string(id) + "\nLanguage ID = 0\nReason = '";
    const std::string description = Narrow(published.description);
    EXPECT_EQ(description.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(description.back(), '\'');
    EXPECT_LT(description.size(), 500u);
    // Published as plain text: no interface, no help.
    EXPECT_EQ(published.guid, GUID_NULL);
    EXPECT_EQ(Narrow(published.source), "Keldarion.Keldarion.1");
    EXPECT_EQ(published.helpContext, 0u);
    EXPECT_TRUE(published.helpFile.empty());
  }
}

// For an unknown id, FormatMessageText clears the output and still publishes the internal error.
// For a known id, it returns S_OK and publishes nothing.
TEST_F(ErrorReporterTest, FormatMessageTextOfAnUnknownIdLeavesTheTextEmpty) {
  std::u16string text = u"stale";
  EXPECT_EQ(reporter_.FormatMessageText(0x2E, {}, text), DISP_E_EXCEPTION);
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(TakePublishedError().present);

  ASSERT_EQ(reporter_.FormatMessageText(0x09, InsertList(kSampleInserts, 1), text), S_OK);
  // The stored CR LF is trimmed away.
  EXPECT_EQ(Narrow(text), "Keldarion: Does not support this class-compliant feature: method first.");
  EXPECT_FALSE(TakePublishedError().present);
}

// The fixture module's message 0x23 is nothing but its one insert.
TEST_F(ErrorReporterTest, AMessageThatExpandsToNothingIsAnEmptyDescription) {
  // A separate resource module; passing it as the third constructor argument makes the reporter
  // read its messages from that module.
  const HMODULE module = LoadLibraryW(kResourceModulePathW);
  ASSERT_NE(module, nullptr);
  {
    CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls_, module);
    const std::u16string_view empty[] = {u""};
    std::u16string text = u"stale";
    // A leftover thread error code must not turn the empty expansion into a failure.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reporter.FormatMessageText(0x23, empty, text), S_OK);
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(TakePublishedError().present);

    // ReportV still publishes, with an empty description, and returns the status CodeOf gives for
    // 0x23.
    EXPECT_EQ(reporter.ReportV(0x23, empty), CKeldarionErrorReporter::CodeOf(0x23).status);
    const PublishedError published = TakePublishedError();
    ASSERT_TRUE(published.present);
    EXPECT_EQ(Narrow(published.description), "");
  }
  FreeLibrary(module);
}

// 0x16 has two markers but gets one insert; the shortfall is only found when the report runs, and
// yields DISP_E_EXCEPTION with an internal-error text.
TEST_F(ErrorReporterTest, AReportLackingAnInsertAtRunTimeIsAnInternalError) {
  EXPECT_EQ(reporter_.ReportV(0x16, InsertList(kSampleInserts, 1)), DISP_E_EXCEPTION);
  // rfind from position 0 returning 0 is a starts-with check.
  EXPECT_EQ(Narrow(TakePublishedError().description).rfind("Internal Error:", 0), 0u);
}

// 0x2E has no code entry, so RaiseError returns E_UNEXPECTED and publishes the given text as it
// is, without prefix or help.
TEST_F(ErrorReporterTest, RaiseErrorOfAnIdWithoutCodeIsUnexpected) {
  EXPECT_EQ(reporter_.RaiseError(0x2E, u"text"), E_UNEXPECTED);
  const PublishedError published = TakePublishedError();
  EXPECT_EQ(Narrow(published.description), "text");
  EXPECT_EQ(published.helpContext, 0u);
  EXPECT_TRUE(published.helpFile.empty());
}

// Non-empty extra text goes on its own line after CR LF, and empty extra text adds nothing.
// Inserts follow the extra-text argument, so "Foo" fills %1.
TEST_F(ErrorReporterTest, ExtraTextFollowsTheMessageAfterCrLf) {
  EXPECT_EQ(reporter_.ReportWithText(kd::msg::kIdQueryFailed, u"Unrecognized model: X."), KD_HR(0x8004705E));
  EXPECT_EQ(Narrow(TakePublishedError().description),
            "Keldarion: Instrument ID query failed.\r\nUnrecognized model: X.");

  EXPECT_EQ(reporter_.ReportWithText(kd::msg::kBadOptionName, u"", u"Foo"), KD_HR(0x8004704B));
  EXPECT_EQ(Narrow(TakePublishedError().description), "Keldarion: The Foo name in the option string is unknown.");
}

// Report takes owned strings, raw pointers and literals alike; the null pointer expands to
// nothing, which leaves two spaces before "in".
TEST_F(ErrorReporterTest, TypedReportTakesTextsOfEveryKind) {
  const std::u16string owned = u"owned";
  const char16_t* nullText = nullptr;
  EXPECT_EQ(reporter_.Report(kd::msg::kValueNotSupported, owned, nullText, u"literal"), KD_HR(0x80047013));
  EXPECT_EQ(Narrow(TakePublishedError().description),
            "Keldarion: Does not support this class-compliant feature: (enumeration) value owned passed as the "
            "value for parameter  in method literal.");
}

// The number and the type of the inserts are checked when compiling.
template <class... Args>
concept CanReport = requires(kd::IErrorReporter& r, Args... args) { r.Report(args...); };
// MessageId<N> carries the insert count in its type: Report compiles only with exactly N UTF-16
// texts. Too few texts, an int, narrow text and a plain DWORD id are all rejected.
static_assert(CanReport<kd::MessageId<2>, const char16_t*, std::u16string>);
static_assert(!CanReport<kd::MessageId<2>, const char16_t*>);
static_assert(!CanReport<kd::MessageId<0>, const char16_t*>);
static_assert(!CanReport<kd::MessageId<1>, int>);
static_assert(!CanReport<kd::MessageId<1>, const char*>);
static_assert(!CanReport<DWORD, const char16_t*>);

// An invalid value binds to a row of its own kind: a number without its
// format is not taken for a Boolean ("True"), with or without a method.
template <class Value>
concept TakesInvalidValue = requires(kd::IErrorReporter& r, Value value) {
  // Overload that names the method explicitly.
  r.ReportInvalidValue(std::u16string_view(), std::u16string_view(), value, std::u16string_view());
};
template <class Value>
concept TakesInvalidValueOfCurrentMember = requires(kd::IErrorReporter& r, Value value) {
  // Overload that takes the method from the current call.
  r.ReportInvalidValue(std::u16string_view(), value, std::u16string_view());
};
static_assert(TakesInvalidValue<bool> && TakesInvalidValueOfCurrentMember<bool>);
static_assert(TakesInvalidValue<const WCHAR*> && TakesInvalidValueOfCurrentMember<std::u16string_view>);
// LONG and floating values have overloads, but those need a format string after the value (see
// "%d" below); without it they must not convert to bool. The same holds for VARIANT_BOOL, BYTE and
// narrow or void pointers.
static_assert(!TakesInvalidValue<LONG> && !TakesInvalidValueOfCurrentMember<LONG>);
static_assert(!TakesInvalidValue<VARIANT_BOOL> && !TakesInvalidValueOfCurrentMember<VARIANT_BOOL>);
static_assert(!TakesInvalidValue<BYTE> && !TakesInvalidValueOfCurrentMember<BYTE>);
static_assert(!TakesInvalidValue<double> && !TakesInvalidValueOfCurrentMember<float>);
static_assert(!TakesInvalidValue<const char*> && !TakesInvalidValueOfCurrentMember<void*>);

// Reports name the innermost call. Pushing inner_ switches both the member and the interface, and
// popping it returns to get_Channels.
TEST_F(ErrorReporterTest, NestedCallsReportTheInnermostInterface) {
  EXPECT_EQ(reporter_.ReportNullPointer(u"val", u""), KD_HR(0x80047058));
  PublishedError published = TakePublishedError();
  EXPECT_EQ(published.guid, IID_IKeldarion);
  EXPECT_EQ(Narrow(published.description), "Keldarion: Null pointer passed for method get_Channels, parameter val.");

  calls_.Push(inner_);
  EXPECT_EQ(reporter_.ReportNullPointer(u"val", u""), KD_HR(0x80047058));
  published = TakePublishedError();
  EXPECT_EQ(published.guid, IID_IKeldarionChannel);
  EXPECT_EQ(Narrow(published.description), "Keldarion: Null pointer passed for method put_Range, parameter val.");
  calls_.Pop();

  // After the pop, even a report with no member insert carries the outer interface.
  EXPECT_EQ(reporter_.ReportCannotRecover(u""), KD_HR(0x80047000));
  EXPECT_EQ(TakePublishedError().guid, IID_IKeldarion);
}

TEST_F(ErrorReporterTest, WithNoCallOnTheStackTheMemberIsEmptyAndTheGuidNull) {
  // Pops the only entry, so the stack is empty: the member inserts as nothing and the interface is
  // GUID_NULL.
  calls_.Pop();
  EXPECT_EQ(reporter_.ReportMethodNotSupported(u""), KD_HR(0x80047011));
  PublishedError published = TakePublishedError();
  EXPECT_EQ(published.guid, GUID_NULL);
  EXPECT_EQ(Narrow(published.description), "Keldarion: Does not support this class-compliant feature: method .");

  // A reporter with no call provider behaves the same as one whose stack is empty. "%d" formats
  // the LONG 7.
  CKeldarionErrorReporter detached(CLSID_Keldarion, nullptr);
  EXPECT_EQ(detached.ReportInvalidValue(u"nVal", LONG{7}, u"%d", u""), KD_HR(0x80047010));
  published = TakePublishedError();
  EXPECT_EQ(published.guid, GUID_NULL);
  EXPECT_EQ(Narrow(published.description), "Keldarion: Invalid value (7) for method , parameter nVal.");
}

// I/O reports insert the thread's current error description, which is empty after SetUp; these
// rows also carry help context 3 and the help file.
TEST_F(ErrorReporterTest, IoReportsTakeTheThreadsErrorDescription) {
  EXPECT_EQ(reporter_.ReportIoGeneral(u""), KD_HR(0x80044214));
  PublishedError published = TakePublishedError();
  EXPECT_EQ(Narrow(published.description), "Keldarion: I/O error: .");
  EXPECT_EQ(published.helpContext, 3u);
  EXPECT_EQ(Narrow(published.helpFile), "Keldarion.chm");

  core_test::SetThreadErrorDescription(u"bus reset");
  // The description set just before fills %1, and the extra text follows after CR LF.
  EXPECT_EQ(reporter_.ReportIoGeneral(u"while writing"), KD_HR(0x80044214));
  EXPECT_EQ(Narrow(TakePublishedError().description), "Keldarion: I/O error: bus reset.\r\nwhile writing");

  core_test::SetThreadErrorDescription(u"no reply");
  EXPECT_EQ(reporter_.ReportIoTimeout(u""), KD_HR(0x80044215));
  EXPECT_EQ(Narrow(TakePublishedError().description), "Keldarion: I/O timeout error: no reply.");
}

TEST_F(ErrorReporterTest, ReportTextPublishesWithoutTheTableOrAnInterface) {
  // ReportText bypasses the table: no prefix, null interface, help context 0. S_OK becomes
  // DISP_E_EXCEPTION, while other statuses return unchanged.
  EXPECT_EQ(reporter_.ReportText(S_OK, u"plain"), DISP_E_EXCEPTION);
  PublishedError published = TakePublishedError();
  EXPECT_EQ(Narrow(published.description), "plain");
  EXPECT_EQ(published.guid, GUID_NULL);
  EXPECT_EQ(Narrow(published.source), "Keldarion.Keldarion.1");
  EXPECT_EQ(published.helpContext, 0u);

  // The text passes through the ANSI code page: an unpaired surrogate cannot.
  const char16_t broken[] = {u'a', char16_t{0xD800}, u'b', 0};
  EXPECT_EQ(reporter_.ReportText(E_FAIL, broken), E_FAIL);
  // The unpaired surrogate becomes '?' while the characters around it survive.
  EXPECT_EQ(Narrow(TakePublishedError().description), "a?b");
}

TEST_F(ErrorReporterTest, WarningsReturnTheirStatusAndStillPublish) {
  // These statuses are success codes, yet the report still returns them and publishes a
  // description.
  EXPECT_EQ(reporter_.ReportSelfTestNotSupported(u""), KD_HR(0x00047067));
  EXPECT_TRUE(TakePublishedError().present);
  EXPECT_EQ(reporter_.ReportInvalidWfmElement(u""), KD_HR(0x00042001));
  const PublishedError published = TakePublishedError();
  EXPECT_EQ(Narrow(published.description), "Keldarion: One of the elements in the waveform array is invalid.");
  EXPECT_EQ(published.helpContext, 3u);
}

TEST_F(ErrorReporterTest, ANewReportReplacesTheThreadsErrorInformation) {
  // The earlier description is replaced, not appended to.
  core_test::SetThreadErrorDescription(u"older");
  reporter_.ReportOutOfMemory(u"");
  EXPECT_EQ(Narrow(TakePublishedError().description), "Keldarion: Could not allocate necessary memory.");
}

TEST(ErrorReporterSource, IsLeftUnsetWhenTheDriverIsNotRegistered) {
  // Passing false leaves the driver unregistered, so the source stays empty while status and
  // description are unchanged.
  ScopedDriverRegistration unregistered(false);
  FakeCallStack calls;
  CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls);
  EXPECT_EQ(reporter.ReportResetFailed(u""), KD_HR(0x8004705F));
  const PublishedError published = TakePublishedError();
  EXPECT_TRUE(published.present);
  EXPECT_TRUE(published.source.empty());
  EXPECT_EQ(Narrow(published.description), "Keldarion: Instrument reset failed.");
}

// ---- Named operations ---------------------------------------------------------
struct NamedCase {
  const char* name;
  std::function<HRESULT(kd::IErrorReporter&)> report;
  HRESULT status;
  std::u16string_view description;
};

// A null of type BSTR, so the null cases pass the same type as bstrValue.
BSTR NullBstr() { return nullptr; }

TEST_F(ErrorReporterTest, NamedOperationsReportTheirMessagesWithTheirInserts) {
  // The current member is get_Channels; "X" is the extra text.
  BSTR bstrValue = SysAllocString(u"bstr");
  const std::u16string objectValue = u"object";
  // Overloads without a method name take get_Channels from the fixture's call. The cases using
  // bstrValue and objectValue capture them by reference.
  const NamedCase cases[] = {
      {"ModelNotSupported", [](auto& r) { return r.ReportModelNotSupported(u"F", u"X"); }, KD_HR(0x80044216),
       u"Instrument model does not support this feature: F.\r\nX"},
      {"PersonalityNotActive", [](auto& r) { return r.ReportPersonalityNotActive(u""); }, KD_HR(0x80044211),
       u"Personality is not active."},
      {"PersonalityNotInstalled", [](auto& r) { return r.ReportPersonalityNotInstalled(u""); },
       KD_HR(0x80044212), u"Personality is not installed."},
      {"MethodNotSupported(method)", [](auto& r) { return r.ReportMethodNotSupported(u"LockObject", u""); },
       KD_HR(0x80047011), u"Does not support this class-compliant feature: method LockObject."},
      {"MethodNotSupported()", [](auto& r) { return r.ReportMethodNotSupported(u""); }, KD_HR(0x80047011),
       u"Does not support this class-compliant feature: method get_Channels."},
      {"PropertyNotSupported(property)", [](auto& r) { return r.ReportPropertyNotSupported(u"High", u""); },
       KD_HR(0x80047012), u"Does not support this class-compliant feature: property High."},
      {"PropertyNotSupported()", [](auto& r) { return r.ReportPropertyNotSupported(u""); }, KD_HR(0x80047012),
       u"Does not support this class-compliant feature: property get_Channels."},
      {"InvalidValue(bool)", [](auto& r) { return r.ReportInvalidValue(u"M", u"P", true, u""); },
       KD_HR(0x80047010), u"Invalid value (True) for method M, parameter P."},
      {"InvalidValue(long)", [](auto& r) { return r.ReportInvalidValue(u"M", u"P", LONG{5}, u"%d", u""); },
       KD_HR(0x80047010), u"Invalid value (5) for method M, parameter P."},
      {"InvalidValue(double)", [](auto& r) { return r.ReportInvalidValue(u"M", u"P", 0.1, u"%.15g", u""); },
       KD_HR(0x80047010), u"Invalid value (0.1) for method M, parameter P."},
      {"InvalidValue(text)", [](auto& r) { return r.ReportInvalidValue(u"M", u"P", u"txt", u""); },
       KD_HR(0x80047010), u"Invalid value (txt) for method M, parameter P."},
      {"InvalidValue(null text)",
       [](auto& r) { return r.ReportInvalidValue(u"M", u"P", static_cast<const WCHAR*>(nullptr), u""); },
       KD_HR(0x80047010), u"Invalid value () for method M, parameter P."},
      {"InvalidValue(BSTR)", [&](auto& r) { return r.ReportInvalidValue(u"M", u"P", bstrValue, u""); },
       KD_HR(0x80047010), u"Invalid value (bstr) for method M, parameter P."},
      {"InvalidValue(null BSTR)", [](auto& r) { return r.ReportInvalidValue(u"M", u"P", NullBstr(), u""); },
       KD_HR(0x80047010), u"Invalid value () for method M, parameter P."},
      {"InvalidValue(string)",
       [&](auto& r) { return r.ReportInvalidValue(u"M", u"P", std::u16string_view(objectValue), u""); },
       KD_HR(0x80047010), u"Invalid value (object) for method M, parameter P."},
      {"InvalidValue(current, bool)", [](auto& r) { return r.ReportInvalidValue(u"P", false, u""); },
       KD_HR(0x80047010), u"Invalid value (False) for method get_Channels, parameter P."},
      {"InvalidValue(current, long)", [](auto& r) { return r.ReportInvalidValue(u"P", LONG{-3}, u"%d", u""); },
       KD_HR(0x80047010), u"Invalid value (-3) for method get_Channels, parameter P."},
      {"InvalidValue(current, double)", [](auto& r) { return r.ReportInvalidValue(u"P", 2.5, u"%.15g", u""); },
       KD_HR(0x80047010), u"Invalid value (2.5) for method get_Channels, parameter P."},
      {"InvalidValue(current, text)", [](auto& r) { return r.ReportInvalidValue(u"P", u"t", u""); },
       KD_HR(0x80047010), u"Invalid value (t) for method get_Channels, parameter P."},
      {"InvalidValue(current, null BSTR)", [](auto& r) { return r.ReportInvalidValue(u"P", NullBstr(), u""); },
       KD_HR(0x80047010), u"Invalid value () for method get_Channels, parameter P."},
      {"InvalidValue(current, string)",
       [&](auto& r) { return r.ReportInvalidValue(u"P", std::u16string_view(objectValue), u""); },
       KD_HR(0x80047010), u"Invalid value (object) for method get_Channels, parameter P."},
      {"AlreadyInitialized", [](auto& r) { return r.ReportAlreadyInitialized(u""); }, KD_HR(0x80047061),
       u"The driver is already initialized."},
      {"BadOptionName", [](auto& r) { return r.ReportBadOptionName(u"N", u""); }, KD_HR(0x8004704B),
       u"The N name in the option string is unknown."},
      {"BadOptionValue", [](auto& r) { return r.ReportBadOptionValue(u"V", u""); }, KD_HR(0x8004704C),
       u"The V value in the option string is unknown."},
      {"BadlyFormedSelector", [](auto& r) { return r.ReportBadlyFormedSelector(u""); }, KD_HR(0x80047066),
       u"The repeated capability selector is badly-formed."},
      {"CannotChangeSimulationState", [](auto& r) { return r.ReportCannotChangeSimulationState(u""); },
       KD_HR(0x80047062), u"The simulation state cannot be changed."},
      {"CannotOpenFile", [](auto& r) { return r.ReportCannotOpenFile(u""); }, KD_HR(0x80047002),
       u"Cannot open file."},
      {"CannotRecover", [](auto& r) { return r.ReportCannotRecover(u""); }, KD_HR(0x80047000),
       u"Unrecoverable failure."},
      {"ChannelNameRequired", [](auto& r) { return r.ReportChannelNameRequired(u""); }, KD_HR(0x80047044),
       u"A channel name is required."},
      {"FileNotFound", [](auto& r) { return r.ReportFileNotFound(u""); }, KD_HR(0x8004705B), u"File not found."},
      {"IdQueryFailed", [](auto& r) { return r.ReportIdQueryFailed(u""); }, KD_HR(0x8004705E),
       u"Instrument ID query failed."},
      {"InstrumentStatus", [](auto& r) { return r.ReportInstrumentStatus(u""); }, KD_HR(0x80047001),
       u"Instrument error detected.  Use ErrorQuery() to determine error(s)."},
      {"InvalidFileFormat", [](auto& r) { return r.ReportInvalidFileFormat(u""); }, KD_HR(0x8004705C),
       u"Invalid file format."},
      {"InvalidNumberOfLevelsInSelector",
       [](auto& r) { return r.ReportInvalidNumberOfLevelsInSelector(u"KeldarionChannel", u""); },
       KD_HR(0x80047063),
       u"The number of levels in the selector is not valid for the KeldarionChannel repeated capability."},
      {"InvalidPathName", [](auto& r) { return r.ReportInvalidPathName(u""); }, KD_HR(0x8004700B),
       u"The path name is invalid."},
      {"InvalidRangeInSelector", [](auto& r) { return r.ReportInvalidRangeInSelector(u"1-9", u"RC", u""); },
       KD_HR(0x80047064), u"The range 1-9 is not valid for the repeated capability RC."},
      {"MissingOptionName", [](auto& r) { return r.ReportMissingOptionName(u""); }, KD_HR(0x80047049),
       u"The option string is missing an option name."},
      {"MissingOptionValue", [](auto& r) { return r.ReportMissingOptionValue(u""); }, KD_HR(0x8004704A),
       u"The option string is missing an option value."},
      {"NotInitialized", [](auto& r) { return r.ReportNotInitialized(u""); }, KD_HR(0x8004701D),
       u"A connection to the instrument has not been established."},
      {"NullPointer(current)", [](auto& r) { return r.ReportNullPointer(u"val", u""); }, KD_HR(0x80047058),
       u"Null pointer passed for method get_Channels, parameter val."},
      {"NullPointer(method)", [](auto& r) { return r.ReportNullPointer(u"M", u"P", u""); }, KD_HR(0x80047058),
       u"Null pointer passed for method M, parameter P."},
      {"OperationPending", [](auto& r) { return r.ReportOperationPending(u""); }, KD_HR(0x80047057),
       u"Operation in progress."},
      {"OutOfMemory", [](auto& r) { return r.ReportOutOfMemory(u""); }, KD_HR(0x80047056),
       u"Could not allocate necessary memory."},
      {"ReadingFile", [](auto& r) { return r.ReportReadingFile(u""); }, KD_HR(0x80047003), u"Error reading file."},
      {"ResetFailed", [](auto& r) { return r.ReportResetFailed(u""); }, KD_HR(0x8004705F),
       u"Instrument reset failed."},
      {"ResourceUnknown", [](auto& r) { return r.ReportResourceUnknown(u""); }, KD_HR(0x80047060),
       u"Unknown resource."},
      {"StatusNotAvailable", [](auto& r) { return r.ReportStatusNotAvailable(u""); }, KD_HR(0x8004705D),
       u"The instrument status is not available."},
      {"TooManyOpenFiles", [](auto& r) { return r.ReportTooManyOpenFiles(u""); }, KD_HR(0x80047023),
       u"Too many files are opened."},
      {"UnexpectedResponse", [](auto& r) { return r.ReportUnexpectedResponse(u""); }, KD_HR(0x80047059),
       u"Unexpected response from the instrument."},
      {"UnknownChannelName", [](auto& r) { return r.ReportUnknownChannelName(u""); }, KD_HR(0x80047020),
       u"Unknown channel name."},
      {"UnknownNameInSelector", [](auto& r) { return r.ReportUnknownNameInSelector(u""); }, KD_HR(0x80047065),
       u"Unknown name in selector."},
      {"UnknownPhysicalIdentifier", [](auto& r) { return r.ReportUnknownPhysicalIdentifier(u""); },
       KD_HR(0x80047067), u"Unknown physical repeated capability selector."},
      {"ValueNotSupported(current)", [](auto& r) { return r.ReportValueNotSupported(u"3", u"Type", u""); },
       KD_HR(0x80047013),
       u"Does not support this class-compliant feature: (enumeration) value 3 passed as the value for parameter "
       u"Type in method get_Channels."},
      {"ValueNotSupported(method)", [](auto& r) { return r.ReportValueNotSupported(u"3", u"Type", u"M", u""); },
       KD_HR(0x80047013),
       u"Does not support this class-compliant feature: (enumeration) value 3 passed as the value for parameter "
       u"Type in method M."},
      {"WritingFile", [](auto& r) { return r.ReportWritingFile(u""); }, KD_HR(0x80047004), u"Error writing file."},
      {"ErrorQueryNotSupported", [](auto& r) { return r.ReportErrorQueryNotSupported(u""); }, KD_HR(0x00047068),
       u"Error query is not supported by this instrument."},
      {"IdQueryNotSupported", [](auto& r) { return r.ReportIdQueryNotSupported(u""); }, KD_HR(0x00047065),
       u"ID Query is not supported by this instrument."},
      {"ResetNotSupported", [](auto& r) { return r.ReportResetNotSupported(u""); }, KD_HR(0x00047066),
       u"Reset is not supported by this instrument."},
      {"RevisionQueryNotSupported", [](auto& r) { return r.ReportRevisionQueryNotSupported(u""); },
       KD_HR(0x00047069), u"Firmware revision query is not supported by this instrument."},
      {"SelfTestNotSupported", [](auto& r) { return r.ReportSelfTestNotSupported(u""); }, KD_HR(0x00047067),
       u"Self test is not supported by this instrument."},
      {"ChannelNotEnabled", [](auto& r) { return r.ReportChannelNotEnabled(u""); }, KD_HR(0x80042001),
       u"Specified channel is not enabled."},
      {"UnableToPerformMeasurement", [](auto& r) { return r.ReportUnableToPerformMeasurement(u""); },
       KD_HR(0x80042002), u"Unable to perform desired measurement operation."},
      {"MaxTimeExceeded", [](auto& r) { return r.ReportMaxTimeExceeded(u""); }, KD_HR(0x80042003),
       u"Maximum time exceeded before the operation completed."},
      {"InvalidAcquisitionType", [](auto& r) { return r.ReportInvalidAcquisitionType(u""); }, KD_HR(0x80042004),
       u"Invalid acquisition type."},
  };
  // Calls go through the IErrorReporter interface, so the interface's overloads are the ones
  // tested.
  kd::IErrorReporter& reporter = reporter_;
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.report(reporter), c.status);
    const PublishedError published = TakePublishedError();
    EXPECT_EQ(Narrow(published.description), Narrow(u"Keldarion: " + std::u16string(c.description)));
    EXPECT_EQ(published.guid, IID_IKeldarion);
  }
  // Freed only after the loop, because the cases refer to bstrValue until every one has run.
  SysFreeString(bstrValue);
}

}  // namespace
