// The response as the read items see it: one character at a time from the
// instrument buffer, with the one rule the buffer cannot keep by itself:
// once the response's END has been read, nothing is read past it (the next
// buffer read would start the next response).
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
    // The session's own buffer serves most characters inline.
    const HRESULT status = instrBuffer_ ? instrBuffer_->ReadChar(&c) : buffer_.ReadChar(&c);
    if (status == S_IO_MORE_DATA) {
      hasLast_ = true;
      lastEnded_ = false;
      return status;
    }
    return NoteLastOrEnd(status);
  }
  // Gives back the character that the last Next delivered; with it, its
  // END when it came with one.
  HRESULT Unget();
  // Bytes for the "%c" items, with IIoBuffer::Read; after END nothing.
  HRESULT ReadBytes(BYTE* bytes, LONG count, LONG* read);

  // What an item returns when it succeeded: S_OK once it consumed the
  // response's end, else S_IO_MORE_DATA.
  HRESULT Status() const { return ended_ ? S_OK : S_IO_MORE_DATA; }
  bool Ended() const { return ended_; }

  IIoBuffer& Buffer() { return buffer_; }
  // For readers that reach the buffer directly (blocks): what their last
  // read said about END.
  void NoteRead(HRESULT status);

 private:
  // Next's rarer outcomes: the last character, END without one, failure.
  HRESULT NoteLastOrEnd(HRESULT status);

  IIoBuffer& buffer_;
  CInstrBuffer* instrBuffer_;
  bool ended_ = false;
  // What the last Next delivered, for Unget.
  bool hasLast_ = false;
  bool lastEnded_ = false;
};

}  // namespace kd
