/*
 * Keeps one table of the driver's statuses and builds two lookups from it, HRESULT to ViStatus and
 * ViStatus to its row, each built once per process. ConvertComStatus is the entry after a COM
 * call: it maps the HRESULT and passes it to ReportComError. ReportComError prefers the
 * description in the thread's COM error information, then the row's text without inserts, then the
 * system's message for the HRESULT. Every recording except ReportNullPointer ends in
 * SetIviCSessionError, which converts the text to ANSI and moves it to the thread's error when the
 * session is closing or refuses it.
 */
#include "capi/status_codes.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "IviCShared.h"
#include "capi/closing_sessions.h"
#include "platform/bstr.h"
#include "platform/comptr.h"
#include "platform/library_static.h"
#include "platform/message.h"
#include "platform/oleauto.h"
#include "platform/text.h"

namespace kd::capi {
namespace {

// The codes are written as unsigned hex so that those with the high bit set need no negative
// literals; the conversion to the signed ViStatus wraps modulo 2^32, which C++20 defines.
constexpr ViStatus Vi(std::uint32_t status) { return static_cast<ViStatus>(status); }

// The C API's own wording, which differs from the message-table texts that
// a COM description carries. Two blanks stand where the texts have them.
constexpr StatusRow kStatusRows[] = {
    {KD_HR(0x80047000), Vi(0xBFFA0000), u"Failure cannot recover."},
    {KD_HR(0x80047001), Vi(0xBFFA0001), u"Instrument error detected.  Use ErrorQuery() to determine the error(s)."},
    {KD_HR(0x80047002), Vi(0xBFFA0002), u"Cannot open file."},
    {KD_HR(0x80047003), Vi(0xBFFA0003), u"Error reading file."},
    {KD_HR(0x80047004), Vi(0xBFFA0004), u"Error writing file."},
    {KD_HR(0x8004700B), Vi(0xBFFA000B), u"The pathname is invalid."},
    {KD_HR(0x80047010), Vi(0xBFFA0010), u"Invalid value (%1) for method %2, parameter %3.", u"Invalid value."},
    {KD_HR(0x80047011), Vi(0xBFFA0011), u"Does not support this class-compliant feature: method %1",
     u"Does not support this class-compliant method."},
    {KD_HR(0x80047012), Vi(0xBFFA0012), u"Does not support this class-compliant feature: property %1.",
     u"Does not support this class-compliant property."},
    {KD_HR(0x80047013), Vi(0xBFFA0013),
     u"Does not support this class-compliant feature:  (enumeration) value %1 passed as the value for parameter "
     u"%2 in method %3.",
     u"Does not support this class-compliant feature: the (enumeration) value passed."},
    {KD_HR(0x8004701D), Vi(0xBFFA001D), u"A connection to the instrument has not been established."},
    {KD_HR(0x80047020), Vi(0xBFFA0020), u"Unknown channel name."},
    {KD_HR(0x80047023), Vi(0xBFFA0023), u"Too many files are open."},
    {KD_HR(0x80047044), Vi(0xBFFA0044), u"A channel name is required."},
    {KD_HR(0x80047049), Vi(0xBFFA0049), u"The option string is missing an option name."},
    {KD_HR(0x8004704A), Vi(0xBFFA004A), u"The option string is missing an option value."},
    {KD_HR(0x8004704B), Vi(0xBFFA004B), u"The %1 name in the option string is unknown.",
     u"A name in the option string is unknown."},
    {KD_HR(0x8004704C), Vi(0xBFFA004C), u"The %1 value in the option string is unknown.",
     u"A value in the option string is unknown."},
    {KD_HR(0x80047056), Vi(0xBFFA0056), u"Could not allocate necessary memory."},
    {KD_HR(0x80047057), Vi(0xBFFA0057), u"Operation in progress."},
    {KD_HR(0x80047058), Vi(0xBFFA0058), u"Null pointer passed for method %1, parameter %2.", u"Null pointer passed."},
    {KD_HR(0x80047059), Vi(0xBFFA0059), u"Unexpected response from instrument."},
    {KD_HR(0x8004705B), Vi(0xBFFA005B), u"File not found."},
    {KD_HR(0x8004705C), Vi(0xBFFA005C), u"Invalid file format."},
    {KD_HR(0x8004705D), Vi(0xBFFA005D), u"The instrument status is not available."},
    {KD_HR(0x8004705E), Vi(0xBFFA005E), u"Instrument ID query failed."},
    {KD_HR(0x8004705F), Vi(0xBFFA005F), u"Instrument reset failed."},
    {KD_HR(0x80047060), Vi(0xBFFA0060), u"Unknown resource."},
    {KD_HR(0x80047061), Vi(0xBFFA0061), u"The driver is already initialized."},
    {KD_HR(0x80047062), Vi(0xBFFA0062), u"The simulation state cannot be changed."},
    {KD_HR(0x80047063), Vi(0xBFFA0063),
     u"The number of levels in the selector is not valid for the %1 repeated capability.",
     u"The number of levels in the selector is not valid for the repeated capability."},
    {KD_HR(0x80047064), Vi(0xBFFA0064), u"The range %1 is not valid for the repeated capability %2.",
     u"The range is not valid for the repeated capability."},
    {KD_HR(0x80047065), Vi(0xBFFA0065), u"Unknown name in selector."},
    {KD_HR(0x80047066), Vi(0xBFFA0066), u"The repeated capability selector is badly-formed."},
    {KD_HR(0x80047067), Vi(0xBFFA0067), u"Unknown physical repeated capability selector."},
    {KD_HR(0x80042001), Vi(0xBFFA2001), u"Specified channel is not enabled."},
    {KD_HR(0x80042002), Vi(0xBFFA2002), u"Unable to perform desired measurement operation."},
    {KD_HR(0x80042003), Vi(0xBFFA2003), u"Maximum time exceeded before the operation completed."},
    {KD_HR(0x80042004), Vi(0xBFFA2004), u"Invalid acquisition type."},
    {KD_HR(0x80044211), Vi(0xBFFA4211), u"Personality is not active."},
    {KD_HR(0x80044212), Vi(0xBFFA4212), u"Personality is not installed."},
    {KD_HR(0x80044214), Vi(0xBFFA4214), u"I/O error."},
    {KD_HR(0x80044215), Vi(0xBFFA4215), u"I/O timeout error."},
    {KD_HR(0x80044216), Vi(0xBFFA4216), u"Instrument model does not support this feature."},
    {KD_HR(0x00000000), Vi(0x00000000), u"Success."},
    {KD_HR(0x00047065), Vi(0x3FFA0065), u"ID Query is not supported by this instrument."},
    {KD_HR(0x00047066), Vi(0x3FFA0066), u"Reset is not supported by this instrument."},
    {KD_HR(0x00047067), Vi(0x3FFA0067), u"Self test is not supported by this instrument."},
    {KD_HR(0x00047068), Vi(0x3FFA0068), u"Error query is not supported by this instrument."},
    {KD_HR(0x00047069), Vi(0x3FFA0069), u"Firmware revision query is not supported by this instrument."},
    {KD_HR(0x00042001), Vi(0x3FFA2001), u"One of the elements in the waveform array is invalid."},
};
// This keeps the table in step with the 51 rows the header promises: adding or removing a row
// breaks the build until both change.
static_assert(std::size(kStatusRows) == 51);

// The system's text for a failing HRESULT, without its line end; empty when
// the system has none.
std::u16string SystemText(HRESULT hr) {
  // Success codes, warnings included, get no system text and yield the empty string.
  if (SUCCEEDED(hr)) return {};
  WCHAR buffer[512];
  // FormatMessageW returns 0 when the system has no message or the 512-character buffer is too
  // small; both cases give the empty text.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(hr), LANG_ENGLISH_US, buffer, std::size(buffer), nullptr);
  std::u16string_view text(buffer, length);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.remove_suffix(1);
  // The text is copied out because the view points into the local buffer, which dies on return.
  return std::u16string(text);
}

}  // namespace

// The span views the static table, so it stays valid for the life of the process.
std::span<const StatusRow> StatusRows() { return kStatusRows; }

StatusCodeMap::StatusCodeMap() {
  // If a key repeats, emplace keeps the first row's entry.
  for (const StatusRow& row : kStatusRows) statuses_.emplace(row.hr, row.status);
}

std::optional<ViStatus> StatusCodeMap::Find(HRESULT hr) const {
  const auto it = statuses_.find(hr);
  if (it == statuses_.end()) return std::nullopt;
  return it->second;
}

StatusTextMap::StatusTextMap() {
  // The map holds pointers into the constant table, so the texts it returns never dangle.
  for (const StatusRow& row : kStatusRows) rows_.emplace(row.status, &row);
}

std::u16string_view StatusTextMap::Find(ViStatus status) const {
  const auto it = rows_.find(status);
  return it == rows_.end() ? std::u16string_view() : it->second->text;
}

std::u16string_view StatusTextMap::FindWithoutInserts(ViStatus status) const {
  const auto it = rows_.find(status);
  if (it == rows_.end()) return {};
  // Rows without placeholders leave withoutInserts empty and fall back to the full text; the
  // "Invalid value (%1)…" row gives "Invalid value.".
  return it->second->withoutInserts.empty() ? it->second->text : it->second->withoutInserts;
}

const StatusCodeMap& GetStatusCodeMap() {
  // The function-local static is built on the first call, and C++ makes that initialization
  // thread-safe.
  static const LibraryStatic<StatusCodeMap> map;
  return map.get();
}

const StatusTextMap& GetStatusTextMap() {
  static const LibraryStatic<StatusTextMap> map;
  return map.get();
}

ViStatus ConvertComStatus(ViSession vi, HRESULT hr) {
  // Only S_OK is silent. Other success codes such as S_FALSE either find a row's status or become
  // the unmapped status, and are recorded like failures.
  if (hr == S_OK) return VI_SUCCESS;
  if (const std::optional<ViStatus> status = GetStatusCodeMap().Find(hr)) return ReportComError(vi, hr, *status);
  return ReportUnmappedComError(vi, hr);
}

ViStatus ReportComError(ViSession vi, HRESULT hr, ViStatus status) {
  // Taking the error information also clears it, so a later call cannot
  // pick up this call's description.
  ComPtr<IErrorInfo> info;
  // GetErrorInfo answers S_FALSE with no object when the thread holds none, so both the result and
  // the pointer are checked.
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) == S_OK && info) {
    BStr description;
    // A failed GetDescription leaves the description empty, and the empty text is recorded rather
    // than the row's own text.
    if (FAILED(info->GetDescription(description.ReleaseAndGetAddressOf()))) description.Reset();
    return SetIviCSessionError(vi, status, description.View());
  }
  // With no error information, the status's own text or the system text is used instead.
  return ReportComErrorWithoutInfo(vi, hr, status);
}

