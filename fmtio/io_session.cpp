/*
 * Implements the session members that work on the instrument buffer directly: open and close,
 * terminators, byte order, buffer sizes, flushes, byte and string transfers, argument refusals and
 * the checked raw transport. Open builds the CInstrBuffer and stores the poller, reporter and
 * formatter that later calls rely on; Close drops all of them. Most operations check that the
 * buffer exists, then hold the call's time-out in a TimeoutScope while they delegate to the
 * buffer. ThenCheck and the Checked raw forms add the driver's instrument status poll after a
 * success.
 */
#include "fmtio/io_session.h"

#include <new>
#include <string>

#include "core/node.h"
#include "fmtio/list_items.h"
#include "fmtio/timeout_scope.h"
#include "platform/bstr.h"
#include "platform/com_boundary.h"

namespace kd {
namespace {

constexpr std::u16string_view kNoExtra = u"";

}  // namespace

CIoSession::~CIoSession() = default;

HRESULT CIoSession::ReportNotOpen() {
  // Close clears reporter_, so a call after Close, or before any Open, takes this path and gets
  // only the status for the message code.
  if (!reporter_) return UnpublishedReportStatus(msg::kNotInitialized.value);
  return reporter_->ReportNotInitialized(kNoExtra);
}

// ---- Open and close ----------------------------------------------------------

HRESULT CIoSession::Open(std::u16string_view /*resourceDescriptor*/, IInstrErrorPoller* poller,
                         IErrorReporter* reporter, IEnumFormatter* formatter) {
  // These are checked before anything changes, so a null argument leaves an open session open with
  // its old buffer.
  if (!poller || !reporter || !formatter) return E_POINTER;
  try {
    // The conversions come first, so an allocation failure here still leaves the old buffer in
    // place. The new buffer takes the current terminators, which outlive Close.
    const std::string readTerminator = WideToAnsi(readTerminator_);
    const std::string writeTerminator = WideToAnsi(writeTerminator_);
    // Nothing buffered survives a new Open; it is dropped, not flushed.
    buffer_.reset();
    // If this allocation throws, the old buffer is already gone and the session is left not open.
    buffer_ = std::make_unique<CInstrBuffer>(*this, *reporter, readTerminator, writeTerminator, this);
  } catch (const std::bad_alloc&) {
    // reporter_ may still be null or an earlier reporter, so the report goes through the reporter
    // passed in.
    return reporter->ReportOutOfMemory(u"Failed to create the formatted I/O read and write buffers.");
  }
  // These are stored only once the buffer exists, so an open buffer always comes with the poller,
  // reporter and formatter of the same Open.
  poller_ = poller;
  reporter_ = reporter;
  formatter_ = formatter;
  return S_OK;
}

// Nothing is flushed. The terminators stay for the next Open, and a second Close changes nothing
// further.
HRESULT CIoSession::Close() {
  buffer_.reset();
  poller_ = nullptr;
  reporter_ = nullptr;
  formatter_ = nullptr;
  return S_OK;
}

// ---- Terminators and byte order ----------------------------------------------

void CIoSession::SetReadTerminator(std::u16string_view text) {
  // The text is kept even while closed and reaches a buffer at the next Open; an open buffer gets
  // the 8-bit form now.
  readTerminator_.assign(text);
  if (buffer_) buffer_->SetReadTerminatorBytes(WideToAnsi(text));
}

void CIoSession::SetWriteTerminator(std::u16string_view text) {
  writeTerminator_.assign(text);
  if (buffer_) buffer_->SetWriteTerminatorBytes(WideToAnsi(text));
}

bool CIoSession::GetSwapBytes() { return buffer_ ? buffer_->GetSwapBytes() : false; }

void CIoSession::SetSwapBytes(bool swap) {
  if (buffer_) buffer_->SetSwapBytes(swap);
}

// ---- Buffer sizes, flushes, status ---------------------------------------------

HRESULT CIoSession::SetBufferSize(LONG which, LONG size) {
  if (!IsOpen()) return ReportNotOpen();
  return buffer_->SetBufferSize(which, size);
}

HRESULT CIoSession::GetReadBufferSize(LONG* size) {
  if (!IsOpen()) return ReportNotOpen();
  return buffer_->GetReadBufferSize(size);
}

HRESULT CIoSession::GetWriteBufferSize(LONG* size) {
  if (!IsOpen()) return ReportNotOpen();
  return buffer_->GetWriteBufferSize(size);
}

HRESULT CIoSession::FlushWrite(bool sendEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->FlushWrite(sendEnd);
}

HRESULT CIoSession::FlushRead(LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->FlushRead();
}

// poller_ is set whenever the buffer exists (see Open), so the open check also guards this call.
HRESULT CIoSession::CheckInstrumentStatus() {
  if (!IsOpen()) return ReportNotOpen();
  return poller_->PollInstrumentStatus();
}

HRESULT CIoSession::ThenCheck(HRESULT status, bool check) {
  // Failures and unchecked calls pass through untouched. Otherwise the poll's status replaces the
  // success; for example, S_IO_MORE_DATA with a successful poll becomes the poll's status.
  if (FAILED(status) || !check) return status;
  const HRESULT checked = CheckInstrumentStatus();
  // A byte read that found no byte says so unless the check failed.
  return status == S_IO_END_NO_CHAR && SUCCEEDED(checked) ? status : checked;
}

// This uses reporter_ without an open check; RefuseListTarget calls it only after its own check.
HRESULT CIoSession::RefuseNegative(std::u16string_view parameter, LONG value) {
  return reporter_->ReportInvalidValue(parameter, value, u"%d", kNoExtra);
}

HRESULT CIoSession::RefuseNullOut(const void* out, std::u16string_view parameter) {
  if (!IsOpen()) return ReportNotOpen();
  return out ? S_OK : reporter_->ReportNullPointer(parameter, kNoExtra);
}

// The checks run in this order: not open, then a negative maxCount, then null values. For example,
// (nullptr, 0) gives S_OK, while (nullptr, 3) gives a null-pointer report.
HRESULT CIoSession::RefuseListTarget(const void* values, LONG maxCount) {
  if (!IsOpen()) return ReportNotOpen();
  if (maxCount < 0) return RefuseNegative(u"maxCount", maxCount);
  if (!values && maxCount > 0) return reporter_->ReportNullPointer(u"values", kNoExtra);
  return S_OK;
}

HRESULT CIoSession::RefuseElementCode(LONG elementType, bool textAllowed) {
  if (!IsOpen()) return ReportNotOpen();
  // VT_EMPTY marks a code without a type; a text (VT_BSTR) type passes only when textAllowed is
  // set.
  const VARTYPE type = ElementVarTypeOf(elementType);
  if (type != VT_EMPTY && (textAllowed || type != VT_BSTR)) return S_OK;
  return reporter_->ReportInvalidValue(u"eType", elementType, u"%d", kNoExtra);
}

HRESULT CIoSession::RefuseReadArguments(BSTR* pbstrResult, LONG /*timeout*/) {
  return RefuseNullOut(pbstrResult, u"pbstrResult");
}

HRESULT CIoSession::RefuseReadArguments(SAFEARRAY** ppsaData, LONG elementType, std::u16string_view /*separators*/,
                                        LONG /*timeout*/) {
  // The null check runs first, so a null ppsaData is reported even when the element code is also
  // bad. Text elements are allowed in these arrays.
  const HRESULT status = RefuseNullOut(ppsaData, u"ppsaData");
  return FAILED(status) ? status : RefuseElementCode(elementType, true);
}

// ---- Bytes and strings -----------------------------------------------------------

HRESULT CIoSession::WriteBytesSafeArray(SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->WriteSafeArray(psa, count, written, flushEnd);
}

HRESULT CIoSession::WriteBytes(const BYTE* pBuf, LONG count, LONG* written, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->WriteBytes(pBuf, count, written, flushEnd);
}

HRESULT CIoSession::WriteByte(BYTE c, bool flushEnd, LONG timeout) {
  return WriteBytes(&c, 1, nullptr, flushEnd, timeout);
}

HRESULT CIoSession::WriteStringPsz(const WCHAR* text, bool flushEnd, LONG timeout) {
  // A null pointer is written as empty text. The qualified call does not dispatch virtually, so an
  // override of WriteStringCstr is not reached from here.
  return CIoSession::WriteStringCstr(text ? std::u16string_view(text) : std::u16string_view(), flushEnd, timeout);
}

HRESULT CIoSession::WriteStringBstr(BSTR text, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->WriteBstr(text, nullptr, flushEnd);
}

HRESULT CIoSession::WriteStringCstr(std::u16string_view text, bool flushEnd, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->WriteText(WideToAnsi(text), nullptr, flushEnd);
}

HRESULT CIoSession::ReadBytesSafeArray(SAFEARRAY** ppsa, LONG count, bool flushRead, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->ReadSafeArray(ppsa, count, flushRead);
}

HRESULT CIoSession::ReadBytes(BYTE* pBuf, LONG count, LONG* read, bool flushRead, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  return buffer_->ReadBytes(pBuf, count, read, flushRead);
}

HRESULT CIoSession::ReadByte(BYTE* c, LONG timeout) {
  LONG got = 0;
  // flushRead is false, so the rest of the response stays for later reads. A failure returns as
  // is, leaving *c as ReadBytes left it.
  const HRESULT status = ReadBytes(c, 1, &got, false, timeout);
  if (FAILED(status) || got == 1) return status;
  // The response ended without a byte for this read: no status may pass
  // for one.
  *c = 0;
  return S_IO_END_NO_CHAR;
}

HRESULT CIoSession::ReadStringCstr(std::u16string& result, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  result.clear();
  LONG capacity = 0;
  HRESULT status = buffer_->GetReadBufferSize(&capacity);
  if (FAILED(status)) return status;
  // The nothrow new turns a failed allocation into a report rather than an exception.
  const std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[capacity]);
  if (!block) return reporter_->ReportOutOfMemory(u"Couldn't allocate temporary buffer.");
  // The text grows with the response, up to the new-array limit (a device
  // may stream without END); running out of memory is a status.
  return Guarded([&] {
    // The bytes are converted once at the end: a character of the code
    // page may be cut in two between chunks.
    std::string bytes;
    ListBudget budget(buffer_->NewArrayLimit());
    do {
      LONG got = 0;
      // kKeepSessionTimeout keeps this call's scope in force across every chunk, not only the
      // first.
      status = ReadBytes(block.get(), capacity, &got, false, kKeepSessionTimeout);
      // After a failure the loop still ends in the conversion below, so result holds the text that
      // arrived before the failing chunk.
      if (FAILED(status)) break;
      // Past the budget, the refusal returns before result is assigned, so result stays empty.
      if (!budget.Take(got)) return RefuseLargeRead(*reporter_, buffer_->NewArrayLimit(), u"string");
      bytes.append(reinterpret_cast<const char*>(block.get()), static_cast<std::size_t>(got));
    } while (status == S_IO_MORE_DATA);
    result = AnsiToWide(bytes);
    return status;
  });
}

