// The instrument buffer between an I/O session and its raw transport: output
// collects until a flush, input is served from one device read of the whole
// read capacity at a time. It tracks END, hides the read terminator that ends
// a response, appends the write terminator to a message sent with END, and
// keeps the byte-order flag of the block operations.
//
// However the device cuts a response into reads, and whether its END comes
// with the last byte or alone in a read after it, the reads give what one
// whole device read of it gives. The terminator is known only with END, so
// it is spent only by a read that knows it for one: a text read that ends
// the response with it, a flush, the end of a block; to a raw read its
// bytes are data. The terminator, or a beginning of it, at the end of a
// device read that came before END waits for the next one to tell. No read
// asks the device for bytes it does not need, save the terminator's length
// (and one byte past it) where that alone tells whether the response ended.
// A message sent to the instrument ends the response before it for reading.
// Every wait for what is left of an earlier response ends with the time-out
// (see kRestWaitBound), and a message goes out whole and once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/error_reporter.h"
#include "fmtio/io_status.h"
#include "fmtio/low_level_io.h"
#include "platform/windows.h"

namespace kd {

struct IIoSession;

// Reads return S_IO_MORE_DATA while the current response goes on and S_OK
// once it has ended and nothing of it is left. A read that took the last
// byte of a device read before its END came cannot know that the response
// ends there: it says more data, and the next read of the response finds
// its end: a buffer read gets what is left, possibly nothing, and S_OK; a
// scan or a typed read goes on to the next response, as after one whole
// read. A read that begins a response while earlier ones are still owed
// (see FlushRead) drops them first, up to their ENDs, for one time-out in
// all; silence tells it nothing. Unless they all ended, the read fails and
// reads nothing (message 0x2A when the rest was still coming), and the
// answer to a message sent since a read last began a response is owed
// too: it comes behind them, and must not pass for a later query's answer.
// Negative counts, and buffer sizes below 1, are refused (message 0x08).
struct IIoBuffer {
  // One byte: S_IO_MORE_DATA while the response goes on, S_OK with its last
  // byte. When the response has ended without a byte for this read (its
  // terminator came alone in the last device read, or it was empty), 0 is
  // stored and the result is S_IO_END_NO_CHAR.
  virtual HRESULT ReadChar(char* c) = 0;
  // `count` bytes at most, unconverted, as a byte-length BSTR.
  virtual HRESULT ReadBstr(BSTR* pbstrBuf, LONG count, bool flushRead) = 0;
  // `count` bytes at most as a zero-based VT_UI1 array shrunk to what came.
  virtual HRESULT ReadSafeArray(SAFEARRAY** ppsaBuf, LONG count, bool flushRead) = 0;
  virtual HRESULT Read(BYTE* pBuf, LONG count, LONG* read, bool flushRead) = 0;
  virtual HRESULT ReadBytes(BYTE* pBuf, LONG count, LONG* read, bool flushRead) = 0;
  // Gives back the byte that the last read delivered, with the terminator
  // that was taken along with it.
  virtual HRESULT UngetChar() = 0;
  // Binary data: the terminator is neither hidden nor honoured by the device.
  // What the buffer holds comes first, a hidden terminator included, the
  // rest straight from the device until `count` bytes came, but never past
  // the END of the current response: once END was seen only its buffered
  // rest is delivered, and after a read that left the response's end open
  // it stops there as the reads above do. S_IO_MORE_DATA while bytes of the
  // response are left (a hidden terminator among them), S_OK once none are.
  virtual HRESULT ReadDirect(BYTE* pBuf, LONG count, LONG* read, bool flushRead) = 0;

  virtual HRESULT WriteChar(char c, bool flushEnd) = 0;
  // The BSTR converted to 8-bit text; a null BSTR is empty.
  virtual HRESULT WriteBstr(BSTR text, LONG* written, bool flushEnd) = 0;
  // `count` bytes of a one-dimensional, zero-based VT_UI1 array.
  virtual HRESULT WriteSafeArray(SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd) = 0;
  virtual HRESULT WriteText(std::string_view text, LONG* written, bool flushEnd) = 0;
  virtual HRESULT WriteBytes(const BYTE* pBuf, LONG count, LONG* written, bool flushEnd) = 0;

