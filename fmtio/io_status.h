// Statuses and argument values shared by the I/O session and its buffer.
#pragma once

#include <cstdint>

#include "platform/oleauto.h"
#include "platform/wintypes.h"

namespace kd {

// A read met its requested count while the instrument's response goes on.
// It is a success status: only negative results are failures.
inline constexpr HRESULT S_IO_MORE_DATA = KD_HR(0x00040102);

// A character read found the response already ended with no byte left for
// it: the terminator came alone in the last device read, or the response
// was empty. A success status, so that the scanners take it as END.
inline constexpr HRESULT S_IO_END_NO_CHAR = S_FALSE;

// The most a new array that a read makes may take, in bytes: a block read
// into a new array, raw data or a list read to the end of a response. A
// read that would need more is refused with an out-of-memory status.
inline constexpr std::int64_t kMaxNewArrayBytes = std::int64_t{256} << 20;

// The longest wait, in milliseconds, for what is left of an earlier
// response, before a message goes out or a read begins its own response,
// when the session's time-out is infinite or cannot be told. With a time-out
// the wait is that time-out, in all.
inline constexpr LONG kRestWaitBound = 3000;

// The trailing time-out of an I/O operation that leaves the session's own
// time-out alone. Values below it act the same.
inline constexpr LONG kKeepSessionTimeout = -2;

// The `which` argument of SetBufferSize.
enum IoBufferSide : LONG {
  kIoReadBuffer = 0,
  kIoWriteBuffer = 1,
  kIoBothBuffers = 2,
};

// The element-type codes of ReadListSafeArray (all) and
// ReadIEEEBlockSafeArray (all but kIoElementBstr).
enum IoElementType : LONG {
  kIoElementUI1 = 0,
  kIoElementI2 = 1,
  kIoElementI4 = 2,
  kIoElementR4 = 4,
  kIoElementR8 = 5,
  kIoElementBstr = 6,
};

// Each code with the VARTYPE and the size in bytes of its elements.
struct IoElementVarType {
  LONG code;
  VARTYPE type;
  LONG size;
};
inline constexpr IoElementVarType kIoElementVarTypes[] = {
    {kIoElementUI1, VT_UI1, 1}, {kIoElementI2, VT_I2, 2}, {kIoElementI4, VT_I4, 4},
    {kIoElementR4, VT_R4, 4},   {kIoElementR8, VT_R8, 8}, {kIoElementBstr, VT_BSTR, sizeof(BSTR)},
};

// The entry of a code; null for no such code.
constexpr const IoElementVarType* ElementEntryOf(LONG code) {
  for (const IoElementVarType& entry : kIoElementVarTypes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The VARTYPE of a code's elements; VT_EMPTY for no such code.
constexpr VARTYPE ElementVarTypeOf(LONG code) {
  const IoElementVarType* entry = ElementEntryOf(code);
  return entry ? entry->type : VARTYPE{VT_EMPTY};
}

}  // namespace kd
