/*
 * Turns one numeric conversion into ASCII text. FormatInteger reduces an integer argument to a
 * sign, an optional 0x prefix and digits. FormatReal gets digits for a double from std::to_chars
 * and reshapes them (decimal point, trailing zeros, three-digit exponent, case). Both hand their
 * parts to PadField for width and fill.
 */
#include "format_number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace kd::text {
namespace {

using Length = ConversionSpec::Length;

// Gives the bits kept when a negative Signed argument meets an unsigned or hex conversion: -1 with
// %hhu gives 0xFF, printed as 255, and with %x gives 0xFFFFFFFF.
unsigned long long WidthMask(Length length) {
  switch (length) {
    case Length::Char:
      return 0xFFull;
    case Length::Short:
      return 0xFFFFull;
    case Length::LongLong:
      return ~0ull;
    case Length::Default:
    case Length::Long:  // long is 32 bits in the Windows ABI the callers expect
      break;
  }
  return 0xFFFFFFFFull;
}

void ToUpper(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Digits of a finite, non-negative value; to_chars never consults the locale.
std::string RealDigits(double value, std::chars_format format, int precision) {
  // Fixed notation of the largest double has 309 digits before the point.
  std::string buffer(static_cast<std::size_t>(precision) + 400, '\0');
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  return buffer;
}

// Reads the signed exponent after 'e': "1.23457e+06" gives 6, "1.2e-05" gives -5, and text with no
// 'e' gives 0.
int DecimalExponent(std::string_view scientific) {
  const std::size_t e = scientific.find('e');
  int exponent = 0;
  if (e == std::string_view::npos) return 0;
  std::size_t start = e + 1;
  const bool negative = scientific[start] == '-';
  if (scientific[start] == '+' || negative) ++start;
  std::from_chars(scientific.data() + start, scientific.data() + scientific.size(), exponent);
  return negative ? -exponent : exponent;
}

// The Windows C runtime always wrote three exponent digits ("e-003"), and
// texts that callers compare against keep that form.
void WidenExponent(std::string& text) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return;
  // Pads the digits after the sign to three: in "1e+06", e is at 1, the digits start at 3 and
  // count 2, so one '0' goes in, giving "1e+006".
  const std::size_t digits = e + 2;  // behind the sign
  const std::size_t count = text.size() - digits;
  if (count < 3) text.insert(digits, 3 - count, '0');
}

void EnsureDecimalPoint(std::string& text) {
  if (text.find('.') != std::string::npos) return;
  const std::size_t e = text.find('e');
  // Used for the '#' flag: "1e+00" becomes "1.e+00" and "3" becomes "3.".
  text.insert(e == std::string::npos ? text.size() : e, 1, '.');
}

void StripTrailingZeros(std::string& text) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return;
  const std::size_t e = std::min(text.find('e'), text.size());
  std::size_t end = e;
  while (end > point + 1 && text[end - 1] == '0') --end;
  // A point with no digits left after it goes too: "2.000000" ends as "2", while "1.500000e+00"
  // becomes "1.5e+00".
  if (end == point + 1) end = point;
  text.erase(end, e - end);
}

std::string GeneralDigits(double value, int precision, bool alternate) {
  const int significant = precision == 0 ? 1 : precision;
  std::string text = RealDigits(value, std::chars_format::scientific, significant - 1);
  // The exponent after rounding to `significant` digits picks the notation.
  const int exponent = DecimalExponent(text);
  // Fixed notation is used when -4 <= X < P. For 0.0001234 at P 6, "1.23400e-04" gives X = -4, so
  // fixed with 6 - 1 + 4 = 9 decimals gives "0.000123400", stripped to "0.0001234". For 1234567, X
  // = 6 is not below 6, so it stays "1.23457e+06".
  if (exponent < significant && exponent >= -4)
    text = RealDigits(value, std::chars_format::fixed, significant - 1 - exponent);
  if (alternate)
    EnsureDecimalPoint(text);
  else
    StripTrailingZeros(text);
  return text;
}

}  // namespace

