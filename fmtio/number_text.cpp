/*
 * Turns number text into values and values into arrays. ParseInt64 is the base parser: white
 * space, one sign, an optional "0x" prefix in radix 16, then digits up to the first non-digit,
 * with overflow checked digit by digit. The 32-bit, 16-bit and 8-bit parsers and the non-decimal
 * reals narrow its result, while decimal reals go through std::from_chars. IsInReadRange checks a
 * value against a target element type, ExpectRadixPrefix takes a "#" and a letter from scan input,
 * and the CopyToSafeArray overloads copy typed elements into new zero-based vectors.
 */
#include "fmtio/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "fmtio/scan_input.h"
#include "platform/safearray_holder.h"

namespace kd {
namespace {

// The digit's value, or 99 for a character that is no digit at all.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every radix from 2 to 36, so IsRadixDigit, which compares against the radix, turns
  // such a character down.
  return 99;
}

// The sign and where the number proper begins, after C's white space.
struct SignedText {
  bool negative = false;
  std::string_view rest;
};

SignedText SplitSign(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsScanSpace(text[at])) ++at;
  SignedText split;
  // Only one sign is taken, so "--5" leaves "-5" as the rest for the caller to refuse or stop at.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) split.negative = text[at++] == '-';
  split.rest = text.substr(at);
  return split;
}

bool HasHexPrefix(std::string_view text, bool mantissaPointAllowed) {
  // A prefix needs something after "0x". With "0xg", ParseInt64 keeps the text whole and reads
  // only the "0", giving 0.
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  if (IsRadixDigit(text[2], 16)) return true;
  return mantissaPointAllowed && text[2] == '.' && text.size() > 3 && IsRadixDigit(text[3], 16);
}

