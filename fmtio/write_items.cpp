/*
 * Formats the scalar items of a write format and hands each one's text to the I/O buffer. Every
 * item handler copies its item text, replaces each "*" with the next int argument, strips its own
 * size letter or marker, takes its value from the argument cursor and reduces the text to one C
 * conversion. It then formats with ParseCConversion and the Append helpers and writes through
 * WriteFormattedText, which turns a short write into E_UNEXPECTED. An "@" form is routed through
 * FormatWithNumericFormat, which rewrites the conversion letter and places an "#H"/"#Q" prefix
 * afterwards; "@B" builds its binary digits without the C path. String items can be quoted with
 * their marks doubled, and literal text ends the message with END at each line feed.
 */
#include "fmtio/write_items.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "fmtio/c_conversion.h"
#include "platform/text.h"

namespace kd {
namespace {

// Checked after parsing, so an integer item whose conversion parses to another letter is rejected
// with E_UNEXPECTED.
bool IsIntegerLetter(char c) { return std::string_view("diouxX").find(c) != std::string_view::npos; }
bool IsRealLetter(char c) { return std::string_view("feEgG").find(c) != std::string_view::npos; }

// Removes the first `c` after the "%"; whether there was one.
bool EraseFirst(std::string& text, char c) {
  // The search starts at 1 so position 0, the "%", is skipped; only the first match is erased.
  const std::size_t at = text.find(c, 1);
  if (at == std::string::npos) return false;
  text.erase(at, 1);
  return true;
}

bool HoldsAfterPercent(std::string_view text, char c) { return text.find(c, 1) != std::string_view::npos; }

// Removes the first `marker` ("$B", "$C") after the "%"; whether there was one.
bool EraseMarker(std::string& text, std::string_view marker) {
  // A marker must appear after the "%"; only its first occurrence is removed, both of its
  // characters at once.
  const std::size_t at = text.find(marker, 1);
  if (at == std::string::npos) return false;
  text.erase(at, marker.size());
  return true;
}

// Only spaces and tabs are trimmed, from both ends; an all-blank view becomes empty.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

HRESULT WriteFormattedText(IIoBuffer& buffer, std::string_view text, bool flushEnd) {
  LONG written = 0;
  // `written` receives the count the buffer reports taking; a failed status is passed through
  // unchanged.
  const HRESULT status = buffer.WriteText(text, &written, flushEnd);
  if (FAILED(status)) return status;
  // A success code other than S_OK is kept when every byte was taken.
  return static_cast<std::size_t>(written) < text.size() ? E_UNEXPECTED : status;
}

// Half up to the nearest integer, as a 32-bit int.
std::int64_t RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  // Half up through floor: 2.5 gives 3 and -2.5 gives -2.
  const double rounded = std::floor(value + 0.5);
  // Saturates, infinities included: 3e9 gives 2147483647 and -3e9 gives -2147483648.
  if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(rounded);
}

// The integer the integer numeric forms show.
std::int64_t IntegerOf(const NumericValue& value) { return value.isReal ? RoundToInt32(value.real) : value.integer; }

std::size_t CountLeading(std::string_view text, char c) {
  // Counts only the run at the front; an empty view gives 0.
  std::size_t n = 0;
  while (n < text.size() && text[n] == c) ++n;
  return n;
}

// The "#H" or "#Q" prefix takes the place of two fill characters of `r`.
std::string PlacePrefix(std::string_view prefix, std::string r, const CConversion& conversion) {
  std::string text;
  if (conversion.leftAlign) {
    // Left aligned, `r` is the digits followed by padding spaces. The prefix goes first, then the
    // digits, then the spaces less two. For "1F    ", blank is 2 and blanks is 4, giving "#H1F  ",
    // still 6 wide. With fewer than three spaces none is kept, and the text grows.
    const std::size_t blank = std::min(r.find(' '), r.size());
    const std::size_t blanks = r.size() - blank;
    text.append(prefix).append(r, 0, blank).append(blanks > 2 ? blanks - 2 : 0, ' ');
  } else if (!r.empty() && r[0] == ' ') {
    // Right aligned with spaces: two of the leading spaces give way to the prefix. "   1F" becomes
    // " #H1F"; with only one leading space the result is two wider.
    const std::size_t blanks = CountLeading(r, ' ');
    text.append(blanks > 2 ? blanks - 2 : 0, ' ').append(prefix).append(TrimBlanks(r));
  } else if (!r.empty() && r[0] == '0' && conversion.precision >= 0) {
    // With a precision, up to two leading characters go, but never below the precision's length. A
    // 0 shown as "0" under precision 1 keeps its digit, giving "#H0".
    for (int dropped = 0; dropped < 2 && r.size() > static_cast<std::size_t>(conversion.precision); ++dropped) {
      r.erase(0, 1);
    }
    text.append(prefix).append(r);
  } else if (!r.empty() && r[0] == '0') {
    // Only fill zeros make room: the last digit stays, so 0 is "#H0".
    const std::size_t zeros = std::min(CountLeading(r, '0'), r.size() - 1);
    // At most two zeros make room: "00001F" becomes "#H001F", keeping the width of 6.
    const std::size_t dropped = std::min<std::size_t>(zeros, 2);
    text.append(prefix).append(r, dropped);
  } else {
    // No fill to give up, so the prefix lengthens the text by two.
    text.append(prefix).append(r);
  }
  return text;
}

}  // namespace

