// The integers that a card takes, made from a caller's real numbers: nothing
// when the number is not finite or its truncation does not fit, so that no
// conversion is ever undefined.
#pragma once

#include <cmath>
#include <optional>

#include "platform/wintypes.h"

namespace kd {

inline std::optional<LONGLONG> TruncateToInt64(double value) {
  // 2^63 is exact in a double; the truncation of anything below it fits.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
  return static_cast<LONGLONG>(value);
}

inline std::optional<LONG> TruncateToInt32(double value) {
  if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return std::nullopt;
  return static_cast<LONG>(value);
}

}  // namespace kd
