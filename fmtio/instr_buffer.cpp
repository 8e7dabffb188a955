#include "fmtio/instr_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "fmtio/io_status.h"
#include "fmtio/safearray_check.h"
#include "platform/bstr.h"
#include "platform/safearray_holder.h"

namespace kd {
namespace {

constexpr LONG kDrainChunk = 1000;
constexpr std::int64_t kMaxLong = std::numeric_limits<LONG>::max();
constexpr std::u16string_view kNoExtra = u"";

// A zero-filled block, or null when memory cannot be had.
std::unique_ptr<BYTE[]> TakeZeroedBlock(std::int64_t size) {
  if (size < 0 || size > kMaxLong) return nullptr;
  return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size == 0 ? 1 : size]());
}

}  // namespace

CInstrBuffer::CInstrBuffer(ILowLevelIo& device, IErrorReporter& reporter, std::string_view readTerminator,
                           std::string_view writeTerminator)
    : device_(device), reporter_(reporter), writeTerminator_(writeTerminator), readTerminator_(readTerminator) {
  AllocateReadBuffer(kDefaultCapacity);
  AllocateWriteBuffer(kDefaultCapacity);
}

CInstrBuffer::~CInstrBuffer() = default;

// ---- Reads -----------------------------------------------------------------

HRESULT CInstrBuffer::ReadCharFromDevice(char* c) {
  if (available_ == 1) {
    CopyFromReadBuffer(reinterpret_cast<BYTE*>(c), 1, true);
    return (available_ > 0 || !endSeen_) ? S_IO_MORE_DATA : S_OK;
  }
  LONG got = 0;
  const HRESULT status = ReadBytes(reinterpret_cast<BYTE*>(c), 1, &got, false);
  if (FAILED(status) || got == 1) return status;
  *c = '\0';
  // A response whose visible bytes filled whole device reads ends with a
  // read that brings only the terminator: END without a byte.
  if (status == S_OK) return S_IO_END_NO_CHAR;
  // More data announced, yet no byte came: the device broke its contract.
  return E_UNEXPECTED;
}

HRESULT CInstrBuffer::Read(BYTE* pBuf, LONG count, LONG* read, bool flushRead) {
  return ReadBytes(pBuf, count, read, flushRead);
}

HRESULT CInstrBuffer::ReadBytes(BYTE* pBuf, LONG count, LONG* read, bool flushRead) {
  if (!pBuf) return reporter_.ReportNullPointer(u"pBuf", kNoExtra);
  if (count < 0) return RefuseCount(u"count", count);

  LONG total = 0;
  HRESULT status = S_OK;
  if (count >= 1 && available_ == 0) status = RefillReadBuffer();
  while (SUCCEEDED(status)) {
    if (available_ > 0) {
      const LONG n = std::min(count - total, available_);
      status = CopyFromReadBuffer(pBuf + total, n, true);
      if (SUCCEEDED(status)) total += n;
    }
    // Only a response that goes on is worth another device read; after END
    // the next read starts the next response.
    if (SUCCEEDED(status) && count - total > available_ && !endSeen_) status = RefillReadBuffer();
    if (total >= count || available_ <= 0) break;
  }
  if (read) *read = total;
  if (FAILED(status)) return status;
  if (flushRead) return FlushRead();
  return (available_ > 0 || !endSeen_) ? S_IO_MORE_DATA : S_OK;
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

  // Binary data may hold the terminating character anywhere.
  bool termCharEnabled = false;
  HRESULT status = device_.GetTermCharEnabled(&termCharEnabled);
  if (FAILED(status)) return status;
  if (termCharEnabled) {
    status = device_.SetTermCharEnabled(false);
    if (FAILED(status)) return status;
  }

  // Nothing of a response buffered: this read begins the next one.
  const bool freshResponse = readCount_ == 0;
  const LONG buffered = std::min(readCount_, count);
  status = CopyFromReadBuffer(pBuf, buffered, false);
  if (SUCCEEDED(status)) {
    LONG got = 0;
    // Once END was seen the buffered rest is all there is of the response;
    // the device would hand over the next one.
    if (count - buffered > 0 && (!endSeen_ || freshResponse)) {
      status = device_.Read(pBuf + buffered, count - buffered, &got, kKeepSessionTimeout);
      if (SUCCEEDED(status) && (got < 0 || got > count - buffered)) {
        status = reporter_.ReportIoGeneral(
            FormatWide(u"Formatted I/O device read reported %d bytes for a read of at most %d bytes.", got,
                       count - buffered));
      }
      if (FAILED(status)) got = 0;
      if (SUCCEEDED(status)) endSeen_ = status != S_IO_MORE_DATA;
    }
    if (SUCCEEDED(status)) DropSpentTerminator();
    if (read) *read = buffered + got;
    // As for ReadBytes: the response goes on, or it has ended and nothing
    // of it is left.
    if (SUCCEEDED(status)) status = (available_ > 0 || !endSeen_) ? S_IO_MORE_DATA : S_OK;
  }
  // What was delivered here may have come from the device, past the buffer.
  ungetSpan_ = 0;
  if (SUCCEEDED(status) && flushRead) status = FlushRead();
  if (termCharEnabled) {
    // Only a failure of the restore replaces the read's status: the block
    // readers go on while it is the more-data status.
    const HRESULT restored = device_.SetTermCharEnabled(true);
    if (SUCCEEDED(status) && FAILED(restored)) status = restored;
  }
  return status;
}

