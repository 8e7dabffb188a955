// The response as the read items see it: one character at a time from the
// instrument buffer, with the one rule the buffer cannot keep by itself:
// once the response's END has been read, nothing is read past it (the next
// buffer read would start the next response).
//
// Over the session's own buffer, the characters that are already buffered
// and are not the response's last are taken straight from its block and
// accounted to it in one step when the reader needs the buffer for anything
// else, and at the latest when the reader goes. So while a reader lives,
// the buffer is reached only through it (or through Buffer()).
#pragma once

#include "fmtio/instr_buffer.h"
#include "fmtio/io_status.h"
#include "platform/windows.h"

namespace kd {

// C's white space: blank, tab, line feed, vertical tab, form feed, carriage
// return.
constexpr bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class ScanInput {
 public:
  explicit ScanInput(IIoBuffer& buffer) : buffer_(buffer), instrBuffer_(dynamic_cast<CInstrBuffer*>(&buffer)) {}
  ~ScanInput() { HandBackRun(); }

  ScanInput(const ScanInput&) = delete;
  ScanInput& operator=(const ScanInput&) = delete;

  // The next character: S_IO_MORE_DATA while the response goes on, S_OK
  // with its last character, S_IO_END_NO_CHAR (no character) once it has
  // ended, or the buffer's failure.
  HRESULT Next(char& c) {
    hasLast_ = false;
    if (ended_) {
      c = '\0';
      return S_IO_END_NO_CHAR;
    }
    if (runNext_ == runEnd_) return NextFromBuffer(c);
    c = *runNext_++;
    hasLast_ = true;
    lastEnded_ = false;
    return S_IO_MORE_DATA;
  }
  // Gives back the character that the last Next delivered; with it, its
  // END when it came with one.
  HRESULT Unget();
  // Bytes for the "%c" items, with IIoBuffer::Read; after END nothing.
  HRESULT ReadBytes(BYTE* bytes, LONG count, LONG* read);

  // What an item returns when it succeeded: S_OK once it consumed the
  // response's end, else S_IO_MORE_DATA.
  HRESULT Status() const { return ended_ ? S_OK : S_IO_MORE_DATA; }
  // Status() as one whole device read would have told it: when the device
  // said more data follows but nothing of it is buffered, the next
  // character is read and given back, so a response whose END came alone
  // in its last device read counts as ended here. Or a read failure.
  HRESULT SettledStatus();
  bool Ended() const { return ended_; }

  // The buffer's NewArrayLimit(); kMaxNewArrayBytes over another buffer.
  std::int64_t NewArrayLimit() const { return instrBuffer_ ? instrBuffer_->NewArrayLimit() : kMaxNewArrayBytes; }

  IIoBuffer& Buffer() {
    HandBackRun();
    return buffer_;
  }
  // For readers that reach the buffer directly (blocks): what their last
  // read said about END.
  void NoteRead(HRESULT status);
  // Once the buffer has seen the response's END, whatever is left of the
  // response is dropped, without device traffic; a response that goes on
  // is left alone. Status(), or the failure of the drop.
  HRESULT DropEndedRest();

 private:
  // A new run of buffered characters, or a character read by the buffer:
  // the last one, END without one, or a failure.
  HRESULT NextFromBuffer(char& c);
  // Accounts the characters taken from the current run to the buffer.
  void HandBackRun();

  IIoBuffer& buffer_;
  CInstrBuffer* instrBuffer_;
  // The current run in the buffer's block: taken from its start up to next.
  const char* runStart_ = nullptr;
  const char* runNext_ = nullptr;
  const char* runEnd_ = nullptr;
  bool ended_ = false;
  // What the last Next delivered, for Unget.
  bool hasLast_ = false;
  bool lastEnded_ = false;
};

}  // namespace kd