std::string PadField(const ConversionSpec& spec, std::string_view sign, std::string_view prefix,
                     std::string_view body, bool zerosAllowed) {
  const std::size_t length = sign.size() + prefix.size() + body.size();
  const std::size_t width = static_cast<std::size_t>(std::max(spec.width, 0));
  const std::size_t fill = width > length ? width - length : 0;
  std::string out;
  out.reserve(length + fill);
  // Zeros go between the prefix and the digits: -42 at width 8 with '0' gives "-0000042", and 255
  // with %#06x gives "0x00ff"; the '-' flag wins over '0'.
  if (spec.leftAlign) {
    out.append(sign).append(prefix).append(body).append(fill, ' ');
  } else if (spec.zeroPad && zerosAllowed) {
    out.append(sign).append(prefix).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(sign).append(prefix).append(body);
  }
  return out;
}

bool FormatInteger(const ConversionSpec& spec, const FormatArg& arg, std::string& out) {
  const bool signedConversion = spec.conversion == 'd' || spec.conversion == 'i';
  const bool hex = spec.conversion == 'x' || spec.conversion == 'X';
  bool negative = false;
  unsigned long long magnitude = 0;
  switch (arg.kind()) {
    case FormatArg::Kind::Signed: {
      const long long value = arg.AsSigned();
      if (signedConversion) {
        negative = value < 0;
        // Negating in unsigned arithmetic keeps the smallest long long exact: -9223372036854775808
        // gives magnitude 9223372036854775808, which has no positive signed form.
        magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                             : static_cast<unsigned long long>(value);
      } else {
        magnitude = static_cast<unsigned long long>(value) & WidthMask(spec.length);
      }
      break;
    }
    // An Unsigned argument is used as given under any length modifier, even for %d, so it never
    // prints a '-'.
    case FormatArg::Kind::Unsigned:
      magnitude = arg.AsUnsigned();
      break;
    default:
      return false;
  }

  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, hex ? 16 : 10);
  std::string digits(buffer, result.ptr);
  if (spec.conversion == 'X') ToUpper(digits);
  // Precision 0 with value 0 prints no digits, so "%.0d" of 0 yields only padding; a larger
  // precision adds leading zeros, so %.5d of 42 gives "00042".
  if (spec.precision == 0 && magnitude == 0) digits.clear();
  if (spec.precision > 0 && digits.size() < static_cast<std::size_t>(spec.precision))
    digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');

  std::string_view sign;
  if (negative)
    sign = "-";
  else if (signedConversion && spec.forceSign)
    sign = "+";
  else if (signedConversion && spec.spaceSign)
    sign = " ";
  std::string_view prefix;
  // The prefix goes only on nonzero values, so %#x of 0 prints "0".
  if (hex && spec.alternate && magnitude != 0) prefix = spec.conversion == 'X' ? "0X" : "0x";
  // Any precision turns off the '0' flag: zero fill is allowed only while precision is negative.
  out = PadField(spec, sign, prefix, digits, spec.precision < 0);
  return true;
}

bool FormatReal(const ConversionSpec& spec, const FormatArg& arg, std::string& out) {
  if (arg.kind() != FormatArg::Kind::Real) return false;
  const double value = arg.AsReal();
  const bool upper = std::isupper(static_cast<unsigned char>(spec.conversion)) != 0;

  std::string_view sign;
  // signbit gives -0.0 and a negative NaN a '-'; the digits below are then built from the
  // magnitude.
  if (std::signbit(value))
    sign = "-";
  else if (spec.forceSign)
    sign = "+";
  else if (spec.spaceSign)
    sign = " ";

  std::string body;
  if (!std::isfinite(value)) {
    body = std::isnan(value) ? "nan" : "inf";
    if (upper) ToUpper(body);
    // Infinity and NaN get only space padding, never zeros.
    out = PadField(spec, sign, "", body, false);
    return true;
  }

  const double magnitude = std::fabs(value);
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  switch (spec.conversion) {
    case 'f':
      body = RealDigits(magnitude, std::chars_format::fixed, precision);
      if (spec.alternate) EnsureDecimalPoint(body);
      break;
    case 'e':
    case 'E':
      body = RealDigits(magnitude, std::chars_format::scientific, precision);
      if (spec.alternate) EnsureDecimalPoint(body);
      break;
    case 'g':
    case 'G':
      body = GeneralDigits(magnitude, precision, spec.alternate);
      break;
    default:
      return false;
  }
  // Runs before upper-casing, which relies on a lowercase 'e'; fixed output has no 'e' and passes
  // unchanged.
  WidenExponent(body);
  if (upper) ToUpper(body);
  out = PadField(spec, sign, "", body, true);
  return true;
}

}  // namespace kd::text