  // Drops the rest of the current response: what is buffered, and what the
  // device still holds up to its END, with any earlier response still
  // owed, read for one time-out in all. S_OK once it is gone: each END
  // came, or nothing at all came for a whole time-out after a message went
  // out while the rest was still coming (the instrument dropped it at the
  // message, as one stops a stream). Nothing for a whole time-out also
  // takes back an answer that a read counted as owed after one of the
  // owed responses ended in it: that one was the answer. Else the failure
  // of the device read that ended the wait, or S_IO_MORE_DATA when the rest
  // was still coming as the time-out ended; the rest stays owed, to be
  // dropped by the next read before its own response, or by the next
  // message.
  virtual HRESULT FlushRead() = 0;
  // Sends what is buffered; with `sendEnd` as the end of the message. The
  // message ends the response before it for reading: what is left of that
  // is dropped first (FlushRead), so the next read starts with the answer.
  // The message goes out however that ends, so a stop command reaches a
  // device that streams without END; a rest that has not ended by then
  // stays owed. A failed device write keeps the message for a retry by a
  // flush; the bytes of a later write begin a new message without it.
  virtual HRESULT FlushWrite(bool sendEnd) = 0;

  virtual HRESULT SetBufferSize(LONG which, LONG size) = 0;
  virtual HRESULT GetReadBufferSize(LONG* size) = 0;
  // Without the room kept for the write terminator.
  virtual HRESULT GetWriteBufferSize(LONG* size) = 0;
  virtual bool GetSwapBytes() = 0;
  virtual void SetSwapBytes(bool swap) = 0;

 protected:
  ~IIoBuffer() = default;
};

class CInstrBuffer final : public IIoBuffer {
 public:
  static constexpr LONG kDefaultCapacity = 4096;

  // `device`, `reporter` and `session` must outlive the buffer; the
  // session's time-out bounds the waits for the rest of an earlier response
  // (without a session, kRestWaitBound does). A block that cannot be had is
  // reported here and taken again by the first operation that needs it.
  CInstrBuffer(ILowLevelIo& device, IErrorReporter& reporter, std::string_view readTerminator,
               std::string_view writeTerminator, IIoSession* session = nullptr);
  ~CInstrBuffer();

  CInstrBuffer(const CInstrBuffer&) = delete;
  CInstrBuffer& operator=(const CInstrBuffer&) = delete;

  // A buffered byte that is not the response's last is served here, where
  // the scanners can have it without a call.
  HRESULT ReadChar(char* c) override {
    if (available_ > 1) {
      *c = static_cast<char>(readBlock_[readPosition_++]);
      --readCount_;
      --available_;
      ungetSpan_ = 1;
      lastTakenAsText_ = true;
      return S_IO_MORE_DATA;
    }
    return ReadCharFromDevice(c);
  }
  HRESULT ReadBstr(BSTR* pbstrBuf, LONG count, bool flushRead) override;
  HRESULT ReadSafeArray(SAFEARRAY** ppsaBuf, LONG count, bool flushRead) override;
  HRESULT Read(BYTE* pBuf, LONG count, LONG* read, bool flushRead) override;
  HRESULT ReadBytes(BYTE* pBuf, LONG count, LONG* read, bool flushRead) override;
  HRESULT UngetChar() override;
  HRESULT ReadDirect(BYTE* pBuf, LONG count, LONG* read, bool flushRead) override;
  HRESULT WriteChar(char c, bool flushEnd) override;
  HRESULT WriteBstr(BSTR text, LONG* written, bool flushEnd) override;
  HRESULT WriteSafeArray(SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd) override;
  HRESULT WriteText(std::string_view text, LONG* written, bool flushEnd) override;
  HRESULT WriteBytes(const BYTE* pBuf, LONG count, LONG* written, bool flushEnd) override;
  HRESULT FlushRead() override;
  HRESULT FlushWrite(bool sendEnd) override;
  HRESULT SetBufferSize(LONG which, LONG size) override;
  HRESULT GetReadBufferSize(LONG* size) override;
  HRESULT GetWriteBufferSize(LONG* size) override;
  bool GetSwapBytes() override { return swapBytes_; }
  void SetSwapBytes(bool swap) override { swapBytes_ = swap; }

