// The formatted-I/O session: the face through which the framework and the
// driver send instrument commands and read responses (IIoSession), over a
// raw transport that a subclass supplies (ILowLevelIo), with the instrument
// buffer between the two.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/call_context.h"
#include "core/enum_formatter.h"
#include "core/error_reporter.h"
#include "fmtio/instr_buffer.h"
#include "fmtio/io_args.h"
#include "fmtio/io_session_members.h"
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

  // ---- Formatted writes, reads and queries. The format texts are 8-bit;
  // the arguments are taken in format order from one list (a query's read
  // format takes those after its write format's). Each form has a variadic
  // template that builds the list and a virtual form over the list.

  // The items, then the message sent with END, then the status check.
  template <class... Args>
  HRESULT PrintfAndFlush(const char* format, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return PrintfAndFlush(format, list); }, std::forward<Args>(args)...);
  }
  virtual HRESULT PrintfAndFlush(const char* format, IoArgCursor& args) = 0;
  // The items only: the output stays in the buffer.
  template <class... Args>
  HRESULT Printf(const char* format, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return Printf(format, list); }, std::forward<Args>(args)...);
  }
  virtual HRESULT Printf(const char* format, IoArgCursor& args) = 0;
  virtual HRESULT VPrintfAndFlush(const char* format, IoArgCursor* args, LONG timeout) = 0;
  virtual HRESULT VPrintf(const char* format, IoArgCursor* args, LONG timeout) = 0;
  // The items, then the rest of the response dropped, then the status check.
  template <class... Args>
  HRESULT ScanfAndFlush(const char* format, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return ScanfAndFlush(format, list); }, std::forward<Args>(args)...);
  }
  virtual HRESULT ScanfAndFlush(const char* format, IoArgCursor& args) = 0;
  template <class... Args>
  HRESULT Scanf(const char* format, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return Scanf(format, list); }, std::forward<Args>(args)...);
  }
  virtual HRESULT Scanf(const char* format, IoArgCursor& args) = 0;
  // The time-out holds to the end, the status check included.
  template <class... Args>
  HRESULT ScanfTimeoutAndFlush(const char* format, LONG timeout, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return ScanfTimeoutAndFlush(format, timeout, list); },
                    std::forward<Args>(args)...);
  }
  virtual HRESULT ScanfTimeoutAndFlush(const char* format, LONG timeout, IoArgCursor& args) = 0;
  template <class... Args>
  HRESULT ScanfTimeout(const char* format, LONG timeout, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return ScanfTimeout(format, timeout, list); },
                    std::forward<Args>(args)...);
  }
  virtual HRESULT ScanfTimeout(const char* format, LONG timeout, IoArgCursor& args) = 0;
  virtual HRESULT VScanfAndFlush(const char* format, IoArgCursor* args, LONG timeout) = 0;
  virtual HRESULT VScanf(const char* format, IoArgCursor* args, LONG timeout) = 0;
  template <class... Args>
  HRESULT QueryChecked(const char* writeFormat, const char* readFormat, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return QueryChecked(writeFormat, readFormat, list); },
                    std::forward<Args>(args)...);
  }
  virtual HRESULT QueryChecked(const char* writeFormat, const char* readFormat, IoArgCursor& args) = 0;
  template <class... Args>
  HRESULT Query(const char* writeFormat, const char* readFormat, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return Query(writeFormat, readFormat, list); },
                    std::forward<Args>(args)...);
  }
  virtual HRESULT Query(const char* writeFormat, const char* readFormat, IoArgCursor& args) = 0;
  // The time-out holds to the end, the status check included.
  template <class... Args>
  HRESULT QueryTimeoutChecked(const char* writeFormat, const char* readFormat, LONG timeout, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return QueryTimeoutChecked(writeFormat, readFormat, timeout, list); },
                    std::forward<Args>(args)...);
  }
  virtual HRESULT QueryTimeoutChecked(const char* writeFormat, const char* readFormat, LONG timeout,
                                      IoArgCursor& args) = 0;
  template <class... Args>
  HRESULT QueryTimeout(const char* writeFormat, const char* readFormat, LONG timeout, Args&&... args) {
    return WithArgs([&](IoArgCursor& list) { return QueryTimeout(writeFormat, readFormat, timeout, list); },
                    std::forward<Args>(args)...);
  }
  virtual HRESULT QueryTimeout(const char* writeFormat, const char* readFormat, LONG timeout, IoArgCursor& args) = 0;
  virtual HRESULT VQueryChecked(const char* writeFormat, const char* readFormat, IoArgCursor* args,
                                LONG timeout) = 0;
  // The rest of an earlier response is dropped, the write format's items
  // leave as one message with END, and the read format's items read the
  // answer: S_OK when they took the response's end, else S_IO_MORE_DATA.
  virtual HRESULT VQuery(const char* writeFormat, const char* readFormat, IoArgCursor* args, LONG timeout) = 0;

  // ---- Typed members and their composites (the table and the naming rule
  // are in io_session_members.h).
  //
  // Numbers travel as text ("%d", "%f"); a number read is read as a real and
  // range-checked into its type (message 0x2A beyond it). Lists: a negative
  // count or maxCount is refused (message 0x08); each read list drops the
  // rest of the response. BSTR slots of ReadListBstr are outputs: what they
  // held is neither read nor freed, and they are written, with new BSTRs the
  // caller frees, only when the whole list was read. SAFEARRAY outputs of
  // ReadListSafeArray and ReadIEEEBlockSafeArray are in and out: an array
  // they hold is destroyed first. Element-type codes: IoElementType.
  // Blocks are IEEE 488.2 definite blocks, multi-byte elements most
  // significant byte first while the swap flag is on; a read never goes past
  // the response's end, and its flush drops what is left of the block and
  // the terminator after it, and once the response's END came, all that is
  // left of the response. A block read gives S_OK while the swap flag is
  // on, else S_IO_MORE_DATA while the response goes on.
