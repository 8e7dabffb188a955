// The insert and escape processing of FormatMessageW.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace kd::text {

struct ExpandOptions {
  bool ignoreInserts = false;
  // FORMAT_MESSAGE_MAX_WIDTH_MASK bits: 0 keeps the text's line breaks;
  // anything else turns them into spaces (no wrapping at a width is done).
  DWORD maxWidth = 0;
};

// Expands `message` into `out` in one pass: %1..%99 (optionally "%n!s!")
// take the n-th entry of `arguments`, an array that ends at its first null
// entry; an insert's own text is never scanned. %0 ends the output, %n is
// CR LF, and %%, "% ", %. and %! give the character. Returns ERROR_SUCCESS or
// the Win32 error that FormatMessageW reports (ERROR_INVALID_PARAMETER for an
// insert the arguments lack or a format other than "s").
DWORD ExpandMessage(std::u16string_view message, const ExpandOptions& options,
                    const WCHAR* const* arguments, std::u16string& out);

}  // namespace kd::text