  // The scanners' fast path: the buffered bytes before the response's last
  // visible one, which reads take without meeting END, and the taking of
  // the first `count` of them as that many ReadChar calls would.
  std::string_view BufferedRun() const {
    return available_ > 1 ? std::string_view(reinterpret_cast<const char*>(readBlock_.get()) + readPosition_,
                                             static_cast<std::size_t>(available_ - 1))
                          : std::string_view();
  }
  void TakeFromRun(LONG count) {
    if (count <= 0 || count >= available_) return;
    readPosition_ += count;
    readCount_ -= count;
    available_ -= count;
    ungetSpan_ = 1;
    lastTakenAsText_ = true;
  }

  // The most bytes a new array that a read through this buffer makes may
  // take (a block, raw data or a list read to the end of a response):
  // kMaxNewArrayBytes, or less where it was lowered (tests reach the limit
  // with small responses).
  std::int64_t NewArrayLimit() const { return newArrayLimit_; }
  void LowerNewArrayLimit(std::int64_t bytes) { newArrayLimit_ = std::min(bytes, kMaxNewArrayBytes); }

  // Earlier responses are still to be dropped before the next read's own
  // (see FlushRead).
  bool OwesResponses() const { return owedResponses_ > 0; }

  // The clock, in milliseconds, that the waits for the rest of an earlier
  // response are measured by: the steady clock, or a scripted device's.
  using Clock = std::function<std::int64_t()>;
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // A read operation: a scan or a typed read, made of many buffer reads;
  // each read member called outside one is one of its own. Within one, once
  // the response's END was seen, no read starts the next response. When the
  // operation ends, a terminator that its last text read met is spent; when
  // it took the last byte (the last visible one, for text) of a device read
  // whose END has not come, the response's end is left open: the next
  // operation first drops the terminator (after text) or END in an empty
  // read if that is all that follows. A scan or a typed read then goes on
  // to the next response, as after one whole device read of this one; a
  // buffer read (the caller reads on after "more data") stops there, with
  // nothing and S_OK.
  void BeginOperation();
  void EndOperation();

