// UTF-8 <-> UTF-16 transcoding shared by the conversion functions and the
// formatter. Sinks receive one code unit at a time, and runs of ASCII whole
// where the caller takes them so, so that callers can count before they
// write and never allocate in the C entry points.
#pragma once

#include <cstdint>
#include <string_view>

#include "ascii_run.h"

namespace kd::text {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes the one sequence of UTF-8 that starts with the non-ASCII byte at
// `i` and returns where the next one begins. A maximal ill-formed
// subsequence (a stray continuation byte, a truncated sequence, an overlong
// form, a surrogate, a value above U+10FFFF) becomes one U+FFFD, as Windows
// and the Unicode recommendation do, and is told to `illFormed` first.
template <class Sink, class IllFormed>
std::size_t DecodeUtf8Sequence(std::string_view in, std::size_t i, Sink&& sink, IllFormed&& illFormed) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(in[k]); };
  const std::uint8_t lead = byte(i);
  int trailing = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the first trailing byte
  std::uint32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    illFormed();
    sink(kReplacementCharacter);
    return i + 1;
  }
  std::size_t next = i + 1;
  for (int k = 0; k < trailing; ++k, ++next) {
    if (next >= in.size() || byte(next) < low || byte(next) > high) {
      illFormed();
      sink(kReplacementCharacter);
      return next;
    }
    cp = (cp << 6) | (byte(next) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  if (cp >= 0x10000) {
    cp -= 0x10000;
    sink(static_cast<char16_t>(0xD800 + (cp >> 10)));
    sink(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    sink(static_cast<char16_t>(cp));
  }
  return next;
}

// Decodes UTF-8. At an ASCII character, `ascii` (pointer, characters left)
// takes the run of ASCII there and returns its length; every code unit of
// the other sequences goes to `sink`.
template <class AsciiRun, class Sink>
void DecodeUtf8Runs(std::string_view in, AsciiRun&& ascii, Sink&& sink) {
  std::size_t i = 0;
  while (i < in.size()) {
    if (static_cast<std::uint8_t>(in[i]) < 0x80) {
      i += ascii(in.data() + i, in.size() - i);
    } else {
      i = DecodeUtf8Sequence(in, i, sink, [] {});
    }
  }
}

// Whether `in` is well-formed UTF-8 throughout.
inline bool IsWellFormedUtf8(std::string_view in) {
  bool wellFormed = true;
  std::size_t i = 0;
  while (i < in.size() && wellFormed) {
    if (static_cast<std::uint8_t>(in[i]) < 0x80) {
      i += AsciiRunLength(in.data() + i, in.size() - i);
    } else {
      i = DecodeUtf8Sequence(in, i, [](char16_t) {}, [&] { wellFormed = false; });
    }
  }
  return wellFormed;
}

// Decodes UTF-8, one code unit at a time.
template <class Sink>
void DecodeUtf8(std::string_view in, Sink&& sink) {
  DecodeUtf8Runs(
      in,
      [&](const char* run, std::size_t size) {
        const std::size_t length = AsciiRunLength(run, size);
        for (std::size_t k = 0; k < length; ++k) sink(static_cast<char16_t>(run[k]));
        return length;
      },
      sink);
}

template <class Sink>
void EncodeCodePoint(std::uint32_t cp, Sink&& sink) {
  if (cp < 0x80) {
    sink(static_cast<char>(cp));
  } else if (cp < 0x800) {
    sink(static_cast<char>(0xC0 | (cp >> 6)));
    sink(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    sink(static_cast<char>(0xE0 | (cp >> 12)));
    sink(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    sink(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    sink(static_cast<char>(0xF0 | (cp >> 18)));
    sink(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    sink(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    sink(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Encodes UTF-16 as UTF-8. At an ASCII character, `ascii` (pointer,
// characters left) takes the run of ASCII there and returns its length;
// every byte of the other characters goes to `sink`. An unpaired surrogate
// is not encodable; `unpaired` is called in its place and decides what, if
// anything, to write.
template <class AsciiRun, class Sink, class Unpaired>
void EncodeUtf8Runs(std::u16string_view in, AsciiRun&& ascii, Sink&& sink, Unpaired&& unpaired) {
  std::size_t i = 0;
  while (i < in.size()) {
    const char16_t c = in[i];
    if (c < 0x80) {
      i += ascii(in.data() + i, in.size() - i);
    } else if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
      const std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) +
                               (static_cast<std::uint32_t>(in[i + 1]) - 0xDC00);
      EncodeCodePoint(cp, sink);
      i += 2;
    } else {
      if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
        unpaired();
      } else {
        EncodeCodePoint(c, sink);
      }
      ++i;
    }
  }
}

}  // namespace kd::text
