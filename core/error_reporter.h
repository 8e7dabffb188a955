// The error reporter: turns a message id into the module's message-table
// text, publishes it as the calling thread's COM error information and
// returns the message's HRESULT.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/call_context.h"
#include "core/message_ids.h"
#include "platform/windows.h"

namespace kd {

// The system's text for a Win32 error code or a failing HRESULT as stored
// (with its CR LF), or "" when it has none.
std::u16string SystemErrorText(DWORD code);

// The inserts %1, %2, %3 ... of one message, in order.
using InsertList = std::span<const std::u16string_view>;

namespace detail {
// A null wide pointer (a null BSTR among them) is the empty text.
inline std::u16string_view AsInsert(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}
inline std::u16string_view AsInsert(std::u16string_view text) { return text; }

template <class T>
concept InsertText = requires(const T& t) {
  { AsInsert(t) } -> std::same_as<std::u16string_view>;
};
}  // namespace detail

// The value of the Boolean invalid-value reports. Only a bool binds to it:
// an integer, a real or a pointer, which C++ would turn into a bool without a
// word and report as "True", does not compile. (A VARIANT_BOOL is the same
// type as SHORT, so a caller holding one passes `value != VARIANT_FALSE`.)
class BooleanValue {
 public:
  template <class T>
    requires std::same_as<T, bool>
  constexpr BooleanValue(T value) : value_(value) {}
  constexpr bool Get() const { return value_; }

 private:
  bool value_;
};

// One per driver object; plain virtual operations, no reference counting.
//
// The slot order follows the driver's reporter contract. Report (slot 2) and
// ReportWithText (slot 4) take a variable list of inserts; in C++ they are
// typed templates over a MessageId<N>, checked at compile time for the
// number and the text type of the inserts, so they occupy no virtual slot
// and forward to ReportV and ReportWithTextV.
struct IErrorReporter {
  // 1. Publishes `text` without the message table; see CErrorReporter.
  virtual HRESULT ReportText(HRESULT status, std::u16string_view text) = 0;

  // 2. Report (message id, inserts...).
  template <std::size_t N, detail::InsertText... Inserts>
    requires(sizeof...(Inserts) == N)
  HRESULT Report(MessageId<N> id, const Inserts&... inserts) {
    const std::u16string_view list[N + 1] = {detail::AsInsert(inserts)...};
    return ReportV(id.value, InsertList(list, N));
  }

  // 3. The message of `id` with `inserts`.
  virtual HRESULT ReportV(DWORD id, InsertList inserts) = 0;

  // 4. ReportWithText (message id, extra, inserts...).
  template <std::size_t N, detail::InsertText... Inserts>
    requires(sizeof...(Inserts) == N)
  HRESULT ReportWithText(MessageId<N> id, std::u16string_view extra, const Inserts&... inserts) {
    const std::u16string_view list[N + 1] = {detail::AsInsert(inserts)...};
    return ReportWithTextV(id.value, extra, InsertList(list, N));
  }

  // 5. As ReportV; a non-empty `extra` is appended after CR LF.
  virtual HRESULT ReportWithTextV(DWORD id, std::u16string_view extra, InsertList inserts) = 0;

  // 6-10. The %1 of the I/O reports is the description of the thread's
  // current error information (taken, so cleared), or "".
  virtual HRESULT ReportIoGeneral(std::u16string_view extra) = 0;
  virtual HRESULT ReportIoTimeout(std::u16string_view extra) = 0;
  virtual HRESULT ReportModelNotSupported(std::u16string_view feature, std::u16string_view extra) = 0;
  virtual HRESULT ReportPersonalityNotActive(std::u16string_view extra) = 0;
  virtual HRESULT ReportPersonalityNotInstalled(std::u16string_view extra) = 0;

  // 11-14. The overloads without a method or property name report the
  // member of the current call.
  virtual HRESULT ReportMethodNotSupported(std::u16string_view method, std::u16string_view extra) = 0;
  virtual HRESULT ReportMethodNotSupported(std::u16string_view extra) = 0;
  virtual HRESULT ReportPropertyNotSupported(std::u16string_view property, std::u16string_view extra) = 0;
  virtual HRESULT ReportPropertyNotSupported(std::u16string_view extra) = 0;

