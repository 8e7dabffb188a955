// One printf conversion of the C library, as the write items hand it over
// once their own modifiers are out: flags, width, precision, a size and the
// letter. Formatting never consults the locale, writes the C library's
// forms (a two-digit exponent at least) and sizes its output to the value,
// so no conversion is handed to printf itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/windows.h"

namespace kd {

struct CConversion {
  bool leftAlign = false;  // '-'
  bool forceSign = false;  // '+'
  bool spaceSign = false;  // ' '
  bool zeroPad = false;    // '0'
  int width = 0;
  int precision = -1;  // -1: none
  // 16, 32 or 64: the width the unsigned conversions show a value in ("h",
  // none or "l", "I"/"I64").
  int bits = 32;
  char letter = '\0';
};

// Reads "%" [flags] [width] ["." precision] [size] letter. The Windows
// dialect is translated: blanks and tabs after the "%" are the blank flag
// (a tab counts for nothing) and are dropped anywhere after the flags; the
// sizes "h", "l", "L", "I", "I64" and "I32" are taken. A negative precision
// ("%.-1f" after "*" was expanded) means none; a negative width left-aligns.
// E_INVALIDARG for a width or precision beyond 32 bits, E_UNEXPECTED for
// anything else that is not a conversion.
HRESULT ParseCConversion(std::string_view text, CConversion& conversion);

// d i o u x X: d and i show the value as it is (cut to the size's width as
// printf would), the others its two's complement in `bits` bits.
void AppendInteger(std::string& out, const CConversion& conversion, std::int64_t value);
// f e E g G, and inf and nan.
void AppendReal(std::string& out, const CConversion& conversion, double value);
// s and c: the bytes, cut to the precision (s only), padded to the width.
void AppendText(std::string& out, const CConversion& conversion, std::string_view text);

}  // namespace kd
