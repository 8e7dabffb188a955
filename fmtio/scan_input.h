// The response as the read items see it: one character at a time from the
// instrument buffer, with the rules the buffer cannot keep by itself: once
// an item has read the response's END, no item reads past it, and an item
// finds a response ended as one whole device read of it would have told.
// A reader is one read operation of the buffer (CInstrBuffer::
// BeginOperation), from its making to its end.
//
// The characters that are already buffered and are not the response's last
// are taken straight from the buffer's block and accounted to it in one
// step when the reader needs the buffer for anything else, and at the
// latest when the reader goes. So while a reader lives, the buffer is
// reached only through it (or through Buffer()).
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
  explicit ScanInput(CInstrBuffer& buffer) : buffer_(buffer) { buffer_.BeginOperation(); }
  ~ScanInput() {
    HandBackRun();
    buffer_.EndOperation();
  }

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
  // The same for a character that ends a token, which stays consumed when
  // it came with END: it is given back, but consumed should the response
  // turn out to end right after it (CInstrBuffer::GiveBackUnlessLast).
  HRESULT UngetUnlessLast();
  // Bytes for the "%c" items, with IIoBuffer::Read; after END nothing.
  HRESULT ReadBytes(BYTE* bytes, LONG count, LONG* read);

  // What an item returns when it succeeded: S_OK once it consumed the
  // response's end, else S_IO_MORE_DATA.
  HRESULT Status() const { return ended_ ? S_OK : S_IO_MORE_DATA; }
  // Status() as one whole device read would have told it before an item:
  // when nothing visible is buffered and the response may have ended, the
  // next character is read and given back, so a response whose END came
  // alone in its last device read counts as ended here. Before a raw item
  // (`rawItem`), which reads no text, only an end left open is settled,
  // with a device read of no more than the terminator's length (one byte
  // after raw data). Or a read failure.
  HRESULT SettledStatus(bool rawItem);
  bool Ended() const { return ended_; }

  std::int64_t NewArrayLimit() const { return buffer_.NewArrayLimit(); }

  CInstrBuffer& Buffer() {
    HandBackRun();
    return buffer_;
  }
  // For readers that reach the buffer directly (blocks): what their last
  // read said about END.
  void NoteRead(HRESULT status);
  // A block's data has ended: the response's terminator after it is no
  // data (CInstrBuffer::MarkBlockEnd). Status().
  HRESULT EndBlock();

 private:
  // A new run of buffered characters, or a character read by the buffer:
  // the last one, END without one, or a failure.
  HRESULT NextFromBuffer(char& c);
  // Accounts the characters taken from the current run to the buffer.
  void HandBackRun();

  CInstrBuffer& buffer_;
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
