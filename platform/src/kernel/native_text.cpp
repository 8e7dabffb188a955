/*
 * Converts UTF-16 names to UTF-8 only after refusing text with an unpaired surrogate. It also
 * copies UTF-16 text out under the Windows buffer-size contract.
 */
#include "native_text.h"

#include <algorithm>

#include "platform/text.h"
#include "win32_error.h"

namespace kd::kernel {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A high surrogate must be followed at once by a low one, which the loop then skips. A low
// surrogate found on its own fails, and an empty view passes.
bool IsWellFormed(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i])) {
      if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) return false;
      ++i;
    } else if (IsLowSurrogate(text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> NativeName(LPCWSTR name) {
  if (!name) return FailWith(std::optional<std::string>(), ERROR_INVALID_PARAMETER);
  const std::u16string_view text(name);
  if (!IsWellFormed(text)) return FailWith(std::optional<std::string>(), ERROR_INVALID_NAME);
  return WideToAnsi(text);
}

DWORD CopyOutWithTerminator(std::u16string_view text, LPWSTR buffer, DWORD cch) {
  const auto length = static_cast<DWORD>(text.size());
  // Example: "abc" with cch 3 returns 4 and writes nothing; with cch 4 it copies four units and
  // returns 3.
  if (!buffer || cch <= length) return length + 1;
  std::copy(text.begin(), text.end(), buffer);
  buffer[length] = u'\0';
  return length;
}

}  // namespace kd::kernel
