#include "fmtio/instr_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "fmtio/io_session.h"
#include "fmtio/io_status.h"
#include "fmtio/safearray_check.h"
#include "platform/bstr.h"
#include "platform/safearray_holder.h"

namespace kd {
namespace {

constexpr LONG kDrainChunk = 1000;
constexpr std::int64_t kMaxLong = std::numeric_limits<LONG>::max();
constexpr std::u16string_view kNoExtra = u"";
constexpr std::u16string_view kRestStillComing =
    u"The rest of an earlier response was still coming when the time-out ended.";

// A zero-filled block, or null when memory cannot be had.
std::unique_ptr<BYTE[]> TakeZeroedBlock(std::int64_t size) {
  if (size < 0 || size > kMaxLong) return nullptr;
  return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size == 0 ? 1 : size]());
}

// The read block: the capacity, and room behind it for what a refill keeps
// of the response: the terminator or a beginning of it, and a byte given
// back in front of that.
std::int64_t ReadBlockSize(LONG capacity, std::size_t terminatorLength) {
  return std::int64_t{capacity} + static_cast<std::int64_t>(terminatorLength) + 1;
}

}  // namespace

CInstrBuffer::CInstrBuffer(ILowLevelIo& device, IErrorReporter& reporter, std::string_view readTerminator,
                           std::string_view writeTerminator, IIoSession* session)
    : device_(device),
      reporter_(reporter),
      writeTerminator_(writeTerminator),
      readTerminator_(readTerminator),
      session_(session) {
  AllocateReadBuffer(kDefaultCapacity);
  AllocateWriteBuffer(kDefaultCapacity);
}

CInstrBuffer::~CInstrBuffer() = default;

// ---- Reads -----------------------------------------------------------------

HRESULT CInstrBuffer::ReadCharFromDevice(char* c) {
  Operation operation(*this);
  LONG got = 0;
  const HRESULT status = ReadText(reinterpret_cast<BYTE*>(c), 1, got);
  if (FAILED(status)) return status;
  if (got == 1) return TextStatus();
  // The response ended without a byte for this read: its terminator came
  // alone in the last device read, or it was empty.
  *c = '\0';
  return S_IO_END_NO_CHAR;
}

HRESULT CInstrBuffer::Read(BYTE* pBuf, LONG count, LONG* read, bool flushRead) {
  return ReadBytes(pBuf, count, read, flushRead);
}

HRESULT CInstrBuffer::ReadBytes(BYTE* pBuf, LONG count, LONG* read, bool flushRead) {
  if (!pBuf) return reporter_.ReportNullPointer(u"pBuf", kNoExtra);
  if (count < 0) return RefuseCount(u"count", count);
  Operation operation(*this);
  LONG total = 0;
  const HRESULT status = ReadText(pBuf, count, total);
  if (read) *read = total;
  if (FAILED(status)) return status;
  if (flushRead) return FlushRead();
  return TextStatus();
}

HRESULT CInstrBuffer::ReadText(BYTE* destination, LONG count, LONG& total) {
  total = 0;
  if (count <= 0) return S_OK;
  bool beginsResponse = false;
  HRESULT status = StartRead(0, beginsResponse);
  if (FAILED(status)) return status;
  if (beginsResponse) {
    status = RefillReadBuffer();
    if (FAILED(status)) return status;
  }
  while (total < count) {
    if (available_ > 0) {
      const LONG n = std::min(count - total, available_);
      CopyText(destination + total, n);
      total += n;
    } else if (endSeen_) {
      // All that is left of the ended response is its terminator, and this
      // read, which wants more, knows it for one.
      SpendTerminator();
      break;
    } else {
      status = ReadMoreChecked(readCapacity_);
      if (FAILED(status)) return status;
    }
  }
  return S_OK;
}

