/*
 * Builds card-library device names from a format and its arguments, giving nothing when formatting
 * fails or the name runs past kMaxDeviceNameLength.
 */
#include "digitizer/device_name.h"

namespace kd {

std::optional<std::string> FormatDeviceName(std::string_view format, std::span<const FormatArg> args) {
  std::string name;
  if (!FormatNarrowTo(name, format, args) || name.size() > kMaxDeviceNameLength) return std::nullopt;
  return name;
}

std::optional<std::string> LocalCardDeviceName(ULONG index) {
  const FormatArg args[] = {index};
  return FormatDeviceName(kLocalCardNameFormat, args);
}

std::optional<std::string> BoxInstrumentDeviceName(std::string_view host, ULONG instrument) {
  const FormatArg args[] = {host, instrument};
  return FormatDeviceName(kBoxInstrumentNameFormat, args);
}

std::size_t MaxBoxHostLength() {
  // Computed once: the limit less the length of the name with an empty host and instrument 0, so
  // 99 minus its 21 characters leaves 78.
  static const std::size_t longest = kMaxDeviceNameLength - BoxInstrumentDeviceName("", 0).value_or("").size();
  return longest;
}

}  // namespace kd
