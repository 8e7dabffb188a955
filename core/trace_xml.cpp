#include "core/trace_xml.h"

#include <cstddef>
#include <cstdint>

namespace kd {

namespace {

// The UTF-8 sequence at the start of `text`: its length when it is well
// formed (0 when not), and whether XML allows the character it encodes.
struct Sequence {
  std::size_t length = 0;
  bool allowed = false;
};

Sequence ScanSequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, lead >= 0x20};
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
  if (overlong || codePoint > 0x10FFFF) return {};
  // Surrogates (never valid in UTF-8) and the two non-characters that XML
  // excludes take one "?" for the whole sequence.
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  return {length, !surrogate && codePoint != 0xFFFE && codePoint != 0xFFFF};
}

bool NeedsCare(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte < 0x20 || byte >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"';
}

}  // namespace

void AppendXmlAttributeValue(std::string& out, std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    // Plain ASCII goes over in one piece.
    std::size_t plain = i;
    while (plain < value.size() && !NeedsCare(value[plain])) ++plain;
    out.append(value, i, plain - i);
    i = plain;
    if (i == value.size()) break;
    switch (value[i]) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\t': out += "&#9;"; ++i; continue;
      case '\n': out += "&#10;"; ++i; continue;
      case '\r': out += "&#13;"; ++i; continue;
      default: break;
    }
    const Sequence sequence = ScanSequence(value.substr(i));
    if (sequence.allowed)
      out.append(value, i, sequence.length);
    else
      out += '?';
    i += sequence.length == 0 ? 1 : sequence.length;
  }
}

}  // namespace kd
