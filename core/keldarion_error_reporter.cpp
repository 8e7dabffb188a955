/*
 * Maps the driver's message ids to an HRESULT and a help context, and turns each named error into
 * a report that carries that message's inserts. A table sorted by id pairs each id with its status
 * and help context. CodeOf finds a row by binary search, and RaiseError publishes the text as the
 * thread's error information under the current interface, then returns the row's status. Each
 * Report method picks a message id and passes its inserts to ReportWithText in the order the
 * message's %1..%n expect. Overloads without a method name use the current member's name, and
 * numeric, boolean, wide-string and BSTR values are turned into text first.
 */
#include <algorithm>
#include <iterator>
#include <span>

#include "core/error_reporter.h"
#include "keldarion_errors.h"

namespace kd {
namespace {

// One row of kMessageCodes: the status and help context that RaiseError uses for a message id.
struct MessageCodeRow {
  // The key of CodeOf's binary search; the rows must keep their ids in ascending order.
  DWORD id;
  HRESULT status;
  DWORD helpContext;
};

// The driver-specific and IviScope class messages have a help topic.
constexpr DWORD kHelp = 3;

// Every message id with its HRESULT and help context (0: none), by id.
constexpr MessageCodeRow kMessageCodes[] = {
    {0x01, S_OK, 0},
    {0x02, KD_HR(0x80047000), 0},
    {0x03, KD_HR(0x80047001), 0},
    {0x04, KD_HR(0x80047002), 0},
    {0x05, KD_HR(0x80047003), 0},
    {0x06, KD_HR(0x80047004), 0},
    {0x07, KD_HR(0x8004700B), 0},
    {0x08, KD_HR(0x80047010), 0},
    {0x09, KD_HR(0x80047011), 0},
    {0x0A, KD_HR(0x80047012), 0},
    {0x0B, KD_HR(0x80047013), 0},
    {0x0C, KD_HR(0x8004701D), 0},
    {0x0D, KD_HR(0x80047020), 0},
    {0x0E, KD_HR(0x80047023), 0},
    {0x0F, KD_HR(0x80047044), 0},
    {0x10, KD_HR(0x80047049), 0},
    {0x11, KD_HR(0x8004704A), 0},
    {0x12, KD_HR(0x8004704B), 0},
    {0x13, KD_HR(0x8004704C), 0},
    {0x14, KD_HR(0x80047056), 0},
    {0x15, KD_HR(0x80047057), 0},
    {0x16, KD_HR(0x80047058), 0},
    {0x17, KD_HR(0x80047059), 0},
    {0x18, KD_HR(0x8004705B), 0},
    {0x19, KD_HR(0x8004705C), 0},
    {0x1A, KD_HR(0x8004705D), 0},
    {0x1B, KD_HR(0x8004705E), 0},
    {0x1C, KD_HR(0x8004705F), 0},
    {0x1D, KD_HR(0x80047060), 0},
    {0x1E, KD_HR(0x80047061), 0},
    {0x1F, KD_HR(0x80047062), 0},
    {0x20, KD_HR(0x80047063), 0},
    {0x21, KD_HR(0x80047064), 0},
    {0x22, KD_HR(0x80047065), 0},
    {0x23, KD_HR(0x80047066), 0},
    {0x24, KD_HR(0x80047067), 0},
    {0x25, KD_HR(0x00047065), 0},
    {0x26, KD_HR(0x00047066), 0},
    {0x27, KD_HR(0x00047067), 0},
    {0x28, KD_HR(0x00047068), 0},
    {0x29, KD_HR(0x00047069), 0},
    {0x2A, E_KELDARION_IO_GENERAL, kHelp},
    {0x2B, E_KELDARION_IO_TIMEOUT, kHelp},
    {0x2C, E_KELDARION_MODEL_NOT_SUPPORTED, kHelp},
    {0x2D, E_KELDARION_PERSONALITY_NOT_ACTIVE, kHelp},
    {0x2F, E_KELDARION_PERSONALITY_NOT_INSTALLED, kHelp},
    {0x30, KD_HR(0x80042001), kHelp},
    {0x31, KD_HR(0x80042002), kHelp},
    {0x32, KD_HR(0x80042003), kHelp},
    {0x33, KD_HR(0x80042004), kHelp},
    {0x34, KD_HR(0x00042001), kHelp},
};
// Breaks the build when a row is out of order, because CodeOf's lower_bound would then miss rows.
// Equal neighbours still pass this check; with a duplicate id, lower_bound finds the first of the
// rows and the later one is never used.
static_assert(std::is_sorted(std::begin(kMessageCodes), std::end(kMessageCodes),
                             [](const MessageCodeRow& a, const MessageCodeRow& b) { return a.id < b.id; }));

// Formats a LONG or a double, wrapped as a FormatArg, as a one-argument span, so that the
// invalid-value reports can insert the number as text.
std::u16string FormatNumber(std::u16string_view format, const FormatArg& value) {
  std::u16string text;
  // A format that does not fit the value keeps what was formatted so far.
  FormatWideTo(text, format, std::span<const FormatArg>(&value, 1));
  // The string is returned by value because callers take a view of it. That view lasts only until
  // the end of the caller's full expression.
  return text;
}

// The text that a BooleanValue contributes as the %1 insert of kInvalidValue.
std::u16string_view BoolText(bool value) { return value ? u"True" : u"False"; }

// The description of the thread's current error information, which taking
// it clears; "" when there is none or it cannot be read.
std::u16string TakeThreadErrorDescription() {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo returns S_FALSE, not an error, when the thread has no error information, so
  // anything other than S_OK counts as none.
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return {};
  BSTR description = nullptr;
  if (FAILED(info->GetDescription(&description))) return {};
  // The text is copied out before the BSTR is freed on the next line, so the result never refers
  // to freed memory.
  std::u16string text(detail::AsInsert(description));
  SysFreeString(description);
  return text;
}

}  // namespace

// Binary search on id. Example: id 0x2E has no row, so lower_bound stops at the 0x2F row, the ids
// differ, and the result is {E_UNEXPECTED, 0}. Any id above 0x34 reaches the end of the table with
// the same result.
CKeldarionErrorReporter::MessageCode CKeldarionErrorReporter::CodeOf(DWORD id) {
  const auto row = std::lower_bound(std::begin(kMessageCodes), std::end(kMessageCodes), id,
                                    [](const MessageCodeRow& r, DWORD key) { return r.id < key; });
  // An id with no row, whether it is missing or out of range, still gets a failure status and no
  // help context, so a report is never left without a status.
  if (row == std::end(kMessageCodes) || row->id != id) return {E_UNEXPECTED, 0};
  return {row->status, row->helpContext};
}

// Publishes `text` under the current interface with the row's help context, where 0 means no help
// topic, and returns the status the caller should hand back.
HRESULT CKeldarionErrorReporter::RaiseError(DWORD id, std::u16string_view text) {
  const MessageCode code = CodeOf(id);
  // Runs even for an unknown id, so the caller's text still reaches the thread's error
  // information.
  PublishErrorInfo(CurrentInterfaceId(), text, code.helpContext);
  // Success has no place in error information: report it as an exception.
  return code.status == S_OK ? DISP_E_EXCEPTION : code.status;
}

// The description taken here becomes the single insert that the MessageId<1> type requires. It is
// "" when the thread had no error information, and taking it also leaves the thread without any.
HRESULT CKeldarionErrorReporter::ReportIoError(MessageId<1> id, std::u16string_view extra) {
  const std::u16string description = TakeThreadErrorDescription();
  return ReportWithText(id, extra, description);
}

// kIoGeneral and kIoTimeout differ only in their id; both take the pending I/O error description
// as %1.
HRESULT CKeldarionErrorReporter::ReportIoGeneral(std::u16string_view extra) {
  return ReportIoError(msg::kIoGeneral, extra);
}
HRESULT CKeldarionErrorReporter::ReportIoTimeout(std::u16string_view extra) {
  return ReportIoError(msg::kIoTimeout, extra);
}
// The feature name is %1 of kModelNotSupported.
HRESULT CKeldarionErrorReporter::ReportModelNotSupported(std::u16string_view feature, std::u16string_view extra) {
  return ReportWithText(msg::kModelNotSupported, extra, feature);
}
HRESULT CKeldarionErrorReporter::ReportPersonalityNotActive(std::u16string_view extra) {
  return ReportWithText(msg::kPersonalityNotActive, extra);
}
HRESULT CKeldarionErrorReporter::ReportPersonalityNotInstalled(std::u16string_view extra) {
  return ReportWithText(msg::kPersonalityNotInstalled, extra);
}

// The method name is the only insert, %1.
HRESULT CKeldarionErrorReporter::ReportMethodNotSupported(std::u16string_view method, std::u16string_view extra) {
  return ReportWithText(msg::kMethodNotSupported, extra, method);
}
// Without an explicit name, the member that is running now is reported as the method.
HRESULT CKeldarionErrorReporter::ReportMethodNotSupported(std::u16string_view extra) {
  return ReportMethodNotSupported(CurrentMemberName(), extra);
}
HRESULT CKeldarionErrorReporter::ReportPropertyNotSupported(std::u16string_view property,
                                                            std::u16string_view extra) {
  return ReportWithText(msg::kPropertyNotSupported, extra, property);
}
HRESULT CKeldarionErrorReporter::ReportPropertyNotSupported(std::u16string_view extra) {
  return ReportPropertyNotSupported(CurrentMemberName(), extra);
}

// ---- Invalid values: every overload ends in the text form ----------------
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                                    std::u16string_view value, std::u16string_view extra) {
  // The inserts follow kInvalidValue's order: value as %1, method as %2, parameter as %3. The
  // method and parameter arguments come first here, so they must not be swapped when the call is
  // changed.
  return ReportWithText(msg::kInvalidValue, extra, value, method, parameter);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                                    BooleanValue value, std::u16string_view extra) {
  // The boolean is reported as "True" or "False".
  return ReportInvalidValue(method, parameter, BoolText(value.Get()), extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                                    LONG value, std::u16string_view format,
                                                    std::u16string_view extra) {
  // The view points into the temporary returned by FormatNumber, which lives until this call
  // returns. The call chain must not keep the view beyond that.
  return ReportInvalidValue(method, parameter, std::u16string_view(FormatNumber(format, value)), extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                                    double value, std::u16string_view format,
                                                    std::u16string_view extra) {
  // Uses the same temporary-view rule as the LONG overload; `format` is applied to the double
  // through FormatNumber.
  return ReportInvalidValue(method, parameter, std::u16string_view(FormatNumber(format, value)), extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                                    const WCHAR* value, std::u16string_view extra) {
  // Null-terminated wide strings and BSTRs both become a view through detail::AsInsert before they
  // are inserted.
  return ReportInvalidValue(method, parameter, detail::AsInsert(value), extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                                    BSTR value, std::u16string_view extra) {
  return ReportInvalidValue(method, parameter, detail::AsInsert(value), extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view parameter, BooleanValue value,
                                                    std::u16string_view extra) {
  // Each overload that takes only a parameter name adds CurrentMemberName() as the method, then
  // calls the overload for the same value type.
  return ReportInvalidValue(CurrentMemberName(), parameter, value, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view parameter, LONG value,
                                                    std::u16string_view format, std::u16string_view extra) {
  return ReportInvalidValue(CurrentMemberName(), parameter, value, format, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view parameter, double value,
                                                    std::u16string_view format, std::u16string_view extra) {
  return ReportInvalidValue(CurrentMemberName(), parameter, value, format, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view parameter, const WCHAR* value,
                                                    std::u16string_view extra) {
  return ReportInvalidValue(CurrentMemberName(), parameter, value, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view parameter, BSTR value,
                                                    std::u16string_view extra) {
  return ReportInvalidValue(CurrentMemberName(), parameter, value, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidValue(std::u16string_view parameter, std::u16string_view value,
                                                    std::u16string_view extra) {
  return ReportInvalidValue(CurrentMemberName(), parameter, value, extra);
}

// ---- Common IVI errors ------------------------------------------------------
HRESULT CKeldarionErrorReporter::ReportAlreadyInitialized(std::u16string_view extra) {
  // Most messages in this group take no inserts and pass only `extra`; those that take a name or
  // value pass it as %1.
  return ReportWithText(msg::kAlreadyInitialized, extra);
}
HRESULT CKeldarionErrorReporter::ReportBadOptionName(std::u16string_view name, std::u16string_view extra) {
  return ReportWithText(msg::kBadOptionName, extra, name);
}
HRESULT CKeldarionErrorReporter::ReportBadOptionValue(std::u16string_view value, std::u16string_view extra) {
  return ReportWithText(msg::kBadOptionValue, extra, value);
}
HRESULT CKeldarionErrorReporter::ReportBadlyFormedSelector(std::u16string_view extra) {
  return ReportWithText(msg::kBadlyFormedSelector, extra);
}
HRESULT CKeldarionErrorReporter::ReportCannotChangeSimulationState(std::u16string_view extra) {
  return ReportWithText(msg::kCannotChangeSimulationState, extra);
}
HRESULT CKeldarionErrorReporter::ReportCannotOpenFile(std::u16string_view extra) {
  return ReportWithText(msg::kCannotOpenFile, extra);
}
HRESULT CKeldarionErrorReporter::ReportCannotRecover(std::u16string_view extra) {
  return ReportWithText(msg::kCannotRecover, extra);
}
HRESULT CKeldarionErrorReporter::ReportChannelNameRequired(std::u16string_view extra) {
  return ReportWithText(msg::kChannelNameRequired, extra);
}
HRESULT CKeldarionErrorReporter::ReportFileNotFound(std::u16string_view extra) {
  return ReportWithText(msg::kFileNotFound, extra);
}
HRESULT CKeldarionErrorReporter::ReportIdQueryFailed(std::u16string_view extra) {
  return ReportWithText(msg::kIdQueryFailed, extra);
}
HRESULT CKeldarionErrorReporter::ReportInstrumentStatus(std::u16string_view extra) {
  return ReportWithText(msg::kInstrumentStatus, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidFileFormat(std::u16string_view extra) {
  return ReportWithText(msg::kInvalidFileFormat, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidNumberOfLevelsInSelector(std::u16string_view repcap,
                                                                       std::u16string_view extra) {
  // The repeated-capability name is %1 of kInvalidNumberOfLevelsInSelector.
  return ReportWithText(msg::kInvalidNumberOfLevelsInSelector, extra, repcap);
}
HRESULT CKeldarionErrorReporter::ReportInvalidPathName(std::u16string_view extra) {
  return ReportWithText(msg::kInvalidPathName, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidRangeInSelector(std::u16string_view range, std::u16string_view repcap,
                                                              std::u16string_view extra) {
  // Range as %1 and repeated capability as %2, the same order as the parameters.
  return ReportWithText(msg::kInvalidRangeInSelector, extra, range, repcap);
}
HRESULT CKeldarionErrorReporter::ReportMissingOptionName(std::u16string_view extra) {
  return ReportWithText(msg::kMissingOptionName, extra);
}
HRESULT CKeldarionErrorReporter::ReportMissingOptionValue(std::u16string_view extra) {
  return ReportWithText(msg::kMissingOptionValue, extra);
}
HRESULT CKeldarionErrorReporter::ReportNotInitialized(std::u16string_view extra) {
  return ReportWithText(msg::kNotInitialized, extra);
}
HRESULT CKeldarionErrorReporter::ReportNullPointer(std::u16string_view parameter, std::u16string_view extra) {
  // The current member is filled in as the method, which becomes %1 ahead of the parameter's %2.
  return ReportNullPointer(CurrentMemberName(), parameter, extra);
}
HRESULT CKeldarionErrorReporter::ReportNullPointer(std::u16string_view method, std::u16string_view parameter,
                                                   std::u16string_view extra) {
  return ReportWithText(msg::kNullPointer, extra, method, parameter);
}
HRESULT CKeldarionErrorReporter::ReportOperationPending(std::u16string_view extra) {
  return ReportWithText(msg::kOperationPending, extra);
}
HRESULT CKeldarionErrorReporter::ReportOutOfMemory(std::u16string_view extra) {
  return ReportWithText(msg::kOutOfMemory, extra);
}
HRESULT CKeldarionErrorReporter::ReportReadingFile(std::u16string_view extra) {
  return ReportWithText(msg::kReadingFile, extra);
}
HRESULT CKeldarionErrorReporter::ReportResetFailed(std::u16string_view extra) {
  return ReportWithText(msg::kResetFailed, extra);
}
HRESULT CKeldarionErrorReporter::ReportResourceUnknown(std::u16string_view extra) {
  return ReportWithText(msg::kResourceUnknown, extra);
}
HRESULT CKeldarionErrorReporter::ReportStatusNotAvailable(std::u16string_view extra) {
  return ReportWithText(msg::kStatusNotAvailable, extra);
}
HRESULT CKeldarionErrorReporter::ReportTooManyOpenFiles(std::u16string_view extra) {
  return ReportWithText(msg::kTooManyOpenFiles, extra);
}
HRESULT CKeldarionErrorReporter::ReportUnexpectedResponse(std::u16string_view extra) {
  return ReportWithText(msg::kUnexpectedResponse, extra);
}
HRESULT CKeldarionErrorReporter::ReportUnknownChannelName(std::u16string_view extra) {
  return ReportWithText(msg::kUnknownChannelName, extra);
}
HRESULT CKeldarionErrorReporter::ReportUnknownNameInSelector(std::u16string_view extra) {
  return ReportWithText(msg::kUnknownNameInSelector, extra);
}
HRESULT CKeldarionErrorReporter::ReportUnknownPhysicalIdentifier(std::u16string_view extra) {
  return ReportWithText(msg::kUnknownPhysicalIdentifier, extra);
}
HRESULT CKeldarionErrorReporter::ReportValueNotSupported(std::u16string_view value, std::u16string_view parameter,
                                                         std::u16string_view extra) {
  // Here the method is the last argument, matching the message's %3. That differs from
  // ReportInvalidValue, where the method comes first.
  return ReportValueNotSupported(value, parameter, CurrentMemberName(), extra);
}
HRESULT CKeldarionErrorReporter::ReportValueNotSupported(std::u16string_view value, std::u16string_view parameter,
                                                         std::u16string_view method, std::u16string_view extra) {
  // Passes value, parameter and method as %1, %2 and %3.
  return ReportWithText(msg::kValueNotSupported, extra, value, parameter, method);
}
HRESULT CKeldarionErrorReporter::ReportWritingFile(std::u16string_view extra) {
  return ReportWithText(msg::kWritingFile, extra);
}

// ---- Warnings -----------------------------------------------------------------
HRESULT CKeldarionErrorReporter::ReportErrorQueryNotSupported(std::u16string_view extra) {
  // The rows for ids 0x25 to 0x29 have help context 0, so these reports publish no help topic.
  return ReportWithText(msg::kErrorQueryNotSupported, extra);
}
HRESULT CKeldarionErrorReporter::ReportIdQueryNotSupported(std::u16string_view extra) {
  return ReportWithText(msg::kIdQueryNotSupported, extra);
}
HRESULT CKeldarionErrorReporter::ReportResetNotSupported(std::u16string_view extra) {
  return ReportWithText(msg::kResetNotSupported, extra);
}
HRESULT CKeldarionErrorReporter::ReportRevisionQueryNotSupported(std::u16string_view extra) {
  return ReportWithText(msg::kRevisionQueryNotSupported, extra);
}
HRESULT CKeldarionErrorReporter::ReportSelfTestNotSupported(std::u16string_view extra) {
  return ReportWithText(msg::kSelfTestNotSupported, extra);
}

// ---- IviScope class ------------------------------------------------------------
HRESULT CKeldarionErrorReporter::ReportChannelNotEnabled(std::u16string_view extra) {
  // The rows for ids 0x30 to 0x34 carry kHelp, so these reports publish a help topic under the
  // current interface.
  return ReportWithText(msg::kChannelNotEnabled, extra);
}
HRESULT CKeldarionErrorReporter::ReportUnableToPerformMeasurement(std::u16string_view extra) {
  return ReportWithText(msg::kUnableToPerformMeasurement, extra);
}
HRESULT CKeldarionErrorReporter::ReportMaxTimeExceeded(std::u16string_view extra) {
  return ReportWithText(msg::kMaxTimeExceeded, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidAcquisitionType(std::u16string_view extra) {
  return ReportWithText(msg::kInvalidAcquisitionType, extra);
}
HRESULT CKeldarionErrorReporter::ReportInvalidWfmElement(std::u16string_view extra) {
  return ReportWithText(msg::kInvalidWfmElement, extra);
}

}  // namespace kd
