// ILowLevelIo: the raw transport beneath an I/O session. A session subclass
// supplies the raw operations; the session itself supplies the checked forms,
// which run the raw operation and then the instrument status check.
#pragma once

#include "platform/windows.h"

namespace kd {

struct ILowLevelIo {
  // Whether a device read ends at the terminating character.
  virtual HRESULT SetTermCharEnabled(bool enabled) = 0;
  virtual HRESULT GetTermCharEnabled(bool* enabled) = 0;
  // Whether a device write ends the message with END.
  virtual HRESULT SetSendEndEnabled(bool enabled) = 0;
  virtual HRESULT GetSendEndEnabled(bool* enabled) = 0;

  // Reads at most `count` bytes and stores how many came. S_OK when the
  // instrument ended its message (END), S_IO_MORE_DATA when the count was
  // reached with the message still going on, a failure otherwise.
  virtual HRESULT ReadChecked(BYTE* buffer, LONG count, LONG* read, LONG timeout) = 0;
  virtual HRESULT Read(BYTE* buffer, LONG count, LONG* read, LONG timeout) = 0;

  // As Read, into a new byte-length BSTR that the caller frees.
  virtual HRESULT ReadBstrChecked(BSTR* text, LONG count, LONG timeout) = 0;
  virtual HRESULT ReadBstr(BSTR* text, LONG count, LONG timeout) = 0;

  // Sends `count` bytes and stores how many went; ends the message with END
  // when send-END is enabled.
  virtual HRESULT WriteChecked(const BYTE* buffer, LONG count, LONG* written, LONG timeout) = 0;
  virtual HRESULT Write(const BYTE* buffer, LONG count, LONG* written, LONG timeout) = 0;

 protected:
  ~ILowLevelIo() = default;
};

}  // namespace kd
