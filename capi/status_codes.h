// IVI-C status codes: the fixed conversion of the driver's HRESULTs into
// ViStatus values, the C API's own English texts for them, and the recording
// of a failure's description in the IVI-C session (or, for VI_NULL, as the
// calling thread's error).
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "Keldarion.h"
#include "platform/wintypes.h"

namespace kd::capi {

// One HRESULT the driver produces, the ViStatus it becomes, and the text
// Keldarion_error_message gives for that status. The placeholders %1 to %3
// of the texts are never filled.
struct StatusRow {
  HRESULT hr;
  ViStatus status;
  std::u16string_view text;
  // What a session records for the status when the failure brought no
  // description of its own: the text without the inserts that only the
  // member knew. Empty when the text has no placeholder.
  std::u16string_view withoutInserts = {};
};

// The 51 rows: every HRESULT of the driver's message table, and 0.
std::span<const StatusRow> StatusRows();

// HRESULT -> ViStatus over the rows; every other HRESULT has no entry.
class StatusCodeMap {
 public:
  StatusCodeMap();
  std::optional<ViStatus> Find(HRESULT hr) const;

 private:
  std::unordered_map<HRESULT, ViStatus> statuses_;
};

// ViStatus -> text over the rows.
class StatusTextMap {
 public:
  StatusTextMap();
  // The empty text for a status without a row.
  std::u16string_view Find(ViStatus status) const;
  // The text to record when nothing fills its placeholders.
  std::u16string_view FindWithoutInserts(ViStatus status) const;

 private:
  std::unordered_map<ViStatus, const StatusRow*> rows_;
};

// The process's tables, built on first use, once.
const StatusCodeMap& GetStatusCodeMap();
const StatusTextMap& GetStatusTextMap();

// The conversion after every COM call of the C API. S_OK gives 0 and records
// nothing. Any other HRESULT gives its row's status (warnings too) or
// KELDARION_ERROR_UNMAPPED_COM_STATUS, and becomes the session's error
// (ReportComError).
ViStatus ConvertComStatus(ViSession vi, HRESULT hr);

// Records `status` for the failed (or warning) COM call `hr` and returns it.
// The description is the one the driver published with the call, taken from
// the thread's COM error information. A call that left none gets the
// status's own text without its placeholders, or for a status without a row
// the system's text for a failing `hr` (empty otherwise): never the
// description of an earlier failure, which the session may still hold.
ViStatus ReportComError(ViSession vi, HRESULT hr, ViStatus status);
ViStatus ReportUnmappedComError(ViSession vi, HRESULT hr);

// Records `status` for a COM call that publishes no error information
// (activation, QueryInterface): the status's own text without its
// placeholders, or the system's text for a failing `hr`. Error information the thread may still hold from an
// earlier call is not looked at.
ViStatus ReportComErrorWithoutInfo(ViSession vi, HRESULT hr, ViStatus status);

// Records status and text (converted to the ANSI code page) as the session's
// error, or as the thread's error for VI_NULL and for a session whose close
// is under way or done (ClosingSession); returns `status` whatever the
// session library answered.
ViStatus SetIviCSessionError(ViSession vi, ViStatus status, std::u16string_view text);

// The status's text, or the empty text.
std::u16string_view LookupStatusText(ViStatus status);

// SetIviCSessionError with the status's own text, without its
// placeholders: nothing here knows what they stand for.
ViStatus ReportStatus(ViSession vi, ViStatus status);

// IVI_ERROR_NULL_POINTER for an output pointer that is NULL, recorded as
// "Parameter <parameter> is VI_NULL.".
ViStatus ReportNullPointer(ViSession vi, std::string_view parameter);

}  // namespace kd::capi
