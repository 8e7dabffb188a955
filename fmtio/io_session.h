// The formatted-I/O session: the face through which the framework and the
// driver send instrument commands and read responses (IIoSession), over a
// raw transport that a subclass supplies (ILowLevelIo), with the instrument
// buffer between the two.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/call_context.h"
#include "core/enum_formatter.h"
#include "core/error_reporter.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_status.h"
#include "fmtio/low_level_io.h"
#include "platform/windows.h"

namespace kd {

// Every operation with a trailing `timeout` takes kKeepSessionTimeout (-2)
// to leave the session's time-out alone; any other value of -1 or more is
// the time-out for that call, and the previous one is restored afterwards.
// Operations that need the buffer fail with 0x8004701D (message 0x0C) while
// the session is not open.
struct IIoSession {
  // Makes a fresh buffer (4096-byte read and write buffers, byte swapping
  // on); unsent output and unread input of an earlier one are dropped.
  virtual HRESULT Open(std::u16string_view resourceDescriptor, IInstrErrorPoller* poller,
                       IErrorReporter* reporter, IEnumFormatter* formatter) = 0;
  // Drops the buffer without flushing it.
  virtual HRESULT Close() = 0;
  virtual HRESULT ReadStatusByte(SHORT* statusByte) = 0;
  virtual HRESULT Clear() = 0;

  // The terminators survive Close and Open.
  virtual std::u16string GetReadTerminator() = 0;
  virtual void SetReadTerminator(std::u16string_view text) = 0;
  virtual std::u16string GetWriteTerminator() = 0;
  virtual void SetWriteTerminator(std::u16string_view text) = 0;

  // Whether blocks travel most significant byte first; false, and not
  // settable, while the session is not open.
  virtual bool GetSwapBytes() = 0;
  virtual void SetSwapBytes(bool swap) = 0;

  virtual HRESULT SetTimeout(LONG milliseconds) = 0;
  virtual HRESULT GetTimeout(LONG* milliseconds) = 0;

  // `which` is an IoBufferSide; other values change nothing.
  virtual HRESULT SetBufferSize(LONG which, LONG size) = 0;
  virtual HRESULT GetReadBufferSize(LONG* size) = 0;
  virtual HRESULT GetWriteBufferSize(LONG* size) = 0;
  virtual HRESULT FlushWrite(bool sendEnd, LONG timeout) = 0;
  virtual HRESULT FlushRead(LONG timeout) = 0;
  // The driver's instrument status poll.
  virtual HRESULT CheckInstrumentStatus() = 0;

  // The command with END, then the whole response as text; then the status
  // check.
  virtual HRESULT QueryStringCstrChecked(std::u16string_view cmd, std::u16string& result, LONG timeout) = 0;
  // The command with END, then the response as a 32-bit integer; with
  // `flushRead` the rest of the response is dropped and the status checked.
  virtual HRESULT QueryNumberI4Checked(std::u16string_view cmd, LONG& value, bool flushRead, LONG timeout) = 0;
  // WriteStringPsz, then the status check when `flushEnd` is set.
  virtual HRESULT WriteStringPszChecked(const WCHAR* text, bool flushEnd, LONG timeout) = 0;

  virtual HRESULT WriteBytesSafeArray(SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd,
                                      LONG timeout) = 0;
  virtual HRESULT WriteBytes(const BYTE* pBuf, LONG count, LONG* written, bool flushEnd, LONG timeout) = 0;
  // The text in the ANSI code page, without a terminating zero. A null text
  // is empty.
  virtual HRESULT WriteStringPsz(const WCHAR* text, bool flushEnd, LONG timeout) = 0;
  virtual HRESULT WriteStringBstr(BSTR text, bool flushEnd, LONG timeout) = 0;
  virtual HRESULT WriteStringCstr(std::u16string_view text, bool flushEnd, LONG timeout) = 0;