HRESULT CInstrBuffer::StartRead(LONG need, bool& beginsResponse) {
  bool ended = false;
  const HRESULT status = SettleEarlierEnd(need, &ended);
  if (FAILED(status)) return status;
  // A buffer read that goes on with a response whose end was left open
  // stops at that end, should the response end there; a scan or a typed
  // read goes on to the next response, as after a whole read of it. A
  // buffer read is an operation of its own; within a scan it is nested.
  if (ended && operationDepth_ == 1) operationRead_ = true;
  // Nothing of a response is buffered and its END came: the first read of
  // an operation begins the next response, a later one finds the end.
  beginsResponse = !operationRead_ && endSeen_ && readCount_ == 0;
  if (beginsResponse && owedResponses_ > 0) {
    // What is left of earlier responses comes first; only their ENDs tell
    // where this one begins. Silence tells nothing here: the rest may
    // still come.
    ClearReadBuffer();
    const int owed = owedResponses_;
    bool byteCame = false;
    const HRESULT dropped = DrainOwed(byteCame);
    if (dropped != S_OK) {
      // The answer this read was to take comes behind them: it is owed
      // too, so that it never passes for a later query's answer. Where one
      // of them ended here, that may have been the answer itself, from an
      // instrument that lost the others: the next drain tells (DropRest).
      if (answerUncounted_) {
        ++owedResponses_;
        if (owedResponses_ <= owed) answerDoubtful_ = true;
      }
      answerUncounted_ = false;
      return dropped == S_IO_MORE_DATA ? reporter_.ReportIoGeneral(kRestStillComing) : dropped;
    }
  }
  if (beginsResponse) answerUncounted_ = false;
  operationRead_ = true;
  return S_OK;
}

HRESULT CInstrBuffer::ReadBstr(BSTR* pbstrBuf, LONG count, bool flushRead) {
  if (!pbstrBuf) return reporter_.ReportNullPointer(u"pbstrBuf", kNoExtra);
  *pbstrBuf = nullptr;
  if (count < 0) return RefuseCount(u"count", count);
  constexpr std::u16string_view kNoMemory = u"Could not allocate BSTR memory for Read.";
  const std::unique_ptr<BYTE[]> block = TakeZeroedBlock(std::int64_t{count} + 1);
  if (!block) return reporter_.ReportOutOfMemory(kNoMemory);
  LONG got = 0;
  const HRESULT status = ReadBytes(block.get(), count, &got, flushRead);
  if (FAILED(status)) return status;
  // The bytes stay as they came: a byte-length BSTR, not converted text.
  BSTR text = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(block.get()), static_cast<UINT>(got));
  if (!text) return reporter_.ReportOutOfMemory(kNoMemory);
  *pbstrBuf = text;
  return status;
}

HRESULT CInstrBuffer::ReadSafeArray(SAFEARRAY** ppsaBuf, LONG count, bool flushRead) {
  if (!ppsaBuf) return reporter_.ReportNullPointer(u"ppsaBuf", kNoExtra);
  *ppsaBuf = nullptr;
  if (count < 0) return RefuseCount(u"count", count);
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count)));
  if (!array) return reporter_.ReportOutOfMemory(u"Could not allocate SAFEARRAY memory for Read.");

  void* data = nullptr;
  HRESULT status = SafeArrayAccessData(array.Get(), &data);
  if (FAILED(status)) return status;
  LONG got = 0;
  status = ReadBytes(static_cast<BYTE*>(data), count, &got, flushRead);
  const HRESULT released = SafeArrayUnaccessData(array.Get());
  if (FAILED(status)) return status;
  if (FAILED(released)) return released;
  if (got < count) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(got), 0};
    status = SafeArrayRedim(array.Get(), &bound);
    if (FAILED(status)) return status;
  }
  *ppsaBuf = array.Detach();
  return S_OK;
}

HRESULT CInstrBuffer::UngetChar() {
  if (ungetSpan_ <= 0 || readPosition_ < ungetSpan_) {
    return reporter_.ReportOutOfMemory(
        u"Can't push character back into read buffer.  Buffer has not been read from.");
  }
  // The terminator taken along with the last byte becomes hidden again, so
  // the byte is read back as it was, not followed by a visible terminator.
  readPosition_ -= ungetSpan_;
  readCount_ += ungetSpan_;
  available_ += 1;
  ungetSpan_ = readPosition_ > 0 ? 1 : 0;
  return S_OK;
}

