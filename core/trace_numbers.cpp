#include "core/trace_numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace kd {

namespace {

// The powers of ten that a double holds exactly.
constexpr int kMaxExactPower = 22;
constexpr std::array<double, kMaxExactPower + 1> kPowersOfTen = [] {
  std::array<double, kMaxExactPower + 1> powers{};
  double power = 1;
  for (double& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// `value` times 10^power, rounded once; nothing when the power is not held
// exactly.
bool Scale(double value, int power, double& scaled) {
  if (power > kMaxExactPower || power < -kMaxExactPower) return false;
  scaled = power >= 0 ? value * kPowersOfTen[power] : value / kPowersOfTen[-power];
  return true;
}

// The seven significant digits of a finite value above zero as "%e" rounds
// them, and its decimal exponent; false when one rounded product cannot
// tell (the value lies within a millionth of a step of half way between
// two results, or out of the range of exact powers).
bool SevenDigits(double value, std::uint32_t& digits, int& exponent) {
  // floor(log10(value)), or one less: from the binary exponent, times
  // log10(2) in fixed point.
  const int binary = static_cast<int>((std::bit_cast<std::uint64_t>(value) >> 52) & 0x7FF) - 1023;
  if (binary < -1000) return false;  // subnormal
  exponent = (binary * 78913) >> 18;
  double scaled = 0;
  if (!Scale(value, 6 - exponent, scaled)) return false;
  if (scaled >= 1e7) {
    ++exponent;
    if (!Scale(value, 6 - exponent, scaled)) return false;
  }
  // The product is within half a unit of its last place, some 1e-9, of the
  // exact one: a fraction well away from one half rounds as the exact
  // value does.
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  digits = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (digits == 10'000'000) {
    digits = 1'000'000;
    ++exponent;
  }
  return digits >= 1'000'000 && digits < 10'000'000;
}

}  // namespace

TraceNumberText& TraceNumberText::Scientific(double value) {
  if (std::signbit(value)) {
    *end_++ = '-';
    value = -value;
  }
  if (!std::isfinite(value)) return Text(std::isnan(value) ? "nan" : "inf");
  std::uint32_t digits = 0;
  int exponent = 0;
  if (value == 0) {
    digits = 0;
  } else if (!SevenDigits(value, digits, exponent)) {
    // The exact rounding, as the general formatter makes it.
    char text[32];
    const char* const stop = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6).ptr;
    const char* const e = std::find(static_cast<const char*>(text), stop, 'e');
    end_ = std::copy(static_cast<const char*>(text), e, end_);
    std::from_chars(e + 1 + (e[1] == '+'), stop, exponent);
    return Exponent(exponent);
  }
  char mantissa[7];
  for (int i = 6; i >= 0; --i) {
    mantissa[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  *end_++ = mantissa[0];
  *end_++ = '.';
  end_ = std::copy(mantissa + 1, mantissa + 7, end_);
  return Exponent(exponent);
}

TraceNumberText& TraceNumberText::Exponent(int exponent) {
  *end_++ = 'e';
  *end_++ = exponent < 0 ? '-' : '+';
  const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (magnitude < 100) *end_++ = '0';
  if (magnitude < 10) *end_++ = '0';
  return Decimal(magnitude);
}

}  // namespace kd
