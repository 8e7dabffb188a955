/*
 * Copies a text into a caller's buffer by the IVI-C size rules, returning the size needed whenever
 * the copy is cut or skipped.
 */
#include "ivi_buffer.h"

#include <cstddef>

namespace kd::ivic {

ViInt32 CopyToIviBuffer(std::string_view text, ViInt32 bufferSize, ViChar* buffer) {
  const auto required = static_cast<ViInt32>(text.size() + 1);
  if (buffer == nullptr || bufferSize == 0) return required;

  const bool whole = bufferSize < 0 || bufferSize >= required;
  const std::size_t kept = whole ? text.size() : static_cast<std::size_t>(bufferSize - 1);
  text.copy(buffer, kept);
  // For "hello" and size 5, four bytes are kept and the NUL lands at index 4.
  buffer[kept] = '\0';
  return whole ? VI_SUCCESS : required;
}

}  // namespace kd::ivic
