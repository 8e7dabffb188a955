// HRESULT to ViStatus: the rows and their pattern, the texts, and what each
// conversion leaves as the session's error.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "capi/status_codes.h"
#include "capi_fixture.h"
#include "core/error_reporter.h"
#include "ivi/ivi_errors.h"
#include "platform/text.h"

namespace {

using capi_test::PublishErrorInfo;
using capi_test::RecordedError;
using capi_test::SessionTest;
using capi_test::TakeError;
using capi_test::ThreadHasErrorInfo;
using kd::capi::ConvertComStatus;

using capi_test::Vi;

// The one pattern the rows follow, written independently of them.
ViStatus PatternStatus(HRESULT hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  if ((code & 0xFFFFFF00u) == 0x80047000u) return Vi(0xBFFA0000u | (code & 0xFFu));
  if ((code & 0xFFFFFF00u) == 0x80042000u) return Vi(0xBFFA2000u | (code & 0xFFu));
  if ((code & 0xFFFFFF00u) == 0x80044200u) return Vi(0xBFFA4200u | (code & 0xFFu));
  if ((code & 0xFFFFFF00u) == 0x00047000u) return Vi(0x3FFA0000u | (code & 0xFFu));
  if (code == 0x00042001u) return Vi(0x3FFA2001u);
  return code == 0 ? 0 : KELDARION_ERROR_UNMAPPED_COM_STATUS;
}

TEST(StatusCodes, EveryRowFollowsThePatternOnce) {
  std::set<HRESULT> keys;
  std::set<ViStatus> statuses;
  for (const kd::capi::StatusRow& row : kd::capi::StatusRows()) {
    SCOPED_TRACE(row.hr);
    EXPECT_EQ(row.status, PatternStatus(row.hr));
    EXPECT_EQ(kd::capi::GetStatusCodeMap().Find(row.hr), row.status);
    EXPECT_EQ(kd::capi::LookupStatusText(row.status), row.text);
    keys.insert(row.hr);
    statuses.insert(row.status);
  }
  EXPECT_EQ(keys.size(), 51u);
  EXPECT_EQ(statuses.size(), 51u);
}

TEST(StatusCodes, EveryHresultOfTheMessageTableHasARow) {
  for (DWORD id = 1; id <= 52; ++id) {
    const HRESULT hr = kd::CKeldarionErrorReporter::CodeOf(id).status;
    if (hr == E_UNEXPECTED) continue;  // an id without a message
    EXPECT_TRUE(kd::capi::GetStatusCodeMap().Find(hr).has_value()) << "message " << id;
  }
}

TEST(StatusCodes, OnlyTheListedCodesAreMapped) {
  // Codes that fit the pattern but are not rows, and COM's own codes,
  // positive ones included.
  for (const HRESULT hr : {KD_HR(0x80047005), KD_HR(0x80047068), KD_HR(0x80042005), KD_HR(0x80044213),
                           KD_HR(0x00047064), KD_HR(0x00042002), S_FALSE, E_INVALIDARG, E_OUTOFMEMORY,
                           E_UNEXPECTED, E_POINTER}) {
    EXPECT_FALSE(kd::capi::GetStatusCodeMap().Find(hr).has_value()) << std::hex << hr;
  }
}

TEST(StatusCodes, TextsAreTheCApisOwnWording) {
  struct Case {
    ViStatus status;
    std::u16string_view text;
  };
  const Case cases[] = {
      {Vi(0xBFFA0058), u"Null pointer passed for method %1, parameter %2."},
      {0, u"Success."},
      {Vi(0xBFFA0001), u"Instrument error detected.  Use ErrorQuery() to determine the error(s)."},
      {Vi(0xBFFA0011), u"Does not support this class-compliant feature: method %1"},
      {Vi(0xBFFA0013),
       u"Does not support this class-compliant feature:  (enumeration) value %1 passed as the value for "
       u"parameter %2 in method %3."},
      {Vi(0x3FFA2001), u"One of the elements in the waveform array is invalid."},
      // No row: the empty text.
      {KELDARION_ERROR_UNMAPPED_COM_STATUS, u""},
      {IVI_ERROR_INVALID_ATTRIBUTE, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kd::capi::LookupStatusText(c.status), c.text) << std::hex << c.status;
  }
}

// ---- ConvertComStatus --------------------------------------------------------------

class ConvertComStatusTest : public SessionTest {
 protected:
  // An earlier, unrelated failure the session still holds.
  void LeaveOldError() { ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_CANNOT_RECOVER, "old"), VI_SUCCESS); }
};

struct ConvertCase {
  HRESULT hr;
  const char16_t* published;  // the description the member left, or none
  ViStatus status;
  std::string description;
};