HRESULT CInstrBuffer::ReadDirect(BYTE* pBuf, LONG count, LONG* read, bool flushRead) {
  if (!pBuf) return reporter_.ReportNullPointer(u"pBuf", kNoExtra);
  if (count < 0) return RefuseCount(u"count", count);
  Operation operation(*this);

  // Binary data may hold the terminating character anywhere.
  bool termCharEnabled = false;
  HRESULT status = device_.GetTermCharEnabled(&termCharEnabled);
  if (FAILED(status)) return status;
  if (termCharEnabled) {
    status = device_.SetTermCharEnabled(false);
    if (FAILED(status)) return status;
  }

  LONG total = 0;
  status = ReadRaw(pBuf, count, total);
  if (read) *read = total;
  // What was delivered here may have come from the device, past the buffer.
  ungetSpan_ = 0;
  // To a raw read, a hidden terminator is a byte of the response.
  if (SUCCEEDED(status)) status = (readCount_ > 0 || !endSeen_) ? S_IO_MORE_DATA : S_OK;
  if (SUCCEEDED(status) && flushRead) status = FlushRead();
  if (termCharEnabled) {
    // Only a failure of the restore replaces the read's status: the block
    // readers go on while it is the more-data status.
    const HRESULT restored = device_.SetTermCharEnabled(true);
    if (SUCCEEDED(status) && FAILED(restored)) status = restored;
  }
  return status;
}

HRESULT CInstrBuffer::ReadRaw(BYTE* destination, LONG count, LONG& total) {
  total = 0;
  if (count <= 0) return S_OK;
  bool beginsResponse = false;
  if (const HRESULT started = StartRead(count, beginsResponse); FAILED(started)) return started;
  const LONG buffered = std::min(readCount_, count);
  CopyRaw(destination, buffered);
  total = buffered;
  // The rest straight from the device, in as many reads as it cuts the
  // data into, up to the response's END.
  bool begin = beginsResponse;
  HRESULT status = S_OK;
  while (total < count && (!endSeen_ || begin)) {
    begin = false;
    LONG got = 0;
    status = device_.Read(destination + total, count - total, &got, kKeepSessionTimeout);
    if (FAILED(status)) break;
    if (got < 0 || got > count - total) {
      status = reporter_.ReportIoGeneral(FormatWide(
          u"Formatted I/O device read reported %d bytes for a read of at most %d bytes.", got, count - total));
      break;
    }
    total += got;
    endSeen_ = status != S_IO_MORE_DATA;
    if (got == 0 && !endSeen_) {
      status = E_UNEXPECTED;
      break;
    }
  }
  if (total > 0) lastTakenAsText_ = false;
  NoteRawTail(destination, total);
  return FAILED(status) ? status : S_OK;
}

HRESULT CInstrBuffer::FlushRead() { return DropRest(); }

HRESULT CInstrBuffer::DropRest() {
  ClearReadBuffer();
  if (owedResponses_ == 0) return S_OK;
  bool byteCame = false;
  const HRESULT status = DrainOwed(byteCame);
  if (FAILED(status) && status != E_UNEXPECTED && !byteCame) {
    // Nothing came for a whole time-out. After a message that stopped a
    // rest still flowing, the instrument dropped what was left at the
    // message. An answer counted in doubt was the one that ended in its
    // read: an instrument that still owed the others would have sent the
    // next by now. Else the rest merely pauses, and stays owed.
    if (messageInterrupted_) {
      owedResponses_ = 0;
    } else if (answerDoubtful_) {
      --owedResponses_;
    }
    messageInterrupted_ = false;
    answerDoubtful_ = false;
    if (owedResponses_ == 0) return S_OK;
  }
  return status;
}

void CInstrBuffer::ClearReadBuffer() {
  // The rest of a response not ended yet is owed; none is owed before it.
  if (!endSeen_) owedResponses_ = 1;
  if (readBlock_) std::fill_n(readBlock_.get(), readBlockSize_, BYTE{0});
  ResetReadState();
}

