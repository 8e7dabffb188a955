// Text conversion between UTF-16 and the "ANSI code page" (UTF-8 here), a
// printf-style formatter for wide and 8-bit text, and the message-table
// formatter.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// The Windows contract: cb/cch of -1 means "up to and including the
// terminator"; an output size of 0 asks for the size needed; a too-small
// buffer gives 0 with ERROR_INSUFFICIENT_BUFFER and never writes past it.
// Ill-formed UTF-8 becomes U+FFFD, or fails with
// ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS. An unpaired
// surrogate becomes U+FFFD with CP_UTF8 (WC_ERR_INVALID_CHARS: fails with
// ERROR_NO_UNICODE_TRANSLATION), which takes no default character nor
// used-default flag (ERROR_INVALID_PARAMETER); with CP_ACP it becomes the
// default character ("?" unless given).
KD_EXPORT INT MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, INT cbSrc, LPWSTR dst,
                                  INT cchDst);
KD_EXPORT INT WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, INT cchSrc, LPSTR dst,
                                  INT cbDst, LPCSTR defaultChar, BOOL* usedDefault);

namespace kd {

std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(std::string_view text);

// One argument of the formatter. The conversion letters check the kind, so a
// wrong argument is a formatting failure, never undefined behaviour.
class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Real, Wide, Narrow };

  FormatArg(int v) : kind_(Kind::Signed), i_(v) {}
  FormatArg(long v) : kind_(Kind::Signed), i_(v) {}
  FormatArg(long long v) : kind_(Kind::Signed), i_(v) {}
  FormatArg(short v) : kind_(Kind::Signed), i_(v) {}
  FormatArg(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(unsigned short v) : kind_(Kind::Unsigned), u_(v) {}
  FormatArg(double v) : kind_(Kind::Real), d_(v) {}
  FormatArg(float v) : kind_(Kind::Real), d_(v) {}
  FormatArg(std::u16string_view v) : kind_(Kind::Wide), w_(v) {}
  FormatArg(const char16_t* v) : kind_(Kind::Wide), w_(v ? v : u"") {}
  FormatArg(const std::u16string& v) : kind_(Kind::Wide), w_(v) {}
  FormatArg(std::string_view v) : kind_(Kind::Narrow), n_(v) {}
  FormatArg(const char* v) : kind_(Kind::Narrow), n_(v ? v : "") {}
  FormatArg(const std::string& v) : kind_(Kind::Narrow), n_(v) {}

  Kind kind() const { return kind_; }
  long long AsSigned() const { return i_; }
  unsigned long long AsUnsigned() const { return u_; }
  double AsReal() const { return d_; }
  std::u16string_view AsWide() const { return w_; }
  std::string_view AsNarrow() const { return n_; }

 private:
  Kind kind_;
  union {
    long long i_;
    unsigned long long u_;
    double d_;
  };
  std::u16string_view w_;
  std::string_view n_;
};

// printf subset: flags "-+ 0#", width, precision, length modifiers h/l/ll
// (accepted, the argument's own kind decides), and the conversions d i u x X
// c s f e E g G %. Locale-independent; %e and %g write a three-digit exponent
// ("1.234500e-003"). In a wide format %s takes wide or 8-bit text.
// Returns false on a malformed format or an argument of the wrong kind or
// count; `out` then holds what was formatted so far.
bool FormatWideTo(std::u16string& out, std::u16string_view format, std::span<const FormatArg> args);
bool FormatNarrowTo(std::string& out, std::string_view format, std::span<const FormatArg> args);

template <class... Args>
std::u16string FormatWide(std::u16string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  std::u16string out;
  FormatWideTo(out, format, std::span<const FormatArg>(list, sizeof...(Args)));
  return out;
}

template <class... Args>
std::string FormatNarrow(std::string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  std::string out;
  FormatNarrowTo(out, format, std::span<const FormatArg>(list, sizeof...(Args)));
  return out;
}

}  // namespace kd
