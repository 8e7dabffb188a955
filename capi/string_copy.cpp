/*
 * Applies the IVI buffer rules once, for 8-bit text. The BSTR overloads convert to the ANSI code
 * page and hand the result over, turning any exception into IVI_ERROR_OUT_OF_MEMORY.
 */
#include "capi/string_copy.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace kd::capi {

ViInt32 CopyAnsiToIviBuffer(std::string_view text, ViChar buffer[], ViInt32 bufferSize) noexcept {
  // A negative size means the caller vouches that the buffer holds the whole text. It is tested
  // before the overflow check because this answer is 0 and never a size.
  if (buffer != nullptr && bufferSize < 0) {
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return VI_SUCCESS;
  }
  // Every other answer may have to be the required size.
  if (text.size() >= static_cast<std::size_t>(INT32_MAX)) return IVI_ERROR_OUT_OF_MEMORY;
  const auto required = static_cast<ViInt32>(text.size() + 1);
  if (buffer == nullptr || bufferSize == 0) return required;

  const bool fits = bufferSize >= required;
  // For example, "Instrument" (10 bytes) with size 5 gives required 11, keeps 4 bytes, writes
  // "Inst" and a NUL, and returns 11.
  const std::size_t kept = fits ? text.size() : static_cast<std::size_t>(bufferSize - 1);
  text.copy(buffer, kept);
  buffer[kept] = '\0';
  return fits ? VI_SUCCESS : required;
}

ViInt32 CopyToIviBuffer(BSTR source, ViChar buffer[], ViInt32 bufferSize) noexcept {
  try {
    // SysStringLen gives the length without the terminator, so any embedded NULs are kept.
    const std::u16string_view wide = source ? std::u16string_view(source, SysStringLen(source)) : std::u16string_view();
    return CopyAnsiToIviBuffer(WideToAnsi(wide), buffer, bufferSize);
  } catch (...) {
    return IVI_ERROR_OUT_OF_MEMORY;
  }
}

ViInt32 CopyToIviBuffer(const BStr& source, ViChar buffer[], ViInt32 bufferSize) noexcept {
  return CopyToIviBuffer(source.Get(), buffer, bufferSize);
}

}  // namespace kd::capi