HRESULT CInstrBuffer::DrainOwed(bool& byteCame) {
  const std::int64_t budget = RestWaitBudget();
  const std::int64_t start = Now();
  restFlowing_ = false;
  while (owedResponses_ > 0) {
    // Each device read waits no longer than what is left of the time-out.
    const std::int64_t left = std::max<std::int64_t>(budget - (Now() - start), 0);
    BStr rest;
    const HRESULT status = device_.ReadBstr(rest.ReleaseAndGetAddressOf(), kDrainChunk, static_cast<LONG>(left));
    if (FAILED(status)) return status;
    const bool empty = SysStringByteLen(rest.Get()) == 0;
    if (!empty) {
      byteCame = true;
      // The instrument still sends what it owes.
      messageInterrupted_ = false;
      answerDoubtful_ = false;
    }
    if (status != S_IO_MORE_DATA) {
      --owedResponses_;
      continue;
    }
    // More data announced, yet no byte came: the device broke its contract.
    if (empty) return E_UNEXPECTED;
    if (Now() - start >= budget) {
      restFlowing_ = true;
      return S_IO_MORE_DATA;
    }
  }
  messageInterrupted_ = false;
  answerDoubtful_ = false;
  return S_OK;
}

std::int64_t CInstrBuffer::RestWaitBudget() {
  LONG timeout = kKeepSessionTimeout;
  if (session_ && SUCCEEDED(session_->GetTimeout(&timeout)) && timeout >= 0) return timeout;
  return kRestWaitBound;
}

std::int64_t CInstrBuffer::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void CInstrBuffer::BeginOperation() {
  if (operationDepth_++ > 0) return;
  operationRead_ = false;
}

void CInstrBuffer::EndOperation() {
  if (--operationDepth_ > 0) return;
  // A text read that took the last visible byte of an ended response took
  // its terminator with it.
  if (lastTakenAsText_ && endSeen_ && available_ == 0) SpendTerminator();
  if (EndOpen()) earlierEndOpen_ = true;
}

HRESULT CInstrBuffer::SettleEnd(LONG need, bool& ended) {
  ended = false;
  // An end an earlier operation left open is settled by the read itself,
  // which then begins the next response.
  if (earlierEndOpen_) return S_OK;
  return SettleOpenEnd(need, ended);
}

HRESULT CInstrBuffer::SettleEarlierEnd(LONG need, bool* ended) {
  bool settled = false;
  HRESULT status = S_OK;
  if (earlierEndOpen_) {
    earlierEndOpen_ = false;
    status = SettleOpenEnd(need, settled);
  }
  if (ended) *ended = settled;
  return status;
}

HRESULT CInstrBuffer::SettleOpenEnd(LONG need, bool& ended) {
  ended = false;
  if (!EndOpen()) return S_OK;
  // A byte given back stays in front of what decides.
  const LONG front = givenBackUnlessLast_ ? 1 : 0;
  givenBackUnlessLast_ = false;
  // After text the terminator that follows ends the response; after raw
  // bytes it may be data, and only END alone ends it.
  const bool afterText = lastTakenAsText_ || front > 0;
  // A text read follows (`need` 0), or a raw read of `need` bytes.
  const bool text = need == 0;
  const auto length = static_cast<LONG>(readTerminator_.size());
  while (!endSeen_ && (afterText ? UnreadMayBeTerminator(front) : readCount_ == 0)) {
    // A raw read asks for no more than it takes, or than tells whether a
    // terminator ends the response (one byte past a whole one held back).
    LONG want = readCapacity_;
    if (!text && !afterText) {
      want = std::max<LONG>(need, 1);
    } else if (!text) {
      want = readCount_ == front ? std::clamp<LONG>(need - front, 1, std::max<LONG>(length, 1))
                                 : std::max<LONG>(length - (readCount_ - front), 1);
    }
    const HRESULT status = ReadMoreChecked(want);
    if (FAILED(status)) return status;
  }
  ended = endSeen_ && (afterText ? available_ : readCount_) == front;
  if (ended) {
    readPosition_ += front;
    readCount_ -= front;
    SpendTerminator();
  }
  return S_OK;
}

HRESULT CInstrBuffer::ReadWhetherOnlyTerminatorLeft(bool& only) {
  const auto length = static_cast<LONG>(readTerminator_.size());
  while (!endSeen_ && UnreadMayBeTerminator(0)) {
    const HRESULT status = ReadMoreChecked(std::max<LONG>(length - readCount_, 1));
    if (FAILED(status)) return status;
  }
  only = OnlyTerminatorLeft();
  return S_OK;
}

