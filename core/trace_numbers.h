// The numbers of a trace record, written in place as the general formatter
// would write them ("%d", "%llu", "0x%08X", "%e"), without it: every traced
// call writes several.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string_view>

namespace kd {

class TraceNumberText {
 public:
  TraceNumberText& Decimal(std::integral auto value) {
    end_ = std::to_chars(end_, Capacity(), value).ptr;
    return *this;
  }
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

  std::string_view View() const { return std::string_view(buffer_, static_cast<std::size_t>(end_ - buffer_)); }

 private:
  // "e", the sign and at least three digits.
  TraceNumberText& Exponent(int exponent);
  char* Capacity() { return buffer_ + sizeof buffer_; }

  char buffer_[64];
  char* end_ = buffer_;
};

}  // namespace kd
