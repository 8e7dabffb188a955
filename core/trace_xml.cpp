#include "core/trace_xml.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The bytes that are not copied as they are: controls, markup, and every
// byte of a multi-byte sequence. Every traced call escapes a dozen values,
// so the plain runs are found by a table rather than by comparisons.
constexpr std::array<std::uint8_t, 256> kNeedsCare = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte)
    table[byte] = byte < 0x20 || byte >= 0x80 || byte == '&' || byte == '<' || byte == '>' || byte == '"';
  return table;
}();

// 1 when the byte needs care, else 0.
unsigned Care(char c) { return kNeedsCare[static_cast<std::uint8_t>(c)]; }
bool NeedsCare(char c) { return Care(c) != 0; }

// The most a value byte becomes ("&quot;").
constexpr std::size_t kMostPerByte = 6;

// Writes `value` escaped at `to`, which has room for kMostPerByte bytes per
// value byte; returns the end.
char* Escape(char* to, std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    // Plain ASCII goes over as it is, four bytes at a time while it can.
    while (value.size() - i >= 4 &&
           (Care(value[i]) | Care(value[i + 1]) | Care(value[i + 2]) | Care(value[i + 3])) == 0) {
      std::memcpy(to, value.data() + i, 4);
      to += 4;
      i += 4;
    }
    while (i < value.size() && !NeedsCare(value[i])) *to++ = value[i++];
    if (i == value.size()) break;
    switch (value[i]) {
      case '&': to = CopyText(to, "&amp;"); ++i; continue;
      case '<': to = CopyText(to, "&lt;"); ++i; continue;
      case '>': to = CopyText(to, "&gt;"); ++i; continue;
      case '"': to = CopyText(to, "&quot;"); ++i; continue;
      case '\t': to = CopyText(to, "&#9;"); ++i; continue;
      case '\n': to = CopyText(to, "&#10;"); ++i; continue;
      case '\r': to = CopyText(to, "&#13;"); ++i; continue;
      default: break;
    }
    const Sequence sequence = ScanSequence(value.substr(i));
    if (sequence.allowed)
      to = CopyText(to, value.substr(i, sequence.length));
    else
      *to++ = '?';
    i += sequence.length == 0 ? 1 : sequence.length;
  }
  return to;
}

// A long value is escaped in pieces of at most kPiece bytes, never cut
// inside a UTF-8 sequence, so that the room asked for stays small.
constexpr std::size_t kPiece = 256;

bool IsContinuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

void AppendPiece(TraceText& out, std::string_view piece) {
  out.Extend(Escape(out.Room(piece.size() * kMostPerByte), piece));
}

}  // namespace

void AppendXmlAttributeValue(TraceText& out, std::string_view value) {
  while (value.size() > kPiece) {
    // A well-formed sequence is a lead byte and at most three continuation
    // bytes: a piece that would end inside one ends before its lead.
    std::size_t cut = kPiece;
    std::size_t lead = cut;
    while (lead > cut - 3 && IsContinuation(value[lead])) --lead;
    if (!IsContinuation(value[lead])) cut = lead;
    AppendPiece(out, value.substr(0, cut));
    value.remove_prefix(cut);
  }
  AppendPiece(out, value);
}

void AppendXmlAttribute(TraceText& out, std::string_view lead, std::string_view value) {
  if (value.size() > kPiece) {
    out += lead;
    AppendXmlAttributeValue(out, value);
    out += '"';
    return;
  }
  char* to = out.Room(lead.size() + value.size() * kMostPerByte + 1);
  to = CopyText(to, lead);
  to = Escape(to, value);
  *to++ = '"';
  out.Extend(to);
}

}  // namespace kd