HRESULT CInstrBuffer::ReadWhetherRawEndIsTerminator(bool& is) {
  is = false;
  if (readTerminator_.empty() || rawTail_ != readTerminator_ || readCount_ > 0) return S_OK;
  bool ended = false;
  const HRESULT status = SettleOpenEnd(1, ended);
  if (FAILED(status)) return status;
  is = endSeen_ && readCount_ == 0;
  return S_OK;
}

HRESULT CInstrBuffer::PeekRaw(LONG count, std::string_view& bytes) {
  count = std::min(count, static_cast<LONG>(readTerminator_.size()));
  while (readCount_ < count && !endSeen_) {
    const HRESULT status = ReadMoreChecked(count - readCount_);
    if (FAILED(status)) return status;
  }
  bytes = std::string_view(reinterpret_cast<const char*>(readBlock_.get()) + readPosition_,
                           static_cast<std::size_t>(std::min(readCount_, count)));
  return S_OK;
}

// ---- Writes ----------------------------------------------------------------

HRESULT CInstrBuffer::WriteChar(char c, bool flushEnd) {
  return CopyToWriteBuffer(reinterpret_cast<const BYTE*>(&c), 1, nullptr, flushEnd);
}

HRESULT CInstrBuffer::WriteBstr(BSTR text, LONG* written, bool flushEnd) {
  const std::u16string_view wide = text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
  return WriteText(WideToAnsi(wide), written, flushEnd);
}

HRESULT CInstrBuffer::WriteSafeArray(SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd) {
  HRESULT status = CheckSafeArrayArgument(psa, VT_UI1, &reporter_);
  if (FAILED(status)) return status;
  LONG upperBound = -1;
  status = SafeArrayGetUBound(psa, 1, &upperBound);
  if (FAILED(status)) return status;
  if (count < 0 || std::int64_t{count} > std::int64_t{upperBound} + 1) return RefuseCount(u"count", count);

  void* data = nullptr;
  status = SafeArrayAccessData(psa, &data);
  if (FAILED(status)) return status;
  status = CopyToWriteBuffer(static_cast<const BYTE*>(data), static_cast<std::size_t>(count), written, flushEnd);
  const HRESULT released = SafeArrayUnaccessData(psa);
  return FAILED(status) ? status : released;
}

HRESULT CInstrBuffer::WriteText(std::string_view text, LONG* written, bool flushEnd) {
  // The written count is 32-bit.
  if (static_cast<std::int64_t>(text.size()) > kMaxLong) return E_INVALIDARG;
  return CopyToWriteBuffer(reinterpret_cast<const BYTE*>(text.data()), text.size(), written, flushEnd);
}

HRESULT CInstrBuffer::WriteBytes(const BYTE* pBuf, LONG count, LONG* written, bool flushEnd) {
  if (!pBuf) return reporter_.ReportNullPointer(u"pBuf", kNoExtra);
  if (count < 0) return RefuseCount(u"count", count);
  return CopyToWriteBuffer(pBuf, static_cast<std::size_t>(count), written, flushEnd);
}

HRESULT CInstrBuffer::FlushWrite(bool sendEnd) {
  const HRESULT status = Send(sendEnd);
  // A part sent without END may be followed by the rest of its message; a
  // whole message that failed is not sent in front of a new one.
  if (FAILED(status) && sendEnd && writeCount_ > 0) failedMessage_ = true;
  return status;
}

