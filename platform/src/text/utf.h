// UTF-8 <-> UTF-16 transcoding shared by the conversion functions and the
// formatter. Sinks receive one code unit at a time so that callers can count
// before they write and never allocate in the C entry points.
#pragma once

#include <cstdint>
#include <string_view>

namespace kd::text {

inline constexpr char16_t kReplacementCharacter = 0xFFFD;

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes UTF-8. Each maximal ill-formed subsequence (a stray continuation
// byte, a truncated sequence, an overlong form, a surrogate, a value above
// U+10FFFF) becomes one U+FFFD, as Windows and the Unicode recommendation do.
template <class Sink>
void DecodeUtf8(std::string_view in, Sink&& sink) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      sink(static_cast<char16_t>(lead));
      ++i;
      continue;
    }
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
      sink(kReplacementCharacter);
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    bool complete = true;
    for (int k = 0; k < trailing; ++k, ++next) {
      if (next >= in.size() || byte(next) < low || byte(next) > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (byte(next) & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    if (!complete) {
      sink(kReplacementCharacter);
      i = next;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink(static_cast<char16_t>(0xD800 + (cp >> 10)));
      sink(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(cp));
    }
    i = next;
  }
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

// Encodes UTF-16 as UTF-8. An unpaired surrogate is not encodable; `unpaired`
// is called in its place and decides what, if anything, to write.
template <class Sink, class Unpaired>
void EncodeUtf8(std::u16string_view in, Sink&& sink, Unpaired&& unpaired) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    if (IsHighSurrogate(c) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
      const std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) +
                               (static_cast<std::uint32_t>(in[i + 1]) - 0xDC00);
      EncodeCodePoint(cp, sink);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      unpaired();
    } else {
      EncodeCodePoint(c, sink);
    }
  }
}

}  // namespace kd::text