#define KD_IO_MEMBER_TAIL = 0
  KD_IO_DECLARE_TYPED_MEMBERS
#undef KD_IO_MEMBER_TAIL

 protected:
  ~IIoSession() = default;

 private:
  template <class Call, class... Args>
  static HRESULT WithArgs(Call call, Args&&... args) {
    const auto list = MakeIoArgs(std::forward<Args>(args)...);
    IoArgCursor cursor(list);
    return call(cursor);
  }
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

  using IIoSession::PrintfAndFlush;
  using IIoSession::Printf;
  using IIoSession::ScanfAndFlush;
  using IIoSession::Scanf;
  using IIoSession::ScanfTimeoutAndFlush;
  using IIoSession::ScanfTimeout;
  using IIoSession::QueryChecked;
  using IIoSession::Query;
  using IIoSession::QueryTimeoutChecked;
  using IIoSession::QueryTimeout;
  HRESULT PrintfAndFlush(const char* format, IoArgCursor& args) override;
  HRESULT Printf(const char* format, IoArgCursor& args) override;
  HRESULT VPrintfAndFlush(const char* format, IoArgCursor* args, LONG timeout) override;
  HRESULT VPrintf(const char* format, IoArgCursor* args, LONG timeout) override;
  HRESULT ScanfAndFlush(const char* format, IoArgCursor& args) override;
  HRESULT Scanf(const char* format, IoArgCursor& args) override;
  HRESULT ScanfTimeoutAndFlush(const char* format, LONG timeout, IoArgCursor& args) override;
  HRESULT ScanfTimeout(const char* format, LONG timeout, IoArgCursor& args) override;
  HRESULT VScanfAndFlush(const char* format, IoArgCursor* args, LONG timeout) override;
  HRESULT VScanf(const char* format, IoArgCursor* args, LONG timeout) override;
  HRESULT QueryChecked(const char* writeFormat, const char* readFormat, IoArgCursor& args) override;
  HRESULT Query(const char* writeFormat, const char* readFormat, IoArgCursor& args) override;
  HRESULT QueryTimeoutChecked(const char* writeFormat, const char* readFormat, LONG timeout,
                              IoArgCursor& args) override;
  HRESULT QueryTimeout(const char* writeFormat, const char* readFormat, LONG timeout, IoArgCursor& args) override;
  HRESULT VQueryChecked(const char* writeFormat, const char* readFormat, IoArgCursor* args, LONG timeout) override;
  HRESULT VQuery(const char* writeFormat, const char* readFormat, IoArgCursor* args, LONG timeout) override;