HRESULT CInstrBuffer::Send(bool sendEnd) {
  if (writeCount_ <= 0) return S_OK;

  // The message ends the response before it for reading: what is left of
  // that is dropped while the instrument still holds it (an instrument may
  // discard it when the message comes), within the time-out. The message
  // goes out however that ends: it may be the one that stops a stream.
  if (!partSent_ && (!endSeen_ || readCount_ > 0 || owedResponses_ > 0)) DropRest();
  HRESULT status = S_OK;
  bool restoreSendEnd = false;
  if (!sendEnd) {
    // Part of a longer message: the device must not end it here.
    bool sendEndEnabled = false;
    status = device_.GetSendEndEnabled(&sendEndEnabled);
    if (FAILED(status)) return status;
    if (sendEndEnabled) {
      restoreSendEnd = true;
      status = device_.SetSendEndEnabled(false);
    }
  }
  if (SUCCEEDED(status)) {
    const LONG toSend = writeCount_ + (sendEnd ? AppendWriteTerminator() : 0);
    LONG sent = 0;
    status = device_.Write(writeBlock_.get(), toSend, &sent, kKeepSessionTimeout);
    if (SUCCEEDED(status)) {
      messageInterrupted_ = owedResponses_ > 0 && restFlowing_;
      if (sendEnd) answerUncounted_ = true;
      partSent_ = !sendEnd;
      failedMessage_ = false;
      if (sent < toSend) {
        status = reporter_.ReportIoGeneral(FormatWide(
            u"Flush of formatted I/O write buffer only successfully sent %d of %d bytes to the device.", sent,
            toSend));
      }
      std::fill_n(writeBlock_.get(), WriteBlockSize(), BYTE{0});
      writeCount_ = 0;
    }
  }
  if (restoreSendEnd) {
    const HRESULT restored = device_.SetSendEndEnabled(true);
    if (SUCCEEDED(status) && FAILED(restored)) status = restored;
  }
  return status;
}

// ---- Settings --------------------------------------------------------------

HRESULT CInstrBuffer::SetBufferSize(LONG which, LONG size) {
  const bool readSide = which == kIoReadBuffer || which == kIoBothBuffers;
  const bool writeSide = which == kIoWriteBuffer || which == kIoBothBuffers;
  if (!readSide && !writeSide) return S_OK;
  // The read and copy loops need room for at least one byte.
  if (size <= 0) return RefuseCount(u"size", size);
  if (readSide) {
    HRESULT status = FlushRead();
    if (FAILED(status)) return status;
    status = AllocateReadBuffer(size);
    if (FAILED(status)) return status;
  }
  if (writeSide) {
    const HRESULT status = FlushWrite(true);
    if (FAILED(status)) return status;
    return AllocateWriteBuffer(size);
  }
  return S_OK;
}

HRESULT CInstrBuffer::GetReadBufferSize(LONG* size) {
  if (!size) return E_POINTER;
  *size = readCapacity_;
  return S_OK;
}

HRESULT CInstrBuffer::GetWriteBufferSize(LONG* size) {
  if (!size) return E_POINTER;
  *size = writeCapacity_;
  return S_OK;
}

void CInstrBuffer::SetReadTerminatorBytes(std::string_view terminator) {
  const std::int64_t blockSize = ReadBlockSize(readCapacity_, terminator.size());
  if (readBlock_ && blockSize > readBlockSize_) {
    // The unread bytes move into a block with room for the new terminator;
    // without one, the old block and terminator stay so nothing is lost.
    std::unique_ptr<BYTE[]> block = TakeZeroedBlock(blockSize);
    if (!block) {
      reporter_.ReportOutOfMemory(
          FormatWide(u"Couldn't allocate formatted I/O read buffer with a capacity of %d bytes.", readCapacity_));
      return;
    }
    std::copy_n(readBlock_.get() + readPosition_, readCount_, block.get());
    readBlock_ = std::move(block);
    readBlockSize_ = static_cast<LONG>(blockSize);
    readPosition_ = 0;
    ungetSpan_ = 0;
  }
  readTerminator_.assign(terminator);
}

void CInstrBuffer::SetWriteTerminatorBytes(std::string_view terminator) {
  if (!writeBlock_) {
    // The block is taken with room for this terminator at its next use.
    writeTerminator_.assign(terminator);
    return;
  }
  // The pending output moves into a block with room for the new terminator;
  // without one, the old block and terminator stay so nothing is lost.
  std::unique_ptr<BYTE[]> block = TakeZeroedBlock(std::int64_t{writeCapacity_} + std::int64_t(terminator.size()));
  if (!block) {
    reporter_.ReportOutOfMemory(
        FormatWide(u"Couldn't allocate formatted I/O write buffer with a capacity of %d bytes.", writeCapacity_));
    return;
  }
  std::copy_n(writeBlock_.get(), writeCount_, block.get());
  writeBlock_ = std::move(block);
  writeTerminator_.assign(terminator);
}

