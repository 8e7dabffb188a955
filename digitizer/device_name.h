// The names under which the card library knows the devices: local cards, the
// instruments of a network box, and the Corvex clock module.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "platform/wintypes.h"

namespace kd {

// The card library takes names of at most this many characters.
inline constexpr std::size_t kMaxDeviceNameLength = 99;

inline constexpr std::string_view kLocalCardNameFormat = "/dev/vlkd%u";
inline constexpr std::string_view kBoxInstrumentNameFormat = "TCPIP::%s::inst%u::INSTR";
inline constexpr char kCorvexDeviceName[] = "sync0";

// The formatted name, or nothing when the format fails or the name would be
// longer than kMaxDeviceNameLength.
std::optional<std::string> FormatDeviceName(std::string_view format, std::span<const FormatArg> args);

std::optional<std::string> LocalCardDeviceName(ULONG index);
std::optional<std::string> BoxInstrumentDeviceName(std::string_view host, ULONG instrument);

// The longest host whose first instrument has a device name.
std::size_t MaxBoxHostLength();

}  // namespace kd
