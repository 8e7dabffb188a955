// Bounds on what a store file may hold. A file beyond any of them is refused
// whole, so a hostile or broken file cannot make the reader (or a driver that
// expands virtual names) use unbounded memory or time.
#pragma once

#include <cstddef>

namespace kd::iviconfig {

inline constexpr std::size_t kMaxFileBytes = 8u << 20;
inline constexpr std::size_t kMaxElements = 100000;
// Elements nested inside one another, the root included.
inline constexpr std::size_t kMaxDepth = 32;
// In UTF-16 code units.
inline constexpr std::size_t kMaxNameLength = 1024;
inline constexpr std::size_t kMaxTextLength = 65536;
// Numbers one virtual range expands to, and names one driver session's
// virtual names expand to in all.
inline constexpr long long kMaxNamesPerRange = 65536;
inline constexpr long long kMaxNamesPerSession = 65536;

}  // namespace kd::iviconfig