  // A text read would find no visible byte buffered: only the next device
  // read (or a buffered terminator) tells whether the response has ended.
  bool TextEndPending() const { return available_ == 0 && (!endSeen_ || readCount_ > 0); }
  // A read took the last byte of a device read that came before END (the
  // last visible one, for a text read), or a text read gave that byte back
  // (GiveBackUnlessLast): the response may go on, or end right there with
  // the terminator (after text) or END alone that follows.
  bool EndOpen() const {
    return givenBackUnlessLast_ || (!endSeen_ && (lastTakenAsText_ ? available_ == 0 : readCount_ == 0));
  }
  // Decides an open end, asking the device for the whole capacity (`need`
  // 0: a text read follows) or for no more than a raw read of `need` bytes
  // takes or the terminator takes to tell: `ended` when nothing but the
  // terminator (after text) or nothing at all followed; a terminator is
  // then spent (with a byte given back unless last); else what came stays
  // buffered.
  HRESULT SettleEnd(LONG need, bool& ended);
  // The visible byte just given back ends a token: should it turn out to
  // be the response's last, it is consumed, as a read that had it with END
  // would have consumed it. Applies while it is the last byte of its device
  // read, END not come.
  void GiveBackUnlessLast() { givenBackUnlessLast_ = available_ == 1 && !endSeen_; }
  // Resolves an end that an earlier operation left open (see
  // EndOperation), never into the next response: for a text read (`need`
  // 0) with one device read of the whole capacity, for a raw read of `need`
  // bytes with no more than that read or the terminator takes to tell.
  // `ended`, when given: the response ended there.
  HRESULT SettleEarlierEnd(LONG need = 0, bool* ended = nullptr);
  // Buffers raw bytes of the response until `count` are there or its END
  // came (never past it; at most the terminator's length), and shows them.
  HRESULT PeekRaw(LONG count, std::string_view& bytes);
  // A block's data ended: what follows is read as after the last byte of a
  // text read, so a terminator that is all that is left of the response
  // ends it instead of being data.
  void MarkBlockEnd() { lastTakenAsText_ = true; }
  // The response's END came, and all that is left of it is its terminator
  // (or nothing).
  bool OnlyTerminatorLeft() const { return endSeen_ && available_ == 0; }
  // The same, reading on while what is buffered may be the terminator and
  // END has not come (it may come in a read of its own): no more than the
  // terminator's length, and one byte past a whole one, which stay
  // buffered.
  HRESULT ReadWhetherOnlyTerminatorLeft(bool& only);
  // The raw bytes delivered last were the read terminator, and the last raw
  // read met the response's END; where END has not come yet, one device
  // read of a byte tells whether it comes right after them (the byte that
  // came instead stays buffered).
  HRESULT ReadWhetherRawEndIsTerminator(bool& is);
  const std::string& ReadTerminator() const { return readTerminator_; }

  // The session's terminators, as 8-bit bytes. A write terminator that does
  // not fit a larger write block is reported and the old one stays in use.
  void SetReadTerminatorBytes(std::string_view terminator);
  void SetWriteTerminatorBytes(std::string_view terminator);

 private:
  // Each read member outside an operation is one of its own.
  class Operation {
   public:
    explicit Operation(CInstrBuffer& buffer) : buffer_(buffer) { buffer_.BeginOperation(); }
    ~Operation() { buffer_.EndOperation(); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    CInstrBuffer& buffer_;
  };

  HRESULT ReadCharFromDevice(char* c);
  // FlushRead: see there.
  HRESULT DropRest();
  // Empties the read buffer; the rest of a response not ended yet becomes
  // owed.
  void ClearReadBuffer();
  // Reads and drops the owed responses up to their ENDs for one time-out
  // in all: S_OK once none is owed, S_IO_MORE_DATA when one was still
  // coming at the end, else the failure of the device read that brought
  // nothing (E_UNEXPECTED for more data with no byte). `byteCame`: a byte
  // came.
  HRESULT DrainOwed(bool& byteCame);
  // The session's time-out in milliseconds, or kRestWaitBound when it is
  // infinite or cannot be told.
  std::int64_t RestWaitBudget();
  std::int64_t Now() const;
  // Sends what is buffered (FlushWrite without its note of a failure).
  HRESULT Send(bool sendEnd);
  void DropFailedMessage();
  // The start of each text read (`need` 0) or raw read of `need` bytes:
  // settles an end an earlier operation left open (see EndOperation), and
  // tells whether the read begins the next response.
  HRESULT StartRead(LONG need, bool& beginsResponse);
  // Up to `count` visible bytes of the response; `total` receives how many.
  HRESULT ReadText(BYTE* destination, LONG count, LONG& total);
  // Up to `count` raw bytes; `total` receives how many.
  HRESULT ReadRaw(BYTE* destination, LONG count, LONG& total);
  HRESULT TextStatus() const { return (available_ > 0 || !endSeen_) ? S_IO_MORE_DATA : S_OK; }
  // One device read of up to `want` bytes behind the unread ones, which
  // move to the start of the block first.
  HRESULT ReadMore(LONG want);
  HRESULT RefillReadBuffer() { return ReadMore(readCapacity_); }
  // ReadMore for a read that goes on until bytes or END came: a device
  // that announces more data yet gives no byte fails it (E_UNEXPECTED).
  HRESULT ReadMoreChecked(LONG want);
  // With an open end (EndOpen): device reads until, after text, what
  // follows is no longer the terminator or a beginning of it, after raw
  // bytes any byte follows, or END came. `need` 0 asks for the whole capacity, else the
  // fewest bytes a raw read of `need` takes or the terminator takes to tell.
  HRESULT SettleOpenEnd(LONG need, bool& ended);
  LONG AvailableWithoutTerminator() const;
  // The unread bytes after the first `skip` are the read terminator or a
  // beginning of it (none counts).
  bool UnreadMayBeTerminator(LONG skip) const;
  // Drops the unread bytes: the hidden terminator of an ended response.
  void SpendTerminator();
  void CopyText(BYTE* destination, LONG n);
  void CopyRaw(BYTE* destination, LONG n);
  void NoteRawTail(const BYTE* bytes, LONG n);
  HRESULT CopyToWriteBuffer(const BYTE* source, std::size_t length, LONG* written, bool flushEnd);
  LONG AppendWriteTerminator();
  HRESULT AllocateReadBuffer(LONG size);
  HRESULT AllocateWriteBuffer(LONG size);
  HRESULT EnsureReadBlock();
  HRESULT EnsureWriteBlock();
  void ResetReadState();
  LONG WriteBlockSize() const;
  HRESULT RefuseCount(std::u16string_view parameter, LONG value);