// ---- Shared ---------------------------------------------------------------------

void ExtractEnumTypeName(std::string& conversion, std::string& typeName) {
  // Cleared first, so a conversion without a brace pair yields an empty name.
  typeName.clear();
  const std::size_t open = conversion.find('{');
  if (open == std::string::npos) return;
  // The "}" is looked for only after the "{"; an unmatched "{" leaves the conversion untouched.
  const std::size_t close = conversion.find('}', open);
  if (close == std::string::npos) return;
  typeName = TrimBlanks(std::string_view(conversion).substr(open + 1, close - open - 1));
  conversion.erase(open, close - open + 1);
}

HRESULT ExpandAsteriskArguments(std::string& conversion, IoArgCursor& args, std::string* enumTypeName) {
  // The type name comes out before the scan, so a "*" inside the braces never takes an argument.
  if (enumTypeName) ExtractEnumTypeName(conversion, *enumTypeName);
  // Each "*" takes the next int in order. `at` skips the digits just inserted, so a "-" sign is
  // never rescanned: "%*.*d" with 8 and -3 becomes "%8.-3d".
  for (std::size_t at = conversion.find('*', 1); at != std::string::npos; at = conversion.find('*', at)) {
    std::int32_t value = 0;
    const HRESULT status = args.TakeInt32(value);
    // A failed take returns with the conversion only partly expanded.
    if (FAILED(status)) return status;
    char digits[16];
    // Sixteen characters hold any int32, sign included (at most 11).
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    conversion.replace(at, 1, digits, static_cast<std::size_t>(result.ptr - digits));
    at += static_cast<std::size_t>(result.ptr - digits);
  }
  return S_OK;
}

HRESULT FormatBinaryNumber(std::string_view conversion, const NumericValue& value, std::string& text) {
  bool zeroFlag = false;
  bool leftAlign = false;
  std::size_t width = 0;
  std::size_t precision = 0;
  bool hasPrecision = false;
  bool inWidth = false;
  bool widthDone = false;
  // Parsed by hand, because the C parser is not used for "@B". Width digits run until the first
  // non-digit after them, and the first "." ends the scan.
  for (std::size_t at = 1; at < conversion.size(); ++at) {
    const char c = conversion[at];
    if (c == '.') {
      std::size_t digitsEnd = at + 1;
      while (digitsEnd < conversion.size() && conversion[digitsEnd] >= '0' && conversion[digitsEnd] <= '9') {
        ++digitsEnd;
      }
      // "." with no digits after it leaves no precision.
      if (digitsEnd > at + 1) {
        int parsed = 0;
        const auto result = std::from_chars(conversion.data() + at + 1, conversion.data() + digitsEnd, parsed);
        // from_chars reports a precision too large for an int, which fails with E_INVALIDARG.
        if (result.ec != std::errc()) return E_INVALIDARG;
        precision = static_cast<std::size_t>(parsed);
        hasPrecision = true;
      }
      break;
    }
    const bool digit = c >= '0' && c <= '9';
    // A "-" anywhere before the "." sets left alignment.
    if (c == '-') leftAlign = true;
    if (digit && !widthDone) {
      // A "0" before any width digit is the zero flag; once the width has started, a "0" is a
      // digit: "%010" is zero flag plus width 10.
      if (c == '0' && !inWidth) {
        zeroFlag = true;
        continue;
      }
      inWidth = true;
      // Refuses a width that would pass INT_MAX on the next digit.
      if (width > static_cast<std::size_t>(std::numeric_limits<int>::max() / 10)) return E_INVALIDARG;
      width = width * 10 + static_cast<std::size_t>(c - '0');
    } else if (inWidth) {
      widthDone = true;
    }
  }

  // Two's complement in the item's width for a negative value.
  const std::int64_t integer = IntegerOf(value);
  // Reals go through IntegerOf, so they are rounded to a 32-bit int first.
  std::uint64_t bits = static_cast<std::uint64_t>(integer);
  // Only a 64-bit integer keeps all 64 bits; otherwise -1 gives 32 ones.
  if (!(value.is64 && !value.isReal)) bits &= 0xFFFFFFFFull;
  char buffer[72];
  // Base 2 gives at most 64 digits, within 72 bytes; 0 gives "0".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, bits, 2);
  std::string digits(buffer, result.ptr);
  if (hasPrecision && digits.size() < precision) digits.insert(0, precision - digits.size(), '0');

  text.assign("#B");
  // The width counts the "#B" prefix. Value 5 with width 8 gives "   #B101" right aligned, or
  // "#B000101" with the zero flag.
  const std::size_t length = 2 + digits.size();
  const std::size_t fill = width > length ? width - length : 0;
  if (leftAlign) {
    text.append(digits).append(fill, ' ');
  } else if (zeroFlag && !hasPrecision) {
    text.append(fill, '0').append(digits);
  } else {
    text.insert(0, fill, ' ');
    text.append(digits);
  }
  return S_OK;
}

