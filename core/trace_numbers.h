// The numbers of a trace record, written in place as the general formatter
// would write them ("%d", "%llu", "0x%08X", "%e", "%.15g"), without it:
// every traced call writes several.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string_view>

namespace kd {

class TraceNumberText {
 public:
  TraceNumberText() = default;
  // The text points into its own buffer.
  TraceNumberText(const TraceNumberText&) = delete;
  TraceNumberText& operator=(const TraceNumberText&) = delete;

  // Empty again.
  void Clear() { end_ = buffer_; }
  TraceNumberText& Decimal(std::integral auto value) {
    end_ = std::to_chars(end_, Capacity(), value).ptr;
    return *this;
  }
  // Every record's Timestamp: a counter of some sixteen digits.
  TraceNumberText& Decimal(unsigned long long value);
  TraceNumberText& Text(std::string_view text) {
    for (const char c : text) *end_++ = c;
    return *this;
  }
  // Eight upper-case hexadecimal digits.
  TraceNumberText& Hex8(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) *end_++ = kDigits[(value >> shift) & 0xF];
    return *this;
  }
  // As FormatNarrow writes "%e": six digits after the point and an exponent
  // of at least three digits ("1.234500e-003"); "inf" and "nan" with the
  // sign of the value.
  TraceNumberText& Scientific(double value);
  // "%e" of count / frequency, as Scientific writes it.
  TraceNumberText& ScientificQuotient(std::int64_t count, std::int64_t frequency);
  // As FormatNarrow writes "%.15g", with the same three-digit exponent.
  TraceNumberText& General15(double value);

  std::string_view View() const { return std::string_view(buffer_, static_cast<std::size_t>(end_ - buffer_)); }

 private:
  // "d.dddddd" of seven digits (1000000 to 9999999), then the exponent.
  TraceNumberText& SevenDigits(std::uint32_t digits, int exponent);
  // std::to_chars' text with its exponent, if any, rewritten by Exponent.
  TraceNumberText& ToCharsWithLongExponent(double value, std::chars_format format, int precision);
  // "e", the sign and at least three digits.
  TraceNumberText& Exponent(int exponent);
  char* Capacity() { return buffer_ + sizeof buffer_; }

  char buffer_[64];
  char* end_ = buffer_;
};

}  // namespace kd
