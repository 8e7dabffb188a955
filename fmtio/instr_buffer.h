// The instrument buffer between an I/O session and its raw transport: output
// collects until a flush, input is served from one device read of the whole
// read capacity at a time. It tracks END, hides the read terminator that ends
// a response, appends the write terminator to a message sent with END, and
// keeps the byte-order flag of the block operations.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error_reporter.h"
#include "fmtio/io_status.h"
#include "fmtio/low_level_io.h"
#include "platform/windows.h"

namespace kd {

// Reads return S_IO_MORE_DATA while the current response goes on and S_OK
// once it has ended and nothing of it is left. Negative counts, and buffer
// sizes below 1, are refused (message 0x08).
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
  // What the buffer holds comes first, the rest straight from the device,
  // but never past the END of the current response: once END was seen only
  // its buffered rest is delivered. Statuses as for ReadBytes.
  virtual HRESULT ReadDirect(BYTE* pBuf, LONG count, LONG* read, bool flushRead) = 0;

  virtual HRESULT WriteChar(char c, bool flushEnd) = 0;
  // The BSTR converted to 8-bit text; a null BSTR is empty.
  virtual HRESULT WriteBstr(BSTR text, LONG* written, bool flushEnd) = 0;
  // `count` bytes of a one-dimensional, zero-based VT_UI1 array.
  virtual HRESULT WriteSafeArray(SAFEARRAY* psa, LONG count, LONG* written, bool flushEnd) = 0;
  virtual HRESULT WriteText(std::string_view text, LONG* written, bool flushEnd) = 0;
  virtual HRESULT WriteBytes(const BYTE* pBuf, LONG count, LONG* written, bool flushEnd) = 0;

  // Drops the rest of the current response.
  virtual HRESULT FlushRead() = 0;
  // Sends what is buffered; with `sendEnd` as the end of the message.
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

  // `device` and `reporter` must outlive the buffer. A block that cannot be
  // had is reported here and taken again by the first operation that needs
  // it.
  CInstrBuffer(ILowLevelIo& device, IErrorReporter& reporter, std::string_view readTerminator,
               std::string_view writeTerminator);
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
  }

  // The most bytes a new array that a read through this buffer makes may
  // take (a block, raw data or a list read to the end of a response):
  // kMaxNewArrayBytes, or less where it was lowered (tests reach the limit
  // with small responses).
  std::int64_t NewArrayLimit() const { return newArrayLimit_; }
  void LowerNewArrayLimit(std::int64_t bytes) { newArrayLimit_ = std::min(bytes, kMaxNewArrayBytes); }

  // Whether the device's last read brought the response's END.
  bool EndSeen() const { return endSeen_; }
  // Nothing of the current response is buffered and its END has not come:
  // whether anything but END follows, only the next device read can tell.
  bool EndUnknown() const { return available_ == 0 && !endSeen_; }

  // The session's terminators, as 8-bit bytes. A write terminator that does
  // not fit a larger write block is reported and the old one stays in use.
  void SetReadTerminatorBytes(std::string_view terminator);
  void SetWriteTerminatorBytes(std::string_view terminator);

 private:
  HRESULT ReadCharFromDevice(char* c);
  HRESULT RefillReadBuffer();
  LONG AvailableWithoutTerminator() const;
  void DropSpentTerminator();
  HRESULT CopyFromReadBuffer(BYTE* destination, LONG n, bool hideTerminator);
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
  std::unique_ptr<BYTE[]> readBlock_;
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
  std::string writeTerminator_;
  std::string readTerminator_;
  bool swapBytes_ = true;
  std::int64_t newArrayLimit_ = kMaxNewArrayBytes;
};

}  // namespace kd
