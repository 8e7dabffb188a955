// The copy-out of text into a caller's IVI-C buffer.
#pragma once

#include <string_view>

#include "Keldarion.h"
#include "platform/bstr.h"
#include "platform/oleauto.h"

namespace kd::capi {

// Converts `source` to 8-bit text in the calling thread's ANSI code page (a
// null BSTR is the empty text) and copies it by the IVI buffer rules, with
// L the text's length in bytes:
// - a null buffer, or a size of 0, writes nothing and returns L + 1;
// - a negative size, or one of at least L + 1, copies the text and its NUL
//   and returns 0;
// - a smaller size copies the first size - 1 bytes and a NUL and returns
//   L + 1.
// Never throws: a text that cannot be converted, or whose L + 1 does not fit
// a ViInt32 where the result must say it, writes nothing and returns
// IVI_ERROR_OUT_OF_MEMORY.
ViInt32 CopyToIviBuffer(BSTR source, ViChar buffer[], ViInt32 bufferSize) noexcept;
ViInt32 CopyToIviBuffer(const BStr& source, ViChar buffer[], ViInt32 bufferSize) noexcept;

// The same rules for text that is 8-bit already.
ViInt32 CopyAnsiToIviBuffer(std::string_view text, ViChar buffer[], ViInt32 bufferSize) noexcept;

}  // namespace kd::capi
