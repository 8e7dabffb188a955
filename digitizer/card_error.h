// The last card error: the text and value of the last card-library call that
// failed, one pair for the whole process, shared by every instrument. The
// error query reports it. It starts empty and is never cleared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ivi/ivi_errors.h"
#include "platform/wintypes.h"

namespace kd {

// At most this many 8-bit characters, as the card library hands them out.
inline constexpr std::size_t kCardErrorTextCapacity = 255;

// The value of every text that the driver stores itself (SetCardErrorText):
// the status of the instrument error that the member reports with it. So
// the error query never pairs the driver's reason with the code of an older,
// unrelated card error, and never gives 0, "no error", with a reason.
inline constexpr LONG kDriverCardErrorValue = E_IVI_INSTRUMENT_STATUS;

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

// Replaces the text (cut to the capacity), with kDriverCardErrorValue as the
// value. For failures that the driver detects itself rather than the
// library.
void SetCardErrorText(std::string_view text);

}  // namespace kd