  ILowLevelIo& device_;
  IErrorReporter& reporter_;
  // Read capacity bytes, and room behind them (see ReadBlockSize).
  std::unique_ptr<BYTE[]> readBlock_;
  LONG readBlockSize_ = 0;
  std::unique_ptr<BYTE[]> writeBlock_;
  LONG readCapacity_ = kDefaultCapacity;
  LONG writeCapacity_ = kDefaultCapacity;
  LONG readCount_ = 0;
  LONG available_ = 0;
  LONG writeCount_ = 0;
  LONG readPosition_ = 0;
  // How far UngetChar steps back: the last byte delivered plus the
  // terminator consumed with it; 0 when nothing can be given back.
  LONG ungetSpan_ = 0;
  bool endSeen_ = true;
  // The bytes taken last were taken by a text read, not a raw one.
  bool lastTakenAsText_ = false;
  // An earlier operation left the response's end open (see EndOperation).
  bool earlierEndOpen_ = false;
  // See GiveBackUnlessLast.
  bool givenBackUnlessLast_ = false;
  int operationDepth_ = 0;
  // The current operation has read: at END it stops.
  bool operationRead_ = false;
  // The last raw bytes delivered, as many as the read terminator has.
  std::string rawTail_;
  std::string writeTerminator_;
  std::string readTerminator_;
  bool swapBytes_ = true;
  std::int64_t newArrayLimit_ = kMaxNewArrayBytes;
  IIoSession* session_;
  Clock clock_;
  // Whole responses, each up to its END, still to be dropped before the
  // next read's own: the rest of one that a message, or FlushRead, did not
  // wait for, and the answers that reads gave up on while it was owed.
  int owedResponses_ = 0;
  // The last drain ran out of time while the rest was still coming.
  bool restFlowing_ = false;
  // The last message went out while the rest was still coming (stopped a
  // stream, perhaps), and nothing of it came since.
  bool messageInterrupted_ = false;
  // A whole message went out since a read last began a response, and its
  // answer is not among the owed.
  bool answerUncounted_ = false;
  // The last answer counted as owed was counted by a read in which one of
  // the owed responses ended: that one may have been the answer itself.
  bool answerDoubtful_ = false;
  // Part of a message went out without END: the rest of the message
  // follows it without a drain between.
  bool partSent_ = false;
  // The buffered bytes are a message, or the part of one, whose device
  // write failed: kept for a flush, dropped by the bytes of a new write.
  bool failedMessage_ = false;
};

}  // namespace kd
