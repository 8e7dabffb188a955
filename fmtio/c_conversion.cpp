/*
 * Parses one printf-style conversion ("%", flags, width, precision, size, letter) into a
 * CConversion, then formats integers, reals and text by it. ParseCConversion fills the fields that
 * AppendInteger, AppendReal and AppendText read. Each of the three hands a sign and a body to
 * AppendPadded, which places the fill. ConversionText is a cursor over the conversion text.
 */
#include "fmtio/c_conversion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kd {
namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class ConversionText {
 public:
  explicit ConversionText(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  // Past the end Peek gives '\0', which is no digit, blank or flag, so every scanning loop stops
  // there without its own end test.
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  void Skip() { ++at_; }
  void SkipBlanks() {
    while (IsBlankOrTab(Peek())) ++at_;
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  // A run of digits as an int; false when it does not fit.
  bool TakeNumber(int& number) {
    long long value = 0;
    while (IsDigit(Peek())) {
      value = value * 10 + (Peek() - '0');
      // The check runs after each digit, so value stays within long long: "2147483648" fails on
      // its tenth digit. An empty run gives 0 and true.
      if (value > std::numeric_limits<int>::max()) return false;
      ++at_;
    }
    number = static_cast<int>(value);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The value padded to the width: zeros between sign and digits when asked
// for and allowed, blanks otherwise.
void AppendPadded(std::string& out, const CConversion& conversion, std::string_view sign, std::string_view body,
                  bool zerosAllowed) {
  const std::size_t length = sign.size() + body.size();
  const auto width = static_cast<std::size_t>(conversion.width);
  // Width 6, sign "-" and body "42": length 3, fill 3.
  const std::size_t fill = width > length ? width - length : 0;
  out.reserve(out.size() + length + fill);
  if (conversion.leftAlign) {
    out.append(sign).append(body).append(fill, ' ');
  } else if (conversion.zeroPad && zerosAllowed) {
    // Zeros go between sign and digits, so the example above becomes "-00042".
    out.append(sign).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(sign).append(body);
  }
}

std::string_view SignOf(const CConversion& conversion, bool negative) {
  if (negative) return "-";
  if (conversion.forceSign) return "+";
  if (conversion.spaceSign) return " ";
  return {};
}

void ToUpper(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The digits of a finite, non-negative value.
std::string RealDigits(double magnitude, char letter, int precision) {
  std::chars_format format = std::chars_format::fixed;
  // Fixed notation of the largest double has 309 digits before the point.
  std::size_t room = 320 + static_cast<std::size_t>(precision);
  if (letter == 'e' || letter == 'E') {
    format = std::chars_format::scientific;
    room = 16 + static_cast<std::size_t>(precision);
  } else if (letter == 'g' || letter == 'G') {
    format = std::chars_format::general;
    // General format with precision 0 is taken as precision 1, as C's "%g" does.
    if (precision == 0) precision = 1;
    room = 16 + static_cast<std::size_t>(precision);
  }
  std::string digits(room, '\0');
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude, format, precision);
  digits.resize(static_cast<std::size_t>(result.ptr - digits.data()));
  return digits;
}

}  // namespace

HRESULT ParseCConversion(std::string_view text, CConversion& conversion) {
  // Reset first, so a field the text leaves out keeps CConversion's default rather than a value
  // from an earlier parse.
  conversion = CConversion{};
  ConversionText scan(text);
  if (!scan.Take('%')) return E_UNEXPECTED;
  // Flags repeat in any order until another character comes. A tab is passed over and sets
  // nothing: "%-+08.3d" sets left, sign and zero, then width 8.
  for (;; scan.Skip()) {
    const char c = scan.Peek();
    if (c == '-') {
      conversion.leftAlign = true;
    } else if (c == '+') {
      conversion.forceSign = true;
    } else if (c == ' ') {
      conversion.spaceSign = true;
    } else if (c == '0') {
      conversion.zeroPad = true;
    } else if (c != '\t') {
      break;
    }
  }
  scan.SkipBlanks();
  // No width digits leave width at 0. Only a width beyond int fails here.
  if (!scan.TakeNumber(conversion.width)) return E_INVALIDARG;
  scan.SkipBlanks();
  if (scan.Take('.')) {
    scan.SkipBlanks();
    if (scan.Take('-')) {
      // Any negative precision is none, INT_MIN's included.
      while (IsDigit(scan.Peek())) scan.Skip();
    } else if (!scan.TakeNumber(conversion.precision)) {
      return E_INVALIDARG;
    }
    scan.SkipBlanks();
  }
  // Sizes: "l" and "L" change nothing here (long is 32 bits, reals are
  // doubles anyway).
  for (;;) {
    const char c = scan.Peek();
    if (c == 'h') {
      conversion.bits = 16;
    } else if (c == 'I') {
      conversion.bits = 64;
      scan.Skip();
      if (scan.Take('3')) {
        // The '2' is only peeked; the Skip at the end of the loop passes it.
        if (scan.Peek() != '2') return E_UNEXPECTED;
        conversion.bits = 32;
      } else if (scan.Take('6')) {
        if (scan.Peek() != '4') return E_UNEXPECTED;
      } else {
        // A lone "I" means 64 bits. Its letter was already skipped, so the loop goes on without
        // the Skip below.
        continue;
      }
    } else if (c != 'l' && c != 'L') {
      break;
    }
    scan.Skip();
    scan.SkipBlanks();
  }
  scan.SkipBlanks();
  const char letter = scan.Peek();
  // At the end Peek gives '\0', which is not among the letters, so a missing letter is refused
  // here.
  if (std::string_view("diouxXcsfeEgG").find(letter) == std::string_view::npos) return E_UNEXPECTED;
  scan.Skip();
  // Anything after the letter is refused.
  if (!scan.AtEnd()) return E_UNEXPECTED;
  conversion.letter = letter;
  return S_OK;
}

void AppendInteger(std::string& out, const CConversion& conversion, std::int64_t value) {
  const char letter = conversion.letter;
  const bool signedLetter = letter == 'd' || letter == 'i';
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (signedLetter) {
    // Signed letters first narrow the value to the size, so 65535 with "h" prints -1.
    if (conversion.bits == 16) value = static_cast<std::int16_t>(value);
    if (conversion.bits == 32) value = static_cast<std::int32_t>(value);
    negative = value < 0;
    // Subtracting from 0 as unsigned gives INT64_MIN's magnitude without signed overflow.
    magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  } else {
    magnitude = static_cast<std::uint64_t>(value);
    // Unsigned letters mask to the size: -1 with "h" and "x" prints "ffff".
    if (conversion.bits < 64) magnitude &= (std::uint64_t{1} << conversion.bits) - 1;
  }

  const int radix = letter == 'o' ? 8 : (letter == 'x' || letter == 'X') ? 16 : 10;
  // The longest result, a 64-bit value in octal, has 22 digits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, radix);
  std::string digits(buffer, result.ptr);
  if (letter == 'X') ToUpper(digits);
  // As in C, zero with precision 0 prints no digits, only padding.
  if (conversion.precision == 0 && magnitude == 0) digits.clear();
  if (conversion.precision > 0 && digits.size() < static_cast<std::size_t>(conversion.precision)) {
    digits.insert(0, static_cast<std::size_t>(conversion.precision) - digits.size(), '0');
  }
  const std::string_view sign = signedLetter ? SignOf(conversion, negative) : std::string_view();
  // A precision turns zero padding off for integers.
  AppendPadded(out, conversion, sign, digits, conversion.precision < 0);
}

void AppendReal(std::string& out, const CConversion& conversion, double value) {
  const bool upper = conversion.letter == 'E' || conversion.letter == 'G';
  // signbit, not "< 0", so -0.0 prints with its "-".
  const std::string_view sign = SignOf(conversion, std::signbit(value));
  if (!std::isfinite(value)) {
    std::string body = std::isnan(value) ? "nan" : "inf";
    if (upper) ToUpper(body);
    // Infinity and NaN are padded with blanks even when zeros are asked for.
    AppendPadded(out, conversion, sign, body, false);
    return;
  }
  const int precision = conversion.precision < 0 ? 6 : conversion.precision;
  std::string body = RealDigits(std::fabs(value), conversion.letter, precision);
  if (upper) ToUpper(body);
  AppendPadded(out, conversion, sign, body, true);
}

void AppendText(std::string& out, const CConversion& conversion, std::string_view text) {
  // Precision cuts text only for "s". Other letters' text is padded whole.
  if (conversion.letter == 's' && conversion.precision >= 0 &&
      text.size() > static_cast<std::size_t>(conversion.precision)) {
    text = text.substr(0, static_cast<std::size_t>(conversion.precision));
  }
  AppendPadded(out, conversion, {}, text, false);
}

}  // namespace kd
