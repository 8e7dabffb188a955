// The printf-style formatter over typed arguments (kd::FormatWideTo,
// kd::FormatNarrowTo). Each conversion checks its argument's kind, so a
// mismatched argument is a reported failure rather than undefined behaviour.
#include <string>
#include <type_traits>

#include "format_number.h"
#include "platform/text.h"
#include "utf.h"

namespace kd {
namespace {

using text::ConversionSpec;
using Length = ConversionSpec::Length;

// Widths and precisions beyond this are refused: a format must not be able to
// ask for an unbounded amount of memory.
constexpr int kMaxFieldSize = 4096;

template <class Char>
bool IsDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <class Char>
bool ParseNumber(std::basic_string_view<Char> format, std::size_t& pos, int& value) {
  // Reads decimal digits at pos and leaves pos at the first non-digit; with no digits the value is
  // 0. It fails as soon as the value passes kMaxFieldSize, so "99999" stops at 9999, before int
  // can overflow.
  value = 0;
  while (pos < format.size() && IsDigit(format[pos])) {
    value = value * 10 + static_cast<int>(format[pos] - Char('0'));
    if (value > kMaxFieldSize) return false;
    ++pos;
  }
  return true;
}

// Parses what follows a '%' up to and including the conversion letter.
template <class Char>
bool ParseSpec(std::basic_string_view<Char> format, std::size_t& pos, ConversionSpec& spec) {
  // Flags may repeat and come in any order; a '0' here is always a flag, so in "%05d" the 0 sets
  // zeroPad and 5 is the width.
  for (; pos < format.size(); ++pos) {
    const Char c = format[pos];
    if (c == Char('-'))
      spec.leftAlign = true;
    else if (c == Char('+'))
      spec.forceSign = true;
    else if (c == Char(' '))
      spec.spaceSign = true;
    else if (c == Char('0'))
      spec.zeroPad = true;
    else if (c == Char('#'))
      spec.alternate = true;
    else
      break;
  }
  // A '*' is not accepted: it is no digit, no '.' and no length letter, so it fails the
  // conversion-letter check below.
  if (!ParseNumber(format, pos, spec.width)) return false;
  // A '.' with no digits after it gives precision 0, as in "%.f".
  if (pos < format.size() && format[pos] == Char('.')) {
    ++pos;
    if (!ParseNumber(format, pos, spec.precision)) return false;
  }
  // Only h, hh, l and ll are recognised: one 'h' gives Short and a second upgrades it to Char, and
  // likewise 'l' goes to Long and then LongLong.
  if (pos < format.size() && format[pos] == Char('h')) {
    ++pos;
    spec.length = Length::Short;
    if (pos < format.size() && format[pos] == Char('h')) {
      ++pos;
      spec.length = Length::Char;
    }
  } else if (pos < format.size() && format[pos] == Char('l')) {
    ++pos;
    spec.length = Length::Long;
    if (pos < format.size() && format[pos] == Char('l')) {
      ++pos;
      spec.length = Length::LongLong;
    }
  }
  if (pos >= format.size()) return false;
  constexpr std::string_view kConversions = "diuxXcsfeEgG";
  const Char letter = format[pos];
  // Letters above 0x7F are rejected before the narrowing cast, so a wide character cannot alias an
  // ASCII conversion letter; any other letter, such as 'p', fails the whole format.
  if (letter > Char(0x7F) || kConversions.find(static_cast<char>(letter)) == std::string_view::npos)
    return false;
  spec.conversion = static_cast<char>(letter);
  ++pos;
  return true;
}

template <class Char>
void AppendAscii(std::basic_string<Char>& out, std::string_view ascii) {
  for (const char c : ascii) out.push_back(static_cast<Char>(static_cast<unsigned char>(c)));
}

template <class Char>
void AppendPadded(std::basic_string<Char>& out, const ConversionSpec& spec,
                  std::basic_string_view<Char> body) {
  // Width 0 gives no fill; padding here is always spaces, since zeroPad is not consulted for %c
  // and %s.
  const std::size_t width = static_cast<std::size_t>(spec.width);
  const std::size_t fill = width > body.size() ? width - body.size() : 0;
  if (!spec.leftAlign) out.append(fill, Char(' '));
  out.append(body);
  if (spec.leftAlign) out.append(fill, Char(' '));
}

// The string argument in the output's encoding, or false for a number.
template <class Char>
bool TextOf(const FormatArg& arg, std::basic_string<Char>& text) {
  // Either string kind is accepted for either output, converted with WideToAnsi or AnsiToWide when
  // they differ; the length modifier is not consulted, so %s and %ls give the same text.
  if (arg.kind() == FormatArg::Kind::Wide) {
    if constexpr (std::is_same_v<Char, char16_t>)
      text.assign(arg.AsWide());
    else
      text = WideToAnsi(arg.AsWide());
    return true;
  }
  if (arg.kind() == FormatArg::Kind::Narrow) {
    if constexpr (std::is_same_v<Char, char16_t>)
      text = AnsiToWide(arg.AsNarrow());
    else
      text.assign(arg.AsNarrow());
    return true;
  }
  return false;
}

// A precision counts code units, but never leaves half a character behind.
template <class Char>
void TruncateTo(std::basic_string<Char>& text, std::size_t units) {
  // Cuts at `units`, then steps back so no character is split. In UTF-16 a pair straddling the cut
  // is dropped whole; in UTF-8 the cut backs off over continuation bytes (10xxxxxx).
  if (text.size() <= units) return;
  if constexpr (std::is_same_v<Char, char16_t>) {
    if (units > 0 && text::IsHighSurrogate(text[units - 1]) && text::IsLowSurrogate(text[units]))
      --units;
  } else {
    while (units > 0 && (static_cast<unsigned char>(text[units]) & 0xC0) == 0x80) --units;
  }
  text.resize(units);
}

template <class Char>
bool CharacterOf(const FormatArg& arg, std::basic_string<Char>& text) {
  // Only integer arguments become characters; any code outside 0..0x10FFFF fails the conversion.
  long long code = 0;
  if (arg.kind() == FormatArg::Kind::Signed)
    code = arg.AsSigned();
  else if (arg.kind() == FormatArg::Kind::Unsigned && arg.AsUnsigned() <= 0x10FFFF)
    code = static_cast<long long>(arg.AsUnsigned());
  else
    return false;
  if (code < 0 || code > 0x10FFFF) return false;
  const auto cp = static_cast<std::uint32_t>(code);
  if constexpr (std::is_same_v<Char, char16_t>) {
    if (cp < 0x10000) {
      text.push_back(static_cast<char16_t>(cp));
    } else {
      // Above U+FFFF the code becomes a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600,
      // so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  } else {
    // 8-bit text is UTF-8 here; a surrogate code point has no UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF)
      text.push_back('?');
    else
      text::EncodeCodePoint(cp, [&](char c) { text.push_back(c); });
  }
  return true;
}

template <class Char>
bool Convert(std::basic_string<Char>& out, const ConversionSpec& spec, const FormatArg& arg) {
  std::string ascii;
  std::basic_string<Char> text;
  // Numeric conversions return straight after appending, because FormatInteger and FormatReal
  // already apply width and flags; only %c and %s fall through to AppendPadded.
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      if (!text::FormatInteger(spec, arg, ascii)) return false;
      AppendAscii(out, ascii);
      return true;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (!text::FormatReal(spec, arg, ascii)) return false;
      AppendAscii(out, ascii);
      return true;
    case 'c':
      if (!CharacterOf(arg, text)) return false;
      break;
    case 's':
      if (!TextOf(arg, text)) return false;
      if (spec.precision >= 0) TruncateTo(text, static_cast<std::size_t>(spec.precision));
      break;
    default:
      return false;
  }
  AppendPadded(out, spec, std::basic_string_view<Char>(text));
  return true;
}

template <class Char>
bool FormatTo(std::basic_string<Char>& out, std::basic_string_view<Char> format,
              std::span<const FormatArg> args) {
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < format.size()) {
    const Char c = format[pos++];
    if (c != Char('%')) {
      out.push_back(c);
      continue;
    }
    // "%%" emits one '%' and consumes no argument; every other conversion takes the next argument,
    // strictly in order.
    if (pos < format.size() && format[pos] == Char('%')) {
      out.push_back(c);
      ++pos;
      continue;
    }
    ConversionSpec spec;
    if (!ParseSpec(format, pos, spec)) return false;
    // With too few arguments this fails partway through; `out` keeps what was appended so far,
    // since nothing here rolls it back.
    if (next >= args.size()) return false;
    if (!Convert(out, spec, args[next++])) return false;
  }
  // Unused arguments also fail, so the count must match the conversions exactly: "%d" with two
  // arguments writes the number and then returns false.
  return next == args.size();
}

}  // namespace

bool FormatWideTo(std::u16string& out, std::u16string_view format,
                  std::span<const FormatArg> args) {
  return FormatTo(out, format, args);
}

bool FormatNarrowTo(std::string& out, std::string_view format, std::span<const FormatArg> args) {
  return FormatTo(out, format, args);
}

}  // namespace kd
