#include "core/trace_numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kd {

namespace {

// "00" to "99": the digits of a record's numbers are written two at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

char* TwoDigits(char* to, unsigned value) {
  std::memcpy(to, &kDigitPairs[2 * value], 2);
  return to + 2;
}

// Exactly eight digits of `value` (below 100000000), leading zeros included.
char* EightDigits(char* to, std::uint32_t value) {
  const std::uint32_t high = value / 10'000;
  const std::uint32_t low = value % 10'000;
  to = TwoDigits(to, high / 100);
  to = TwoDigits(to, high % 100);
  to = TwoDigits(to, low / 100);
  return TwoDigits(to, low % 100);
}

// The power of ten that `value` is, or -1.
int PowerOfTen(std::int64_t value) {
  int power = 0;
  for (std::int64_t ten = 1; ten <= value; ten *= 10, ++power) {
    if (ten == value) return power;
    if (power == 18) break;
  }
  return -1;
}

}  // namespace

TraceNumberText& TraceNumberText::Scientific(double value) {
  if (std::signbit(value)) {
    *end_++ = '-';
    value = -value;
  }
  if (!std::isfinite(value)) return Text(std::isnan(value) ? "nan" : "inf");
  // Only a quotient that ScientificQuotient cannot write from its digits
  // comes here: one exact rounding is fast enough.
  constexpr int kAfterPoint = 6;
  return ToCharsWithLongExponent(value, std::chars_format::scientific, kAfterPoint);
}

TraceNumberText& TraceNumberText::Decimal(unsigned long long value) {
  // Eight digits at a time in 32 bits, two digits at a time; a counter of
  // fifteen or sixteen digits has no digit to count.
  constexpr std::uint32_t kEightDigits = 100'000'000;
  if (value < kEightDigits) return Decimal(static_cast<std::uint32_t>(value));
  const unsigned long long high = value / kEightDigits;
  if (high < kEightDigits / 10 || high >= kEightDigits)
    Decimal(high);
  else
    end_ = EightDigits(end_, static_cast<std::uint32_t>(high));
  end_ = EightDigits(end_, static_cast<std::uint32_t>(value % kEightDigits));
  return *this;
}

TraceNumberText& TraceNumberText::ScientificQuotient(std::int64_t count, std::int64_t frequency) {
  // A count of at most seven digits over a power of ten holds exactly the
  // digits that "%e" writes of the quotient: the double lies within a
  // rounding error of them, far from any half-way point. A trace counts
  // nanoseconds, and a call takes fewer than ten million.
  static constexpr std::uint32_t kScale[] = {1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};
  const int power = frequency == 1'000'000'000 ? 9 : PowerOfTen(frequency);
  if (power < 0 || count <= 0 || count >= 10'000'000)
    return Scientific(static_cast<double>(count) / static_cast<double>(frequency));
  const auto value = static_cast<std::uint32_t>(count);
  int length = 1;
  while (length < 7 && value >= kScale[6 - length]) ++length;
  return SevenDigits(value * kScale[length - 1], length - 1 - power);
}

TraceNumberText& TraceNumberText::SevenDigits(std::uint32_t digits, int exponent) {
  *end_++ = static_cast<char>('0' + digits / 1'000'000);
  *end_++ = '.';
  digits %= 1'000'000;
  end_ = TwoDigits(end_, digits / 10'000);
  end_ = TwoDigits(end_, digits / 100 % 100);
  end_ = TwoDigits(end_, digits % 100);
  return Exponent(exponent);
}

TraceNumberText& TraceNumberText::General15(double value) {
  if (!std::isfinite(value)) {
    if (std::signbit(value)) *end_++ = '-';
    return Text(std::isnan(value) ? "nan" : "inf");
  }
  constexpr int kSignificant = 15;
  return ToCharsWithLongExponent(value, std::chars_format::general, kSignificant);
}

TraceNumberText& TraceNumberText::ToCharsWithLongExponent(double value, std::chars_format format, int precision) {
  // The longest of "%e" and "%.15g" (a sign, fifteen digits after "0.0000",
  // or fifteen digits, a point and a long exponent) fits.
  char text[32];
  const char* const stop = std::to_chars(text, text + sizeof text, value, format, precision).ptr;
  const char* const e = std::find(static_cast<const char*>(text), stop, 'e');
  end_ = std::copy(static_cast<const char*>(text), e, end_);
  if (e == stop) return *this;
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+'), stop, exponent);
  return Exponent(exponent);
}

TraceNumberText& TraceNumberText::Exponent(int exponent) {
  *end_++ = 'e';
  *end_++ = exponent < 0 ? '-' : '+';
  const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 1000) return Decimal(magnitude);
  *end_++ = static_cast<char>('0' + magnitude / 100);
  end_ = TwoDigits(end_, magnitude % 100);
  return *this;
}

}  // namespace kd