HRESULT FormatWithNumericFormat(std::string_view conversion, std::size_t at, const NumericValue& value,
                                std::string& text) {
  // `at` is the "@"; a form letter must follow it.
  if (at + 1 >= conversion.size()) return E_UNEXPECTED;
  const char form = conversion[at + 1];
  if (form == 'B') return FormatBinaryNumber(conversion, value, text);

  std::string edited(conversion);
  // The size letter before the conversion letter goes; the value's own
  // width decides below.
  if (edited.size() >= 2 && std::string_view("hlLbI").find(edited[edited.size() - 2]) != std::string_view::npos) {
    edited.erase(edited.size() - 2, 1);
  }
  std::string_view prefix;
  char letter = '\0';
  switch (form) {
    case 'H':
      prefix = "#H";
      letter = 'X';
      break;
    case 'Q':
      prefix = "#Q";
      letter = 'o';
      break;
    case '1':
      letter = 'd';
      break;
    case '2':
      letter = 'f';
      break;
    case '3':
      letter = 'E';
      break;
    default:
      return E_UNEXPECTED;
  }
  edited.back() = letter;
  edited.erase(at, 2);

  CConversion parsed;
  const HRESULT status = ParseCConversion(edited, parsed);
  if (FAILED(status)) return status;
  // A prefix needs a digit behind it, also where C shows none for 0.
  if (!prefix.empty() && parsed.precision == 0) parsed.precision = 1;
  std::string r;
  // An integer given to NR2/NR3 is converted to double.
  if (letter == 'f' || letter == 'E') {
    const double real = value.isReal ? value.real : static_cast<double>(value.integer);
    AppendReal(r, parsed, real);
  } else {
    // The C integer width follows the value: 64 bits only for a 64-bit integer, never for a
    // rounded real.
    parsed.bits = value.is64 && !value.isReal ? 64 : 32;
    AppendInteger(r, parsed, IntegerOf(value));
  }
  // NR1, NR2 and NR3 have no prefix, so the C text is used as it is.
  text = prefix.empty() ? std::move(r) : PlacePrefix(prefix, std::move(r), parsed);
  return S_OK;
}

HRESULT FormatIntegerValue(std::string_view conversion, std::int64_t value, bool is64, std::string& text) {
  text.clear();
  const std::size_t at = conversion.find('@', 1);
  // The "@" search starts after the "%"; an integer is passed as a non-real NumericValue.
  if (at != std::string_view::npos) return FormatWithNumericFormat(conversion, at, {false, value, is64, 0.0}, text);
  CConversion parsed;
  const HRESULT status = ParseCConversion(conversion, parsed);
  if (FAILED(status)) return status;
  if (!IsIntegerLetter(parsed.letter)) return E_UNEXPECTED;
  AppendInteger(text, parsed, value);
  return S_OK;
}

