// Crossing between the Windows-facing UTF-16 text of the kernel stand-ins and
// the UTF-8 text of the POSIX calls under them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace kd::kernel {

// The UTF-8 form of a UTF-16 path or name. Null, or text with an unpaired
// surrogate, gives nullopt with the last error set: a lossy conversion would
// name a different file. May throw std::bad_alloc.
std::optional<std::string> NativeName(LPCWSTR name);

// Windows' copy-out contract of GetCurrentDirectoryW and
// GetEnvironmentVariableW: when `buffer` holds the text and its terminator,
// copies both and returns the length without the terminator; otherwise
// writes nothing and returns the size needed, terminator included.
DWORD CopyOutWithTerminator(std::u16string_view text, LPWSTR buffer, DWORD cch);

}  // namespace kd::kernel