// ---- Internals ---------------------------------------------------------------

HRESULT CInstrBuffer::ReadMore(LONG want) {
  HRESULT status = EnsureReadBlock();
  if (FAILED(status)) return status;
  // The device may write into the block even when it fails.
  ungetSpan_ = 0;
  if (readPosition_ > 0) {
    std::memmove(readBlock_.get(), readBlock_.get() + readPosition_, static_cast<std::size_t>(readCount_));
    readPosition_ = 0;
  }
  want = std::min(want, readBlockSize_ - readCount_);
  LONG got = 0;
  status = device_.Read(readBlock_.get() + readCount_, want, &got, kKeepSessionTimeout);
  if (FAILED(status)) return status;
  if (got < 0 || got > want) {
    return reporter_.ReportIoGeneral(
        FormatWide(u"Formatted I/O device read reported %d bytes for a read of at most %d bytes.", got, want));
  }
  readCount_ += got;
  endSeen_ = status != S_IO_MORE_DATA;
  available_ = AvailableWithoutTerminator();
  return status;
}

HRESULT CInstrBuffer::ReadMoreChecked(LONG want) {
  const LONG before = readCount_;
  const HRESULT status = ReadMore(want);
  if (FAILED(status)) return status;
  // More data announced, yet no byte came: the device broke its contract.
  if (readCount_ == before && !endSeen_) return E_UNEXPECTED;
  return status;
}

LONG CInstrBuffer::AvailableWithoutTerminator() const {
  const auto length = static_cast<LONG>(readTerminator_.size());
  if (length == 0 || readCount_ == 0) return readCount_;
  const BYTE* const unread = readBlock_.get() + readPosition_;
  if (endSeen_) {
    const bool ends = readCount_ >= length &&
                      std::memcmp(unread + readCount_ - length, readTerminator_.data(), length) == 0;
    return ends ? readCount_ - length : readCount_;
  }
  // Before END, the terminator or a beginning of it at the end of what
  // came may end the response, in this read or in the next (END may come
  // in a read of its own); what follows decides.
  for (LONG k = std::min(readCount_, length); k > 0; --k) {
    if (std::memcmp(unread + readCount_ - k, readTerminator_.data(), k) == 0) return readCount_ - k;
  }
  return readCount_;
}

bool CInstrBuffer::UnreadMayBeTerminator(LONG skip) const {
  const LONG rest = readCount_ - skip;
  return rest <= static_cast<LONG>(readTerminator_.size()) &&
         std::memcmp(readBlock_.get() + readPosition_ + skip, readTerminator_.data(), rest) == 0;
}

void CInstrBuffer::SpendTerminator() {
  readPosition_ += readCount_;
  // A byte given back brings its terminator back with it.
  if (ungetSpan_ > 0) ungetSpan_ += readCount_;
  readCount_ = 0;
  available_ = 0;
}

void CInstrBuffer::CopyText(BYTE* destination, LONG n) {
  std::copy_n(readBlock_.get() + readPosition_, n, destination);
  readCount_ -= n;
  readPosition_ += n;
  available_ -= n;
  ungetSpan_ = 1;
  lastTakenAsText_ = true;
  givenBackUnlessLast_ = false;
}

void CInstrBuffer::CopyRaw(BYTE* destination, LONG n) {
  if (n <= 0) return;
  std::copy_n(readBlock_.get() + readPosition_, n, destination);
  readCount_ -= n;
  readPosition_ += n;
  available_ = AvailableWithoutTerminator();
  givenBackUnlessLast_ = false;
}

void CInstrBuffer::NoteRawTail(const BYTE* bytes, LONG n) {
  const std::size_t length = readTerminator_.size();
  if (length == 0 || n <= 0) return;
  const auto count = static_cast<std::size_t>(n);
  if (count >= length) {
    rawTail_.assign(reinterpret_cast<const char*>(bytes) + count - length, length);
    return;
  }
  rawTail_.append(reinterpret_cast<const char*>(bytes), count);
  if (rawTail_.size() > length) rawTail_.erase(0, rawTail_.size() - length);
}