HRESULT FormatRealValue(std::string_view conversion, double value, std::string& text) {
  text.clear();
  const std::size_t at = conversion.find('@', 1);
  // A real is never marked 64-bit; the integer forms round it to 32 bits.
  if (at != std::string_view::npos) return FormatWithNumericFormat(conversion, at, {true, 0, false, value}, text);
  CConversion parsed;
  const HRESULT status = ParseCConversion(conversion, parsed);
  if (FAILED(status)) return status;
  if (!IsRealLetter(parsed.letter)) return E_UNEXPECTED;
  AppendReal(text, parsed, value);
  return S_OK;
}

HRESULT WriteIntegerValue(IIoBuffer& buffer, std::string_view conversion, std::int64_t value, bool is64) {
  std::string text;
  const HRESULT status = FormatIntegerValue(conversion, value, is64, text);
  // When formatting fails, nothing is written.
  return FAILED(status) ? status : WriteFormattedText(buffer, text, false);
}

HRESULT WriteRealValue(IIoBuffer& buffer, std::string_view conversion, double value) {
  std::string text;
  const HRESULT status = FormatRealValue(conversion, value, text);
  return FAILED(status) ? status : WriteFormattedText(buffer, text, false);
}

HRESULT WriteQuotedString(IIoBuffer& buffer, std::string_view conversion, std::string_view text, bool flushEnd) {
  std::string edited(conversion);
  char mark = '\0';
  // "q" is checked before "Q". The check starts after the "%", and then every "q" in the copy is
  // erased.
  if (HoldsAfterPercent(edited, 'q')) {
    mark = '\'';
    std::erase(edited, 'q');
  } else if (HoldsAfterPercent(edited, 'Q')) {
    mark = '"';
    std::erase(edited, 'Q');
  }
  std::string quoted;
  if (mark != '\0') {
    quoted.reserve(text.size() + 2);
    quoted.push_back(mark);
    for (const char c : text) {
      quoted.push_back(c);
      // Marks inside are doubled: it's under "q" becomes 'it''s'.
      if (c == mark) quoted.push_back(mark);
    }
    quoted.push_back(mark);
    // `text` now views `quoted`, which lives until the function returns.
    text = quoted;
  }
  CConversion parsed;
  const HRESULT status = ParseCConversion(edited, parsed);
  if (FAILED(status)) return status;
  // With the quote letters gone, only an "s" conversion is accepted.
  if (parsed.letter != 's') return E_UNEXPECTED;
  std::string formatted;
  AppendText(formatted, parsed, text);
  return WriteFormattedText(buffer, formatted, flushEnd);
}

HRESULT WriteBstrItem(IIoBuffer& buffer, std::string_view conversion, BSTR text, bool flushEnd) {
  // A null BSTR reads as empty text; the length comes from SysStringLen, so embedded nulls stay.
  const std::u16string_view wide = text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
  return WriteQuotedString(buffer, conversion, WideToAnsi(wide), flushEnd);
}

HRESULT WriteCStringItem(IIoBuffer& buffer, std::string_view conversion, std::u16string_view text, bool flushEnd) {
  return WriteQuotedString(buffer, conversion, WideToAnsi(text), flushEnd);
}

HRESULT WriteEnumNameItem(IIoBuffer& buffer, IEnumFormatter* formatter, std::string_view conversion,
                          std::string_view typeName, LONG value, bool flushEnd) {
  if (!formatter) return E_INVALIDARG;
  std::u16string name;
  // A success status other than S_OK is kept, to be returned if the write goes well.
  const HRESULT status = formatter->FormatEnumValue(AnsiToWide(typeName), value, name);
  if (FAILED(status)) return status;
  const HRESULT written = WriteCStringItem(buffer, conversion, name, flushEnd);
  // The formatter's warning is the item's when the write went well.
  return written == S_OK ? status : written;
}

// ---- Item handlers -----------------------------------------------------------

HRESULT WriteLiteralItem(IIoBuffer& buffer, std::string_view item) {
  // Only an item that is exactly "%%" collapses; a longer item is written byte for byte.
  if (item == "%%") return buffer.WriteChar('%', false);
  // Runs between line feeds go in one piece; each line feed ends the
  // message with END.
  while (!item.empty()) {
    const std::size_t lineFeed = item.find('\n');
    // Without a line feed, substr takes the rest.
    const std::string_view run = item.substr(0, lineFeed);
    if (!run.empty()) {
      const HRESULT status = WriteFormattedText(buffer, run, false);
      if (FAILED(status)) return status;
    }
    if (lineFeed == std::string_view::npos) break;
    // Each line feed is written alone with END. "A\n\nB" writes "A", LF with END, LF with END (the
    // empty run between them is skipped) and then "B".
    const HRESULT status = buffer.WriteChar('\n', true);
    if (FAILED(status)) return status;
    item.remove_prefix(lineFeed + 1);
  }
  return S_OK;
}