#define KD_IO_MEMBER_TAIL override
  KD_IO_DECLARE_TYPED_MEMBERS
#undef KD_IO_MEMBER_TAIL

  // The raw operation, then the status check when it succeeded.
  HRESULT ReadChecked(BYTE* buffer, LONG count, LONG* read, LONG timeout) override;
  HRESULT ReadBstrChecked(BSTR* text, LONG count, LONG timeout) override;
  HRESULT WriteChecked(const BYTE* buffer, LONG count, LONG* written, LONG timeout) override;

 protected:
  bool IsOpen() const { return buffer_ != nullptr; }
  // Null while the session is not open.
  CInstrBuffer* Buffer() const { return buffer_.get(); }

 private:
  // The not-open report; without a reporter (never opened, or closed) the
  // bare HRESULT.
  HRESULT ReportNotOpen();
  // `status`, or the status check when it succeeded and `check` is set.
  HRESULT ThenCheck(HRESULT status, bool check);

  template <class T>
  HRESULT WriteNumberAs(T value, bool flushEnd, LONG timeout);
  template <class T>
  HRESULT ReadNumberAs(T& value, bool flushRead, LONG timeout);
  template <class T>
  HRESULT WriteListAs(const T* values, LONG count, std::u16string_view separator, bool flushEnd, LONG timeout);
  template <class T>
  HRESULT ReadListAs(T* values, LONG maxCount, LONG* count, std::u16string_view separators, LONG timeout);
  template <class T>
  HRESULT WriteBlockAs(const T* values, LONG count, bool flushEnd, LONG timeout);
  template <class T>
  HRESULT ReadBlockAs(T* values, LONG maxCount, LONG* count, bool seekToBlock, bool flushRead, LONG timeout);
  // The refusal of a negative count.
  HRESULT RefuseNegative(std::u16string_view parameter, LONG value);

  // What a read member refuses before it reads, one overload per read row
  // of the member table: a Query form refuses it before its command goes
  // out, so no answer is left unread for the next read.
  HRESULT RefuseReadArguments(BSTR* pbstrResult, LONG timeout);
  HRESULT RefuseReadArguments(std::u16string& /*result*/, LONG /*timeout*/) { return S_OK; }
  template <class T>
  HRESULT RefuseReadArguments(T& /*value*/, bool /*flushRead*/, LONG /*timeout*/) {
    return S_OK;
  }
  HRESULT RefuseReadArguments(SAFEARRAY** ppsaData, LONG elementType, std::u16string_view separators, LONG timeout);
  template <class T>
  HRESULT RefuseReadArguments(T* values, LONG maxCount, LONG* /*count*/, std::u16string_view /*separators*/,
                              LONG /*timeout*/) {
    return RefuseListTarget(values, maxCount);
  }
  // The pieces: a null BSTR or SAFEARRAY out, a list target that cannot
  // hold maxCount elements, an element-type code without a type.
  HRESULT RefuseNullOut(const void* out, std::u16string_view parameter);
  HRESULT RefuseListTarget(const void* values, LONG maxCount);
  HRESULT RefuseElementCode(LONG elementType, bool textAllowed);

  IInstrErrorPoller* poller_ = nullptr;
  IErrorReporter* reporter_ = nullptr;
  IEnumFormatter* formatter_ = nullptr;
  std::unique_ptr<CInstrBuffer> buffer_;
  std::u16string readTerminator_ = u"\n";
  std::u16string writeTerminator_ = u"\n";
};

}  // namespace kd