ViStatus ReportComErrorWithoutInfo(ViSession vi, HRESULT hr, ViStatus status) {
  const std::u16string_view own = GetStatusTextMap().FindWithoutInserts(status);
  if (!own.empty()) return SetIviCSessionError(vi, status, own);
  // This is reached for a status without a row, such as the unmapped status, or a row whose text
  // is empty.
  return SetIviCSessionError(vi, status, SystemText(hr));
}

ViStatus ReportUnmappedComError(ViSession vi, HRESULT hr) {
  return ReportComError(vi, hr, KELDARION_ERROR_UNMAPPED_COM_STATUS);
}

ViStatus SetIviCSessionError(ViSession vi, ViStatus status, std::u16string_view text) {
  const std::string description = WideToAnsi(text);
  // A session that is being closed, or was closed since the call found it,
  // is no place its caller can read: the error becomes the thread's.
  if (vi != VI_NULL && (IsClosing(vi) || IviSession_SetError(vi, status, description.c_str()) != VI_SUCCESS)) {
    // Clearing vi sends the record to the thread's error on the next line.
    vi = VI_NULL;
  }
  if (vi == VI_NULL) IviSession_SetError(VI_NULL, status, description.c_str());
  // The caller always gets the status back, whether or not the session library accepted the
  // record.
  return status;
}

std::u16string_view LookupStatusText(ViStatus status) { return GetStatusTextMap().Find(status); }

ViStatus ReportStatus(ViSession vi, ViStatus status) {
  // For example, the null-pointer status records "Null pointer passed." here.
  return SetIviCSessionError(vi, status, GetStatusTextMap().FindWithoutInserts(status));
}

ViStatus ReportNullPointer(ViSession vi, std::string_view parameter) {
  // Unlike SetIviCSessionError, this records straight on vi, with no move to the thread's error
  // and with the library's answer ignored.
  const std::string text = "Parameter " + std::string(parameter) + " is VI_NULL.";
  IviSession_SetError(vi, IVI_ERROR_NULL_POINTER, text.c_str());
  return IVI_ERROR_NULL_POINTER;
}

}  // namespace kd::capi
