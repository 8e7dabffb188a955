// Copy-out of a text into a caller's IVI-C buffer.
#pragma once

#include <string_view>

#include "IviCShared.h"

namespace kd::ivic {

// The IVI buffer rules: a null buffer or a size of 0 writes nothing and
// returns text.size() + 1; a negative size, or one of at least
// text.size() + 1, copies the whole text with its NUL and returns 0; a smaller
// positive size copies size - 1 bytes and a NUL and returns text.size() + 1.
// text.size() + 1 must fit a ViInt32.
ViInt32 CopyToIviBuffer(std::string_view text, ViInt32 bufferSize, ViChar* buffer);

}  // namespace kd::ivic
