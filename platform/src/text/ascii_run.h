// Runs of ASCII text, the common case of every conversion between UTF-8 and
// UTF-16: found and copied many characters at a time instead of one.
#pragma once

#include <cstddef>

namespace kd::text {

// How many characters from the start are ASCII (below 0x80).
std::size_t AsciiRunLength(const char* in, std::size_t size);
std::size_t AsciiRunLength(const char16_t* in, std::size_t size);

// Copies the run of ASCII characters at the start of `in`, widened or
// narrowed, and returns its length; nothing after the run is written.
std::size_t WidenAsciiRun(const char* in, std::size_t size, char16_t* out);
std::size_t NarrowAsciiRun(const char16_t* in, std::size_t size, char* out);

}  // namespace kd::text