HRESULT CInstrBuffer::FlushRead() {
  HRESULT status = S_OK;
  if (!endSeen_) {
    do {
      BStr rest;
      status = device_.ReadBstr(rest.ReleaseAndGetAddressOf(), kDrainChunk, kKeepSessionTimeout);
    } while (status == S_IO_MORE_DATA);
  }
  if (readBlock_) std::fill_n(readBlock_.get(), readCapacity_, BYTE{0});
  ResetReadState();
  return status;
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
  if (writeCount_ <= 0) return S_OK;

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

void CInstrBuffer::SetReadTerminatorBytes(std::string_view terminator) { readTerminator_.assign(terminator); }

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

HRESULT CInstrBuffer::RefillReadBuffer() {
  HRESULT status = EnsureReadBlock();
  if (FAILED(status)) return status;
  // The device may have written into the block even when it fails.
  ungetSpan_ = 0;
  LONG got = 0;
  status = device_.Read(readBlock_.get(), readCapacity_, &got, kKeepSessionTimeout);
  if (FAILED(status)) return status;
  if (got < 0 || got > readCapacity_) {
    return reporter_.ReportIoGeneral(FormatWide(
        u"Formatted I/O device read reported %d bytes for a read of at most %d bytes.", got, readCapacity_));
  }
  readCount_ = got;
  readPosition_ = 0;
  endSeen_ = status != S_IO_MORE_DATA;
  available_ = AvailableWithoutTerminator();
  DropSpentTerminator();
  return status;
}

void CInstrBuffer::DropSpentTerminator() {
  // Once END was seen and nothing visible is left, what is left is the
  // hidden terminator: it ends this response and reaches no later read.
  if (endSeen_ && available_ == 0) {
    readPosition_ += readCount_;
    readCount_ = 0;
  }
}

LONG CInstrBuffer::AvailableWithoutTerminator() const {
  const auto length = static_cast<LONG>(readTerminator_.size());
  if (endSeen_ && length > 0 && readCount_ >= length &&
      std::memcmp(readBlock_.get() + readPosition_ + readCount_ - length, readTerminator_.data(), length) == 0) {
    return readCount_ - length;
  }
  return readCount_;
}

HRESULT CInstrBuffer::CopyFromReadBuffer(BYTE* destination, LONG n, bool hideTerminator) {
  const LONG limit = hideTerminator ? available_ : readCount_;
  if (n <= 0 || n > limit) return S_OK;
  std::copy_n(readBlock_.get() + readPosition_, n, destination);
  readCount_ -= n;
  readPosition_ += n;
  available_ = std::max(available_ - n, 0);
  ungetSpan_ = 1;
  // Taking the last visible byte of a response takes its terminator too.
  const auto length = static_cast<LONG>(readTerminator_.size());
  if (hideTerminator && endSeen_ && length > 0 && readCount_ == length &&
      std::memcmp(readBlock_.get() + readPosition_, readTerminator_.data(), length) == 0) {
    readCount_ -= length;
    readPosition_ += length;
    ungetSpan_ += length;
  }
  return S_OK;
}

HRESULT CInstrBuffer::CopyToWriteBuffer(const BYTE* source, std::size_t length, LONG* written, bool flushEnd) {
  HRESULT status = S_OK;
  if (length > 0) {
    status = EnsureWriteBlock();
    if (FAILED(status)) return status;
  }
  std::size_t total = 0;
  while (total < length) {
    // A full buffer goes out only when more of the message follows, so the
    // last part of a message always leaves with END and the terminator.
    if (writeCount_ >= writeCapacity_) {
      status = FlushWrite(false);
      if (FAILED(status)) return status;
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
  std::unique_ptr<BYTE[]> block = TakeZeroedBlock(size);
  if (!block) {
    return reporter_.ReportOutOfMemory(
        FormatWide(u"Couldn't allocate formatted I/O read buffer with a capacity of %d bytes.", size));
  }
  readBlock_ = std::move(block);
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
}

LONG CInstrBuffer::WriteBlockSize() const { return writeCapacity_ + static_cast<LONG>(writeTerminator_.size()); }

HRESULT CInstrBuffer::RefuseCount(std::u16string_view parameter, LONG value) {
  return reporter_.ReportInvalidValue(parameter, value, u"%d", kNoExtra);
}

}  // namespace kd