HRESULT CInstrBuffer::CopyToWriteBuffer(const BYTE* source, std::size_t length, LONG* written, bool flushEnd) {
  HRESULT status = S_OK;
  if (length > 0) {
    status = EnsureWriteBlock();
    if (FAILED(status)) return status;
    // New bytes begin a new message: one that failed is not sent in front
    // of them (a retry writes its message again).
    if (failedMessage_) DropFailedMessage();
  }
  std::size_t total = 0;
  while (total < length) {
    // A full buffer goes out only when more of the message follows, so the
    // last part of a message always leaves with END and the terminator.
    if (writeCount_ >= writeCapacity_) {
      status = Send(false);
      // The rest of the message never came in: the part is not sent on its
      // own in front of the next write.
      if (FAILED(status)) {
        failedMessage_ = writeCount_ > 0;
        return status;
      }
    }
    const std::size_t n = std::min(length - total, static_cast<std::size_t>(writeCapacity_ - writeCount_));
    std::copy_n(source + total, n, writeBlock_.get() + writeCount_);
    writeCount_ += static_cast<LONG>(n);
    total += n;
  }
  if (flushEnd) status = FlushWrite(true);
  if (SUCCEEDED(status) && written) *written = static_cast<LONG>(total);
  return status;
}

void CInstrBuffer::DropFailedMessage() {
  std::fill_n(writeBlock_.get(), WriteBlockSize(), BYTE{0});
  writeCount_ = 0;
  failedMessage_ = false;
  partSent_ = false;
}

LONG CInstrBuffer::AppendWriteTerminator() {
  const auto length = static_cast<LONG>(writeTerminator_.size());
  if (length == 0) return 0;
  BYTE* const end = writeBlock_.get() + writeCount_;
  if (writeCount_ >= length && std::memcmp(end - length, writeTerminator_.data(), length) == 0) return 0;
  // The block always keeps room for the terminator behind a full buffer.
  std::copy_n(writeTerminator_.data(), length, end);
  return length;
}

HRESULT CInstrBuffer::AllocateReadBuffer(LONG size) {
  // A failed resize keeps the old block, so the buffer stays usable.
  const std::int64_t blockSize = ReadBlockSize(size, readTerminator_.size());
  std::unique_ptr<BYTE[]> block = TakeZeroedBlock(blockSize);
  if (!block) {
    return reporter_.ReportOutOfMemory(
        FormatWide(u"Couldn't allocate formatted I/O read buffer with a capacity of %d bytes.", size));
  }
  readBlock_ = std::move(block);
  readBlockSize_ = static_cast<LONG>(blockSize);
  readCapacity_ = size;
  ResetReadState();
  return S_OK;
}

HRESULT CInstrBuffer::AllocateWriteBuffer(LONG size) {
  std::unique_ptr<BYTE[]> block = TakeZeroedBlock(std::int64_t{size} + std::int64_t(writeTerminator_.size()));
  if (!block) {
    return reporter_.ReportOutOfMemory(
        FormatWide(u"Couldn't allocate formatted I/O write buffer with a capacity of %d bytes.", size));
  }
  writeBlock_ = std::move(block);
  writeCapacity_ = size;
  writeCount_ = 0;
  return S_OK;
}

HRESULT CInstrBuffer::EnsureReadBlock() { return readBlock_ ? S_OK : AllocateReadBuffer(readCapacity_); }

HRESULT CInstrBuffer::EnsureWriteBlock() { return writeBlock_ ? S_OK : AllocateWriteBuffer(writeCapacity_); }

void CInstrBuffer::ResetReadState() {
  endSeen_ = true;
  readCount_ = 0;
  available_ = 0;
  readPosition_ = 0;
  ungetSpan_ = 0;
  lastTakenAsText_ = false;
  earlierEndOpen_ = false;
  givenBackUnlessLast_ = false;
  rawTail_.clear();
}

LONG CInstrBuffer::WriteBlockSize() const { return writeCapacity_ + static_cast<LONG>(writeTerminator_.size()); }

HRESULT CInstrBuffer::RefuseCount(std::u16string_view parameter, LONG value) {
  return reporter_.ReportInvalidValue(parameter, value, u"%d", kNoExtra);
}

}  // namespace kd
