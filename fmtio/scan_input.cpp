#include "fmtio/scan_input.h"

namespace kd {

HRESULT ScanInput::NoteLastOrEnd(HRESULT status) {
  if (FAILED(status)) return status;
  ended_ = true;
  if (status == S_IO_END_NO_CHAR) return status;
  hasLast_ = true;
  lastEnded_ = true;
  return S_OK;
}

HRESULT ScanInput::Unget() {
  if (!hasLast_) return E_UNEXPECTED;
  const HRESULT status = buffer_.UngetChar();
  if (FAILED(status)) return status;
  hasLast_ = false;
  if (lastEnded_) ended_ = false;
  return S_OK;
}

HRESULT ScanInput::ReadBytes(BYTE* bytes, LONG count, LONG* read) {
  hasLast_ = false;
  if (read) *read = 0;
  if (ended_ || count <= 0) return Status();
  const HRESULT status = buffer_.Read(bytes, count, read, false);
  NoteRead(status);
  return FAILED(status) ? status : Status();
}

void ScanInput::NoteRead(HRESULT status) {
  hasLast_ = false;
  if (SUCCEEDED(status) && status != S_IO_MORE_DATA) ended_ = true;
}

}  // namespace kd
