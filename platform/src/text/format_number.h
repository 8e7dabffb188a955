// The numeric conversions of the printf-style formatter, produced as ASCII
// so that the wide and the 8-bit formatter share them.
#pragma once

#include <string>

#include "platform/text.h"

namespace kd::text {

struct ConversionSpec {
  enum class Length { Default, Char, Short, Long, LongLong };

  bool leftAlign = false;  // '-'
  bool forceSign = false;  // '+'
  bool spaceSign = false;  // ' '
  bool zeroPad = false;    // '0'
  bool alternate = false;  // '#'
  int width = 0;
  int precision = -1;  // -1: none given
  Length length = Length::Default;
  char conversion = 0;
};

// Pads `body` (behind its sign and prefix) to the field width. Zeros go
// between the prefix and the body when '0' was given and `zerosAllowed`.
std::string PadField(const ConversionSpec& spec, std::string_view sign, std::string_view prefix,
                     std::string_view body, bool zerosAllowed);

// d i u x X. A signed argument under u, x or X is shown as the two's
// complement of the conversion's width (8 bits for hh, 16 for h, 64 for ll,
// 32 otherwise); an unsigned one under d or i keeps its value. False for an
// argument that is not an integer.
bool FormatInteger(const ConversionSpec& spec, const FormatArg& arg, std::string& out);

// f e E g G, in the "C" locale, with an exponent of at least three digits.
// False for an argument that is not a real.
bool FormatReal(const ConversionSpec& spec, const FormatArg& arg, std::string& out);

}  // namespace kd::text