TEST_F(ConvertComStatusTest, RecordsTheStatusWithTheRightDescription) {
  const ConvertCase cases[] = {
      // What the member published is what the session records, warnings too.
      {KD_HR(0x80047001), u"Keldarion: Instrument error.\r\n", Vi(0xBFFA0001), "Keldarion: Instrument error.\r\n"},
      {S_IVI_NSUP_RESET, u"Keldarion: Reset is not supported.", Vi(0x3FFA0066), "Keldarion: Reset is not supported."},
      {E_POINTER, u"Keldarion: something", KELDARION_ERROR_UNMAPPED_COM_STATUS, "Keldarion: something"},
      {S_FALSE, u"\u00e9", KELDARION_ERROR_UNMAPPED_COM_STATUS, "\xc3\xa9"},
      // Without error information the new status gets its own text, never
      // the old one's: the status table's, else the system's.
      {KD_HR(0x80047001), nullptr, Vi(0xBFFA0001),
       "Instrument error detected.  Use ErrorQuery() to determine the error(s)."},
      {S_IVI_NSUP_RESET, nullptr, Vi(0x3FFA0066), "Reset is not supported by this instrument."},
      // Nothing here knows what the placeholders stand for: they go, with
      // the words that only led up to them.
      {KD_HR(0x80047013), nullptr, Vi(0xBFFA0013),
       "Does not support this class-compliant feature: the (enumeration) value passed."},
      {KD_HR(0x80047058), nullptr, Vi(0xBFFA0058), "Null pointer passed."},
      {KD_HR(0x8004704C), nullptr, Vi(0xBFFA004C), "A value in the option string is unknown."},
      {E_POINTER, nullptr, KELDARION_ERROR_UNMAPPED_COM_STATUS, "Invalid pointer"},
      {E_UNEXPECTED, nullptr, KELDARION_ERROR_UNMAPPED_COM_STATUS, "Catastrophic failure"},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr, KELDARION_ERROR_UNMAPPED_COM_STATUS,
       "The system cannot find the file specified."},
      {KD_HR(0x80041234), nullptr, KELDARION_ERROR_UNMAPPED_COM_STATUS, ""},
      {S_FALSE, nullptr, KELDARION_ERROR_UNMAPPED_COM_STATUS, ""},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.hr << (c.published ? " with" : " without") << " error info");
    LeaveOldError();
    if (c.published) PublishErrorInfo(c.published);
    EXPECT_EQ(ConvertComStatus(vi_, c.hr), c.status);
    EXPECT_EQ(TakeError(vi_), (RecordedError{c.status, c.description}));
    // The information was taken, so no later call can pair it with its own
    // status.
    EXPECT_FALSE(ThreadHasErrorInfo());
  }
}

TEST_F(ConvertComStatusTest, NoStatusIsRecordedWithAnUnfilledPlaceholder) {
  for (const kd::capi::StatusRow& row : kd::capi::StatusRows()) {
    if (row.hr == S_OK) continue;
    SCOPED_TRACE(testing::Message() << std::hex << row.hr);
    const bool placeholders = row.text.find(u'%') != std::u16string_view::npos;
    EXPECT_EQ(placeholders, !row.withoutInserts.empty());
    for (const bool viaStatus : {false, true}) {
      EXPECT_EQ(viaStatus ? kd::capi::ReportStatus(vi_, row.status) : ConvertComStatus(vi_, row.hr), row.status);
      const RecordedError recorded = TakeError(vi_);
      EXPECT_EQ(recorded.description.find('%'), std::string::npos) << recorded.description;
      if (!placeholders) {
        EXPECT_EQ(recorded.description, kd::WideToAnsi(row.text));
      }
    }
  }
}

TEST_F(ConvertComStatusTest, SuccessRecordsNothing) {
  LeaveOldError();
  PublishErrorInfo(u"left by someone else");
  EXPECT_EQ(ConvertComStatus(vi_, S_OK), VI_SUCCESS);
  EXPECT_EQ(TakeError(vi_), (RecordedError{IVI_ERROR_CANNOT_RECOVER, "old"}));
}

TEST_F(ConvertComStatusTest, WithoutASessionTheThreadKeepsTheError) {
  PublishErrorInfo(u"Keldarion: Failure cannot recover.");
  EXPECT_EQ(ConvertComStatus(VI_NULL, E_IVI_CANNOT_RECOVER), IVI_ERROR_CANNOT_RECOVER);
  EXPECT_EQ(TakeError(VI_NULL), (RecordedError{IVI_ERROR_CANNOT_RECOVER, "Keldarion: Failure cannot recover."}));
  EXPECT_EQ(TakeError(vi_), RecordedError{});
}

TEST_F(ConvertComStatusTest, ReportStatusUsesTheTableText) {
  EXPECT_EQ(kd::capi::ReportStatus(vi_, IVI_ERROR_NOT_INITIALIZED), IVI_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(TakeError(vi_), (RecordedError{IVI_ERROR_NOT_INITIALIZED,
                                           "A connection to the instrument has not been established."}));
  // A code without a row is recorded with the empty description.
  EXPECT_EQ(kd::capi::ReportStatus(vi_, IVI_ERROR_TYPES_DO_NOT_MATCH), IVI_ERROR_TYPES_DO_NOT_MATCH);
  EXPECT_EQ(TakeError(vi_), (RecordedError{IVI_ERROR_TYPES_DO_NOT_MATCH, ""}));
}

}  // namespace