// Whether an out-of-range real text was too large rather than too small:
// the power of its leading digit, to the base of its exponent, is then
// positive. Overflows and underflows of doubles lie hundreds of powers of
// ten apart, so the sign decides.
bool IsOverflow(std::string_view text, bool hex) {
  const int radix = hex ? 16 : 10;
  const int digitPower = hex ? 4 : 1;  // powers of the exponent's base per digit
  const char exponentLetter = hex ? 'p' : 'e';
  std::int64_t leadPower = 0;
  bool seenNonZero = false;
  bool afterPoint = false;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (!IsRadixDigit(c, radix)) break;
    // Example: "12.5e3" adds one power for the "2" after the leading "1", giving 1 + 3 = 4, which
    // is an overflow. In "0.001e-400" each digit after the point up to the "1" subtracts one,
    // giving -3 - 400, which is an underflow.
    if (!afterPoint && seenNonZero) leadPower += digitPower;
    if (afterPoint && !seenNonZero) leadPower -= digitPower;
    if (c != '0') seenNonZero = true;
  }
  std::int64_t exponent = 0;
  if (at < text.size() && (text[at] | 0x20) == exponentLetter) {
    const SignedText split = SplitSign(text.substr(at + 1));
    for (const char c : split.rest) {
      if (c < '0' || c > '9') break;
      // The cap keeps an absurdly long exponent from overflowing; only its sign and rough size
      // matter.
      if (exponent < 1'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (split.negative) exponent = -exponent;
  }
  return leadPower + exponent >= 0;
}

HRESULT ParseDecimalReal(std::string_view text, double* value) {
  const SignedText split = SplitSign(text);
  std::string_view rest = split.rest;
  // A second sign is no number; from_chars would take a "-".
  if (rest.empty() || rest[0] == '+' || rest[0] == '-') return E_UNEXPECTED;
  const bool hex = HasHexPrefix(rest, true);
  // from_chars in hex format does not accept the "0x", so it is cut off here.
  if (hex) rest.remove_prefix(2);
  double parsed = 0.0;
  const auto [unused, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parsed,
                                               hex ? std::chars_format::hex : std::chars_format::general);
  if (error == std::errc::invalid_argument) return E_UNEXPECTED;
  if (error == std::errc::result_out_of_range) {
    if (IsOverflow(rest, hex)) return E_UNEXPECTED;
    // An underflow reads as zero, while an overflow is refused.
    parsed = 0.0;
  } else if (std::isinf(parsed)) {
    // The text spelled infinity: the overflow value itself.
    return E_UNEXPECTED;
  }
  *value = split.negative ? -parsed : parsed;
  return S_OK;
}

// The magnitude limit of a signed 64-bit result of that sign.
constexpr std::uint64_t MagnitudeLimit(bool negative) {
  // A negative result may reach 2^63, because INT64_MIN has no positive counterpart.
  return negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

template <class T>
HRESULT ParseNarrowInteger(std::string_view text, T* value, LONG radix, std::int64_t low, std::int64_t high) {
  if (!value) return E_POINTER;
  std::int64_t wide = 0;
  const HRESULT status = ParseInt64(text, &wide, radix);
  if (FAILED(status)) return status;
  if (wide < low || wide > high) return E_UNEXPECTED;
  *value = static_cast<T>(wide);
  return S_OK;
}

}  // namespace

bool IsRadixDigit(char c, LONG radix) { return DigitValue(c) < radix; }

bool IsInReadRange(VARTYPE target, double value) {
  switch (target) {
    case VT_UI1:
      return value >= 0.0 && value <= 255.0;
    case VT_I2:
      return value >= -32768.0 && value <= 32767.0;
    case VT_I4:
      return value >= -2147483648.0 && value <= 2147483647.0;
    case VT_R4: {
      const double size = std::fabs(value);
      // Refuses magnitudes above the largest float and magnitudes between double's and float's
      // smallest normal values. Zero passes.
      return size <= 3.4028234663852886e+38 && !(size > 2.2250738585072014e-308 && size < 1.1754943508222875e-38);
    }
    default:
      return true;
  }
}

HRESULT ExpectRadixPrefix(ScanInput& input, char letter) {
  char c = '\0';
  HRESULT status = S_OK;
  do {
    status = input.Next(c);
    if (FAILED(status)) return status;
  } while (status == S_IO_MORE_DATA && IsScanSpace(c));
  if (status == S_IO_END_NO_CHAR || c != '#') return E_UNEXPECTED;
  status = input.Next(c);
  if (FAILED(status)) return status;
  if (status == S_IO_END_NO_CHAR || c != letter) return E_UNEXPECTED;
  // The status of the letter's read is passed on, so the caller learns whether more data follows.
  return status;
}

HRESULT ParseReal(std::string_view text, double* value, LONG radix) {
  if (!value) return E_POINTER;
  // Example: radix 16 and "ff" give 255.0. Text with a point or an exponent stops at that
  // character.
  if (radix == 10) return ParseDecimalReal(text, value);
  std::int64_t whole = 0;
  const HRESULT status = ParseInt64(text, &whole, radix);
  if (FAILED(status)) return status;
  // The C library's long, which is 32 bits in the driver's world.
  if (whole < std::numeric_limits<std::int32_t>::min() || whole > std::numeric_limits<std::int32_t>::max()) {
    return E_UNEXPECTED;
  }
  *value = static_cast<double>(whole);
  return S_OK;
}

HRESULT ParseSingle(std::string_view text, float* value, LONG radix) {
  if (!value) return E_POINTER;
  double real = 0.0;
  const HRESULT status = ParseReal(text, &real, radix);
  if (FAILED(status)) return status;
  // Done on the double first, so a value that would become infinity or be flushed in a float is
  // refused instead.
  if (!IsInReadRange(VT_R4, real)) return E_UNEXPECTED;
  *value = static_cast<float>(real);
  return S_OK;
}

HRESULT ParseInt64(std::string_view text, std::int64_t* value, LONG radix) {
  if (!value) return E_POINTER;
  if (radix < 2 || radix > 36) return E_UNEXPECTED;
  const SignedText split = SplitSign(text);
  std::string_view digits = split.rest;
  if (radix == 16 && HasHexPrefix(digits, false)) digits.remove_prefix(2);
  const std::uint64_t limit = MagnitudeLimit(split.negative);
  std::uint64_t magnitude = 0;
  std::size_t used = 0;
  for (; used < digits.size() && IsRadixDigit(digits[used], radix); ++used) {
    const auto digit = static_cast<std::uint64_t>(DigitValue(digits[used]));
    // This is the same as magnitude * radix + digit > limit, without overflowing. Example in radix
    // 10: at 922337203685477580, a "7" gives the positive limit, but an "8" exceeds (limit - 8) /
    // 10 = ...579 and is refused.
    if (magnitude > (limit - digit) / static_cast<std::uint64_t>(radix)) return E_UNEXPECTED;
    magnitude = magnitude * static_cast<std::uint64_t>(radix) + digit;
  }
  // Text without a digit is refused. Characters after the digits end the number without an error.
  if (used == 0) return E_UNEXPECTED;
  *value = split.negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return S_OK;
}

HRESULT ParseInt32(std::string_view text, std::int32_t* value, LONG radix) {
  return ParseNarrowInteger(text, value, radix, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max());
}

HRESULT ParseInt16(std::string_view text, std::int16_t* value, LONG radix) {
  return ParseNarrowInteger(text, value, radix, std::numeric_limits<std::int16_t>::min(),
                            std::numeric_limits<std::int16_t>::max());
}

HRESULT ParseUInt8(std::string_view text, std::uint8_t* value, LONG radix) {
  // Example: "-1" parses to -1 as a 64-bit value, falls below 0 here and is refused.
  return ParseNarrowInteger(text, value, radix, 0, 255);
}

HRESULT CopyElementsToSafeArray(VARTYPE type, const void* elements, std::size_t count, SAFEARRAY** out) {
  if (!out) return E_POINTER;
  // SafeArrayCreateVector takes a ULONG count, so a larger count is reported as out of memory.
  if (count > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(type, 0, static_cast<ULONG>(count)));
  if (!array) return E_OUTOFMEMORY;
  // With no elements the data is not accessed, and an empty vector is still handed out.
  if (count > 0) {
    SafeArrayAccess access(array.Get());
    if (FAILED(access.Result())) return access.Result();
    // The byte count uses the array's element size, so `elements` must hold `count` elements of
    // that size.
    std::memcpy(access.Data(), elements, count * SafeArrayGetElemsize(array.Get()));
  }
  *out = array.Detach();
  return S_OK;
}

HRESULT CopyToSafeArray(std::span<const BYTE> elements, SAFEARRAY** out) {
  return CopyElementsToSafeArray(VT_UI1, elements.data(), elements.size(), out);
}

HRESULT CopyToSafeArray(std::span<const SHORT> elements, SAFEARRAY** out) {
  return CopyElementsToSafeArray(VT_I2, elements.data(), elements.size(), out);
}

HRESULT CopyToSafeArray(std::span<const LONG> elements, SAFEARRAY** out) {
  return CopyElementsToSafeArray(VT_I4, elements.data(), elements.size(), out);
}

HRESULT CopyToSafeArray(std::span<const LONGLONG> elements, SAFEARRAY** out) {
  return CopyElementsToSafeArray(VT_I8, elements.data(), elements.size(), out);
}

HRESULT CopyToSafeArray(std::span<const float> elements, SAFEARRAY** out) {
  return CopyElementsToSafeArray(VT_R4, elements.data(), elements.size(), out);
}

HRESULT CopyToSafeArray(std::span<const double> elements, SAFEARRAY** out) {
  return CopyElementsToSafeArray(VT_R8, elements.data(), elements.size(), out);
}

HRESULT CopyToSafeArray(std::span<const std::u16string> elements, SAFEARRAY** out) {
  // Each text is handed over by index, as a reference into the span.
  return CopyTextsToSafeArray(
      elements.size(), [&](std::size_t i) -> const std::u16string& { return elements[i]; }, out);
}

}  // namespace kd
