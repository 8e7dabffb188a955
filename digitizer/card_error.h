// The last card error: the text and value of the last card-library call that
// failed, one pair for the whole process, shared by every instrument. The
// error query reports it. It starts empty and is never cleared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace kd {

// At most this many 8-bit characters, as the card library hands them out.
inline constexpr std::size_t kCardErrorTextCapacity = 255;

struct CardError {
  std::string text;  // CardErrorText
  LONG value = 0;    // CardErrorValue
};

// Both fields, read together.
CardError GetLastCardError();

// Asks the card library for the error pending on `handle` and keeps its text
// and value. The library call itself runs under the lock, so two failing
// instruments cannot interleave their texts.
void StoreCardErrorFrom(LONG handle);

// Replaces the text alone (cut to the capacity); the value stays as it was.
// For failures that the driver detects itself rather than the library.
void SetCardErrorText(std::string_view text);

}  // namespace kd