  // 15-20. Invalid value of `parameter` of `method`. Numbers are formatted
  // with the caller's wide printf `format` ("%d", "%.15g"); a null text or
  // BSTR is "".
  virtual HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                     BooleanValue value, std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                     LONG value, std::u16string_view format,
                                     std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                     double value, std::u16string_view format,
                                     std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                     const WCHAR* value, std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                     BSTR value, std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                                     std::u16string_view value, std::u16string_view extra) = 0;
  // 21-26. The same for the member of the current call.
  virtual HRESULT ReportInvalidValue(std::u16string_view parameter, BooleanValue value,
                                     std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view parameter, LONG value,
                                     std::u16string_view format, std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view parameter, double value,
                                     std::u16string_view format, std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view parameter, const WCHAR* value,
                                     std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view parameter, BSTR value,
                                     std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidValue(std::u16string_view parameter, std::u16string_view value,
                                     std::u16string_view extra) = 0;

  // 27-60.
  virtual HRESULT ReportAlreadyInitialized(std::u16string_view extra) = 0;
  virtual HRESULT ReportBadOptionName(std::u16string_view name, std::u16string_view extra) = 0;
  virtual HRESULT ReportBadOptionValue(std::u16string_view value, std::u16string_view extra) = 0;
  virtual HRESULT ReportBadlyFormedSelector(std::u16string_view extra) = 0;
  virtual HRESULT ReportCannotChangeSimulationState(std::u16string_view extra) = 0;
  virtual HRESULT ReportCannotOpenFile(std::u16string_view extra) = 0;
  virtual HRESULT ReportCannotRecover(std::u16string_view extra) = 0;
  virtual HRESULT ReportChannelNameRequired(std::u16string_view extra) = 0;
  virtual HRESULT ReportFileNotFound(std::u16string_view extra) = 0;
  virtual HRESULT ReportIdQueryFailed(std::u16string_view extra) = 0;
  virtual HRESULT ReportInstrumentStatus(std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidFileFormat(std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidNumberOfLevelsInSelector(std::u16string_view repcap,
                                                        std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidPathName(std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidRangeInSelector(std::u16string_view range, std::u16string_view repcap,
                                               std::u16string_view extra) = 0;
  virtual HRESULT ReportMissingOptionName(std::u16string_view extra) = 0;
  virtual HRESULT ReportMissingOptionValue(std::u16string_view extra) = 0;
  virtual HRESULT ReportNotInitialized(std::u16string_view extra) = 0;
  // 45: the method is the member of the current call.
  virtual HRESULT ReportNullPointer(std::u16string_view parameter, std::u16string_view extra) = 0;
  virtual HRESULT ReportNullPointer(std::u16string_view method, std::u16string_view parameter,
                                    std::u16string_view extra) = 0;
  virtual HRESULT ReportOperationPending(std::u16string_view extra) = 0;
  virtual HRESULT ReportOutOfMemory(std::u16string_view extra) = 0;
  virtual HRESULT ReportReadingFile(std::u16string_view extra) = 0;
  virtual HRESULT ReportResetFailed(std::u16string_view extra) = 0;
  virtual HRESULT ReportResourceUnknown(std::u16string_view extra) = 0;
  virtual HRESULT ReportStatusNotAvailable(std::u16string_view extra) = 0;
  virtual HRESULT ReportTooManyOpenFiles(std::u16string_view extra) = 0;
  virtual HRESULT ReportUnexpectedResponse(std::u16string_view extra) = 0;
  virtual HRESULT ReportUnknownChannelName(std::u16string_view extra) = 0;
  virtual HRESULT ReportUnknownNameInSelector(std::u16string_view extra) = 0;
  virtual HRESULT ReportUnknownPhysicalIdentifier(std::u16string_view extra) = 0;
  // 58: the method is the member of the current call.
  virtual HRESULT ReportValueNotSupported(std::u16string_view value, std::u16string_view parameter,
                                          std::u16string_view extra) = 0;
  virtual HRESULT ReportValueNotSupported(std::u16string_view value, std::u16string_view parameter,
                                          std::u16string_view method, std::u16string_view extra) = 0;
  virtual HRESULT ReportWritingFile(std::u16string_view extra) = 0;

  // 61-65: warnings.
  virtual HRESULT ReportErrorQueryNotSupported(std::u16string_view extra) = 0;
  virtual HRESULT ReportIdQueryNotSupported(std::u16string_view extra) = 0;
  virtual HRESULT ReportResetNotSupported(std::u16string_view extra) = 0;
  virtual HRESULT ReportRevisionQueryNotSupported(std::u16string_view extra) = 0;
  virtual HRESULT ReportSelfTestNotSupported(std::u16string_view extra) = 0;

  // 66. The trimmed text of `id` with `inserts`; on failure publishes the
  // "Internal Error" text and returns DISP_E_EXCEPTION, `text` left empty.
  virtual HRESULT FormatMessageText(DWORD id, InsertList inserts, std::u16string& text) = 0;
  // 67. Publishes `text` with the HRESULT and help context of `id`.
  virtual HRESULT RaiseError(DWORD id, std::u16string_view text) = 0;

  // 68-72: IviScope class errors and warning.
  virtual HRESULT ReportChannelNotEnabled(std::u16string_view extra) = 0;
  virtual HRESULT ReportUnableToPerformMeasurement(std::u16string_view extra) = 0;
  virtual HRESULT ReportMaxTimeExceeded(std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidAcquisitionType(std::u16string_view extra) = 0;
  virtual HRESULT ReportInvalidWfmElement(std::u16string_view extra) = 0;

 protected:
  ~IErrorReporter() = default;
};

// The generic half: message formatting and publishing; knows no message ids.
// It keeps only the driver's class identifier and its call-context provider,
// and no state between calls, so one reporter serves any number of threads.
class CErrorReporter : public IErrorReporter {
 public:
  // `calls` may be null: reports then carry GUID_NULL and an empty member.
  // The message table is the one of `messages`, by default the module that
  // holds this code.
  CErrorReporter(REFCLSID driverClassId, ICallContextProvider* calls, HMODULE messages = nullptr);
  virtual ~CErrorReporter() = default;

  CErrorReporter(const CErrorReporter&) = delete;
  CErrorReporter& operator=(const CErrorReporter&) = delete;

  HRESULT ReportText(HRESULT status, std::u16string_view text) override;
  HRESULT ReportV(DWORD id, InsertList inserts) override;
  HRESULT ReportWithTextV(DWORD id, std::u16string_view extra, InsertList inserts) override;
  HRESULT FormatMessageText(DWORD id, InsertList inserts, std::u16string& text) override;

  // The members of the current call; with no call on the stack (or no
  // provider), GUID_NULL and "".
  IID CurrentInterfaceId() const;
  std::u16string CurrentMemberName() const;

 protected:
  // Sets new error information on the calling thread: `guid`, the driver's
  // ProgID as source (when registered), help file and context only when
  // `helpContext` is not 0, and `description`. Failures are swallowed.
  void PublishErrorInfo(REFGUID guid, std::u16string_view description, DWORD helpContext) const;

 private:
  const CCallContext* CurrentCall() const;

  CLSID driverClassId_;
  ICallContextProvider* calls_;
  HMODULE messages_;
};

// The driver's reporter: every named report with this driver's message ids,
// and RaiseError with the id -> HRESULT and help context table.
class CKeldarionErrorReporter final : public CErrorReporter {
 public:
  using CErrorReporter::CErrorReporter;

  // The HRESULT and help context (0: none) of a message id; E_UNEXPECTED and
  // 0 for an id without one.
  struct MessageCode {
    HRESULT status;
    DWORD helpContext;
  };
  static MessageCode CodeOf(DWORD id);

  HRESULT ReportIoGeneral(std::u16string_view extra) override;
  HRESULT ReportIoTimeout(std::u16string_view extra) override;
  HRESULT ReportModelNotSupported(std::u16string_view feature, std::u16string_view extra) override;
  HRESULT ReportPersonalityNotActive(std::u16string_view extra) override;
  HRESULT ReportPersonalityNotInstalled(std::u16string_view extra) override;
  HRESULT ReportMethodNotSupported(std::u16string_view method, std::u16string_view extra) override;
  HRESULT ReportMethodNotSupported(std::u16string_view extra) override;
  HRESULT ReportPropertyNotSupported(std::u16string_view property, std::u16string_view extra) override;
  HRESULT ReportPropertyNotSupported(std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, BooleanValue value,
                             std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, LONG value,
                             std::u16string_view format, std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, double value,
                             std::u16string_view format, std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                             const WCHAR* value, std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter, BSTR value,
                             std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view method, std::u16string_view parameter,
                             std::u16string_view value, std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view parameter, BooleanValue value,
                             std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view parameter, LONG value, std::u16string_view format,
                             std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view parameter, double value, std::u16string_view format,
                             std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view parameter, const WCHAR* value,
                             std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view parameter, BSTR value,
                             std::u16string_view extra) override;
  HRESULT ReportInvalidValue(std::u16string_view parameter, std::u16string_view value,
                             std::u16string_view extra) override;
  HRESULT ReportAlreadyInitialized(std::u16string_view extra) override;
  HRESULT ReportBadOptionName(std::u16string_view name, std::u16string_view extra) override;
  HRESULT ReportBadOptionValue(std::u16string_view value, std::u16string_view extra) override;
  HRESULT ReportBadlyFormedSelector(std::u16string_view extra) override;
  HRESULT ReportCannotChangeSimulationState(std::u16string_view extra) override;
  HRESULT ReportCannotOpenFile(std::u16string_view extra) override;
  HRESULT ReportCannotRecover(std::u16string_view extra) override;
  HRESULT ReportChannelNameRequired(std::u16string_view extra) override;
  HRESULT ReportFileNotFound(std::u16string_view extra) override;
  HRESULT ReportIdQueryFailed(std::u16string_view extra) override;
  HRESULT ReportInstrumentStatus(std::u16string_view extra) override;
  HRESULT ReportInvalidFileFormat(std::u16string_view extra) override;
  HRESULT ReportInvalidNumberOfLevelsInSelector(std::u16string_view repcap,
                                                std::u16string_view extra) override;
  HRESULT ReportInvalidPathName(std::u16string_view extra) override;
  HRESULT ReportInvalidRangeInSelector(std::u16string_view range, std::u16string_view repcap,
                                       std::u16string_view extra) override;
  HRESULT ReportMissingOptionName(std::u16string_view extra) override;
  HRESULT ReportMissingOptionValue(std::u16string_view extra) override;
  HRESULT ReportNotInitialized(std::u16string_view extra) override;
  HRESULT ReportNullPointer(std::u16string_view parameter, std::u16string_view extra) override;
  HRESULT ReportNullPointer(std::u16string_view method, std::u16string_view parameter,
                            std::u16string_view extra) override;
  HRESULT ReportOperationPending(std::u16string_view extra) override;
  HRESULT ReportOutOfMemory(std::u16string_view extra) override;
  HRESULT ReportReadingFile(std::u16string_view extra) override;
  HRESULT ReportResetFailed(std::u16string_view extra) override;
  HRESULT ReportResourceUnknown(std::u16string_view extra) override;
  HRESULT ReportStatusNotAvailable(std::u16string_view extra) override;
  HRESULT ReportTooManyOpenFiles(std::u16string_view extra) override;
  HRESULT ReportUnexpectedResponse(std::u16string_view extra) override;
  HRESULT ReportUnknownChannelName(std::u16string_view extra) override;
  HRESULT ReportUnknownNameInSelector(std::u16string_view extra) override;
  HRESULT ReportUnknownPhysicalIdentifier(std::u16string_view extra) override;
  HRESULT ReportValueNotSupported(std::u16string_view value, std::u16string_view parameter,
                                  std::u16string_view extra) override;
  HRESULT ReportValueNotSupported(std::u16string_view value, std::u16string_view parameter,
                                  std::u16string_view method, std::u16string_view extra) override;
  HRESULT ReportWritingFile(std::u16string_view extra) override;
  HRESULT ReportErrorQueryNotSupported(std::u16string_view extra) override;
  HRESULT ReportIdQueryNotSupported(std::u16string_view extra) override;
  HRESULT ReportResetNotSupported(std::u16string_view extra) override;
  HRESULT ReportRevisionQueryNotSupported(std::u16string_view extra) override;
  HRESULT ReportSelfTestNotSupported(std::u16string_view extra) override;
  HRESULT RaiseError(DWORD id, std::u16string_view text) override;
  HRESULT ReportChannelNotEnabled(std::u16string_view extra) override;
  HRESULT ReportUnableToPerformMeasurement(std::u16string_view extra) override;
  HRESULT ReportMaxTimeExceeded(std::u16string_view extra) override;
  HRESULT ReportInvalidAcquisitionType(std::u16string_view extra) override;
  HRESULT ReportInvalidWfmElement(std::u16string_view extra) override;

 private:
  HRESULT ReportIoError(MessageId<1> id, std::u16string_view extra);
};

}  // namespace kd