HRESULT CIoSession::ReadStringBstr(BSTR* pbstrResult, LONG timeout) {
  HRESULT refused = RefuseReadArguments(pbstrResult, timeout);
  if (FAILED(refused)) return refused;
  *pbstrResult = nullptr;
  std::u16string text;
  const HRESULT status = ReadStringCstr(text, timeout);
  if (FAILED(status)) return status;
  // BStr owns the copy until Detach hands it to the caller; a null copy means the allocation
  // failed.
  BStr copy(text);
  if (copy.IsNull()) return reporter_->ReportOutOfMemory(kNoExtra);
  *pbstrResult = copy.Detach();
  return status;
}

// ---- Checked raw transport -------------------------------------------------------

HRESULT CIoSession::ReadChecked(BYTE* buffer, LONG count, LONG* read, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  // Read, ReadBstr and Write are the subclass's raw operations. On success their status is
  // replaced by the poll's.
  const HRESULT status = Read(buffer, count, read, timeout);
  return FAILED(status) ? status : CheckInstrumentStatus();
}

HRESULT CIoSession::ReadBstrChecked(BSTR* text, LONG count, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  const HRESULT status = ReadBstr(text, count, timeout);
  return FAILED(status) ? status : CheckInstrumentStatus();
}

HRESULT CIoSession::WriteChecked(const BYTE* buffer, LONG count, LONG* written, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  const HRESULT status = Write(buffer, count, written, timeout);
  return FAILED(status) ? status : CheckInstrumentStatus();
}

}  // namespace kd