HRESULT WriteIntegerItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  std::int64_t value = 0;
  bool is64 = false;
  // "b" wins over "I" and "h" and is erased; "I" and "h" stay for the C parser.
  if (EraseFirst(conversion, 'b')) {
    std::int32_t arg = 0;
    status = args.TakeInt32(arg);
    // Only the low byte remains: -1 becomes 255.
    value = arg & 0xFF;
  } else if (HoldsAfterPercent(conversion, 'I')) {
    status = args.TakeInt64(value);
    is64 = true;
  } else if (HoldsAfterPercent(conversion, 'h')) {
    std::int32_t arg = 0;
    status = args.TakeInt32(arg);
    // Only the low 16 bits remain, sign-extended: 0x18000 becomes -32768.
    value = static_cast<std::int16_t>(arg);
  } else {
    std::int32_t arg = 0;
    status = args.TakeInt32(arg);
    value = arg;
  }
  if (FAILED(status)) return status;
  return WriteIntegerValue(buffer, conversion, value, is64);
}

HRESULT WriteRealItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  double value = 0.0;
  // The "*" arguments are taken before the value itself.
  status = args.TakeReal(value);
  if (FAILED(status)) return status;
  return WriteRealValue(buffer, conversion, value);
}

HRESULT WriteCharItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  std::int32_t value = 0;
  status = args.TakeInt32(value);
  if (FAILED(status)) return status;
  CConversion parsed;
  status = ParseCConversion(conversion, parsed);
  if (FAILED(status)) return status;
  // Only a "c" conversion is accepted, after the int argument has already been taken.
  if (parsed.letter != 'c') return E_UNEXPECTED;
  // Only the low byte is kept: 0x141 gives 0x41.
  const char byte = static_cast<char>(value & 0xFF);
  std::string text;
  AppendText(text, parsed, std::string_view(&byte, 1));
  return WriteFormattedText(buffer, text, false);
}

HRESULT WriteStringItem(IIoBuffer& buffer, std::string_view item, IoArgCursor& args) {
  std::string conversion(item);
  HRESULT status = ExpandAsteriskArguments(conversion, args, nullptr);
  if (FAILED(status)) return status;
  // "$B" is checked before "$C", and the matched marker is erased so the parser sees a plain "s"
  // conversion.
  if (EraseMarker(conversion, "$B")) {
    BSTR text = nullptr;
    status = args.TakeBstr(text);
    if (FAILED(status)) return status;
    // A null argument fails before anything is written.
    if (!text) return E_INVALIDARG;
    return WriteBstrItem(buffer, conversion, text, false);
  }
  if (EraseMarker(conversion, "$C")) {
    const std::u16string* text = nullptr;
    status = args.TakeWideText(text);
    if (FAILED(status)) return status;
    if (!text) return E_INVALIDARG;
    return WriteCStringItem(buffer, conversion, *text, false);
  }
  const char* text = nullptr;
  status = args.TakeText(text);
  if (FAILED(status)) return status;
  if (!text) return E_INVALIDARG;
  // 8-bit text goes straight to the quoting path, taking its length from the terminating null.
  return WriteQuotedString(buffer, conversion, text, false);
}

HRESULT WriteEnumItem(IIoBuffer& buffer, IEnumFormatter* formatter, std::string_view item, IoArgCursor& args) {
  if (!formatter) return E_INVALIDARG;
  std::string conversion(item);
  std::string typeName;
  // The type name in braces and then the "*" arguments come out of the item before the value is
  // taken.
  HRESULT status = ExpandAsteriskArguments(conversion, args, &typeName);
  if (FAILED(status)) return status;
  std::int32_t value = 0;
  status = args.TakeInt32(value);
  if (FAILED(status)) return status;
  // Only the exact spelling takes the 16-bit value.
  if (typeName == "VARIANT_BOOL") value = static_cast<std::int16_t>(value);
  return WriteEnumNameItem(buffer, formatter, conversion, typeName, value, false);
}

}  // namespace kd
