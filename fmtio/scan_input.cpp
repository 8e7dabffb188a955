/*
 * Implements ScanInput over a CInstrBuffer: Next hands out characters from a borrowed run of
 * already-buffered bytes or, failing that, one at a time through the buffer's ReadChar. Any path
 * that leaves the run first calls HandBackRun, so the buffer's position is brought up to date
 * before any other buffer call. ended_ latches once END has been consumed, and hasLast_ and
 * lastEnded_ record what Unget must undo.
 */
#include "fmtio/scan_input.h"

namespace kd {

void ScanInput::HandBackRun() {
  // Only the characters up to runNext_ were taken: a run of 10 with runNext_ 4 past its start
  // accounts 4 and leaves 6 buffered.
  if (runStart_) buffer_.TakeFromRun(static_cast<LONG>(runNext_ - runStart_));
  runStart_ = runNext_ = runEnd_ = nullptr;
}

HRESULT ScanInput::NextFromBuffer(char& c) {
  HandBackRun();
  const std::string_view run = buffer_.BufferedRun();
  if (!run.empty()) {
    runStart_ = run.data();
    runNext_ = runStart_ + 1;
    runEnd_ = runStart_ + run.size();
    c = *runStart_;
    hasLast_ = true;
    lastEnded_ = false;
    return S_IO_MORE_DATA;
  }
  const HRESULT status = buffer_.ReadChar(&c);
  if (FAILED(status)) return status;
  if (status == S_IO_MORE_DATA) {
    hasLast_ = true;
    lastEnded_ = false;
    return status;
  }
  ended_ = true;
  // END without a character leaves hasLast_ false, so a following Unget returns E_UNEXPECTED.
  if (status == S_IO_END_NO_CHAR) return status;
  hasLast_ = true;
  lastEnded_ = true;
  return S_OK;
}

HRESULT ScanInput::Unget() {
  if (!hasLast_) return E_UNEXPECTED;
  hasLast_ = false;
  // A character of the run goes back to the run; it never came with END.
  if (runNext_ > runStart_) {
    --runNext_;
    return S_OK;
  }
  const HRESULT status = buffer_.UngetChar();
  if (FAILED(status)) {
    hasLast_ = true;
    return status;
  }
  // The buffer took END back with the character, so the response counts as open again.
  if (lastEnded_) ended_ = false;
  return S_OK;
}

HRESULT ScanInput::UngetUnlessLast() {
  const HRESULT status = Unget();
  if (FAILED(status)) return status;
  HandBackRun();
  buffer_.GiveBackUnlessLast();
  return S_OK;
}

HRESULT ScanInput::ReadBytes(BYTE* bytes, LONG count, LONG* read) {
  HandBackRun();
  hasLast_ = false;
  if (read) *read = 0;
  if (ended_ || count <= 0) return Status();
  const HRESULT status = buffer_.Read(bytes, count, read, false);
  NoteRead(status);
  return FAILED(status) ? status : Status();
}

HRESULT ScanInput::SettledStatus(bool rawItem) {
  // Characters left in the run are never the response's last, so there is nothing to settle.
  if (ended_ || runNext_ != runEnd_) return Status();
  HandBackRun();
  HRESULT status = S_OK;
  if (!rawItem) {
    status = buffer_.SettleEarlierEnd();
    if (FAILED(status)) return status;
  }
  bool ended = false;
  status = buffer_.SettleEnd(rawItem ? 1 : 0, ended);
  if (FAILED(status)) return status;
  if (ended) {
    ended_ = true;
    return S_OK;
  }
  if (rawItem || !buffer_.TextEndPending()) return Status();
  char c = '\0';
  status = Next(c);
  if (FAILED(status)) return status;
  if (status == S_IO_END_NO_CHAR) return S_OK;
  const HRESULT given = Unget();
  return FAILED(given) ? given : Status();
}

HRESULT ScanInput::EndBlock() {
  HandBackRun();
  hasLast_ = false;
  buffer_.MarkBlockEnd();
  if (buffer_.OnlyTerminatorLeft()) ended_ = true;
  return Status();
}

void ScanInput::NoteRead(HRESULT status) {
  HandBackRun();
  hasLast_ = false;
  if (SUCCEEDED(status) && status != S_IO_MORE_DATA) ended_ = true;
}

}  // namespace kd