  virtual HRESULT ReadBytesSafeArray(SAFEARRAY** ppsa, LONG count, bool flushRead, LONG timeout) = 0;
  // S_OK when the response is complete and nothing of it is left,
  // S_IO_MORE_DATA while more of it remains.
  virtual HRESULT ReadBytes(BYTE* pBuf, LONG count, LONG* read, bool flushRead, LONG timeout) = 0;
  // The rest of the current response, without its read terminator.
  virtual HRESULT ReadStringBstr(BSTR* pbstrResult, LONG timeout) = 0;
  virtual HRESULT ReadStringCstr(std::u16string& result, LONG timeout) = 0;

 protected:
  ~IIoSession() = default;
};

// Implements everything but the device: ReadStatusByte, Clear, SetTimeout,
// GetTimeout and the raw ILowLevelIo operations are the subclass's.
class CIoSession : public virtual IIoSession, public virtual ILowLevelIo {
 public:
  CIoSession() = default;
  virtual ~CIoSession();

  CIoSession(const CIoSession&) = delete;
  CIoSession& operator=(const CIoSession&) = delete;

  HRESULT Open(std::u16string_view resourceDescriptor, IInstrErrorPoller* poller, IErrorReporter* reporter,
               IEnumFormatter* formatter) override;
  HRESULT Close() override;

  std::u16string GetReadTerminator() override { return readTerminator_; }
  void SetReadTerminator(std::u16string_view text) override;
  std::u16string GetWriteTerminator() override { return writeTerminator_; }
  void SetWriteTerminator(std::u16string_view text) override;
  bool GetSwapBytes() override;
  void SetSwapBytes(bool swap) override;

  HRESULT SetBufferSize(LONG which, LONG size) override;
  HRESULT GetReadBufferSize(LONG* size) override;
  HRESULT GetWriteBufferSize(LONG* size) override;
  HRESULT FlushWrite(bool sendEnd, LONG timeout) override;
  HRESULT FlushRead(LONG timeout) override;
  HRESULT CheckInstrumentStatus() override;

  HRESULT QueryStringCstrChecked(std::u16string_view cmd, std::u16string& result, LONG timeout) override;
  HRESULT QueryNumberI4Checked(std::u16string_view cmd, LONG& value, bool flushRead, LONG timeout) override;
  HRESULT WriteStringPszChecked(const WCHAR* text, bool flushEnd, LONG timeout) override;

  HRESULT WriteBytesSafeArray(SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd, LONG timeout) override;
  HRESULT WriteBytes(const BYTE* pBuf, LONG count, LONG* written, bool flushEnd, LONG timeout) override;
  HRESULT WriteStringPsz(const WCHAR* text, bool flushEnd, LONG timeout) override;
  HRESULT WriteStringBstr(BSTR text, bool flushEnd, LONG timeout) override;
  HRESULT WriteStringCstr(std::u16string_view text, bool flushEnd, LONG timeout) override;
  HRESULT ReadBytesSafeArray(SAFEARRAY** ppsa, LONG count, bool flushRead, LONG timeout) override;
  HRESULT ReadBytes(BYTE* pBuf, LONG count, LONG* read, bool flushRead, LONG timeout) override;
  HRESULT ReadStringBstr(BSTR* pbstrResult, LONG timeout) override;
  HRESULT ReadStringCstr(std::u16string& result, LONG timeout) override;

  // The raw operation, then the status check when it succeeded.
  HRESULT ReadChecked(BYTE* buffer, LONG count, LONG* read, LONG timeout) override;
  HRESULT ReadBstrChecked(BSTR* text, LONG count, LONG timeout) override;
  HRESULT WriteChecked(const BYTE* buffer, LONG count, LONG* written, LONG timeout) override;

 protected:
  bool IsOpen() const { return buffer_ != nullptr; }

 private:
  // The not-open report; without a reporter (never opened, or closed) the
  // bare HRESULT.
  HRESULT ReportNotOpen();
  HRESULT ReadReplyAsI4(LONG& value, LONG timeout);

  IInstrErrorPoller* poller_ = nullptr;
  IErrorReporter* reporter_ = nullptr;
  IEnumFormatter* formatter_ = nullptr;
  std::unique_ptr<CInstrBuffer> buffer_;
  std::u16string readTerminator_ = u"\n";
  std::u16string writeTerminator_ = u"\n";
};

}  // namespace kd
