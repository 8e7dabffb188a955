#include "fmtio/io_session.h"

#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "core/node.h"
#include "fmtio/timeout_scope.h"
#include "platform/bstr.h"

namespace kd {
namespace {

constexpr std::u16string_view kNoExtra = u"";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A decimal real at the start of `text` (blanks and a sign allowed, trailing
// characters ignored), as the C library reads it in the "C" locale.
bool ParseLeadingReal(std::string_view text, double& value) {
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // A second sign is no number; from_chars would take it.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) return false;
  const char* const first = text.data() + at;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end == first) return false;
  if (negative) value = -value;
  return true;
}

}  // namespace

CIoSession::~CIoSession() = default;

HRESULT CIoSession::ReportNotOpen() {
  if (!reporter_) return UnpublishedReportStatus(msg::kNotInitialized.value);
  return reporter_->ReportNotInitialized(kNoExtra);
}

// ---- Open and close ----------------------------------------------------------

HRESULT CIoSession::Open(std::u16string_view /*resourceDescriptor*/, IInstrErrorPoller* poller,
                         IErrorReporter* reporter, IEnumFormatter* formatter) {
  if (!poller || !reporter || !formatter) return E_POINTER;
  try {
    const std::string readTerminator = WideToAnsi(readTerminator_);
    const std::string writeTerminator = WideToAnsi(writeTerminator_);
    // Nothing buffered survives a new Open; it is dropped, not flushed.
    buffer_.reset();
    buffer_ = std::make_unique<CInstrBuffer>(*this, *reporter, readTerminator, writeTerminator);
  } catch (const std::bad_alloc&) {
    return reporter->ReportOutOfMemory(u"Failed to create the formatted I/O read and write buffers.");
  }
  poller_ = poller;
  reporter_ = reporter;
  formatter_ = formatter;
  return S_OK;
}

HRESULT CIoSession::Close() {
  buffer_.reset();
  poller_ = nullptr;
  reporter_ = nullptr;
  formatter_ = nullptr;
  return S_OK;
}

// ---- Terminators and byte order ----------------------------------------------

void CIoSession::SetReadTerminator(std::u16string_view text) {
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

HRESULT CIoSession::CheckInstrumentStatus() {
  if (!IsOpen()) return ReportNotOpen();
  return poller_->PollInstrumentStatus();
}

// ---- The framework's fixed commands --------------------------------------------

HRESULT CIoSession::QueryStringCstrChecked(std::u16string_view cmd, std::u16string& result, LONG timeout) {
  HRESULT status = WriteStringCstr(cmd, true, timeout);
  if (FAILED(status)) return status;
  status = ReadStringCstr(result, timeout);
  if (FAILED(status)) return status;
  return CheckInstrumentStatus();
}

HRESULT CIoSession::QueryNumberI4Checked(std::u16string_view cmd, LONG& value, bool flushRead, LONG timeout) {
  HRESULT status = WriteStringCstr(cmd, true, timeout);
  if (FAILED(status)) return status;
  status = ReadReplyAsI4(value, timeout);
  if (FAILED(status) || !flushRead) return status;
  return CheckInstrumentStatus();
}

HRESULT CIoSession::WriteStringPszChecked(const WCHAR* text, bool flushEnd, LONG timeout) {
  const HRESULT status = WriteStringPsz(text, flushEnd, timeout);
  if (FAILED(status) || !flushEnd) return status;
  return CheckInstrumentStatus();
}

// The reply to a numeric query: the whole response read as text (so nothing
// of it is left to drop), its leading real number range-checked into 32 bits
// and cut toward zero.
HRESULT CIoSession::ReadReplyAsI4(LONG& value, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  std::u16string reply;
  const HRESULT status = ReadStringCstr(reply, kKeepSessionTimeout);
  if (FAILED(status)) return status;
  double real = 0.0;
  if (!ParseLeadingReal(WideToAnsi(reply), real)) return E_UNEXPECTED;
  if (!(real >= -2147483648.0 && real <= 2147483647.0)) {
    return reporter_->ReportIoGeneral(FormatWide(u"Overflow or underflow reading value of '%e' into a long.", real));
  }
  value = static_cast<LONG>(std::trunc(real));
  return S_OK;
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

HRESULT CIoSession::WriteStringPsz(const WCHAR* text, bool flushEnd, LONG timeout) {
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

HRESULT CIoSession::ReadStringCstr(std::u16string& result, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  TimeoutScope scope(*this, timeout);
  result.clear();
  LONG capacity = 0;
  HRESULT status = buffer_->GetReadBufferSize(&capacity);
  if (FAILED(status)) return status;
  const std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[capacity]);
  if (!block) return reporter_->ReportOutOfMemory(u"Couldn't allocate temporary buffer.");
  // The bytes are converted once at the end: a character of the code page
  // may be cut in two between chunks.
  std::string bytes;
  do {
    LONG got = 0;
    status = ReadBytes(block.get(), capacity, &got, false, kKeepSessionTimeout);
    if (SUCCEEDED(status)) bytes.append(reinterpret_cast<const char*>(block.get()), static_cast<std::size_t>(got));
  } while (status == S_IO_MORE_DATA);
  result = AnsiToWide(bytes);
  return status;
}

HRESULT CIoSession::ReadStringBstr(BSTR* pbstrResult, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
  if (!pbstrResult) return reporter_->ReportNullPointer(u"pbstrResult", kNoExtra);
  *pbstrResult = nullptr;
  std::u16string text;
  const HRESULT status = ReadStringCstr(text, timeout);
  if (FAILED(status)) return status;
  BStr copy(text);
  if (copy.IsNull()) return reporter_->ReportOutOfMemory(kNoExtra);
  *pbstrResult = copy.Detach();
  return status;
}

// ---- Checked raw transport -------------------------------------------------------

HRESULT CIoSession::ReadChecked(BYTE* buffer, LONG count, LONG* read, LONG timeout) {
  if (!IsOpen()) return ReportNotOpen();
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
