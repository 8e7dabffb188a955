// MultiByteToWideChar / WideCharToMultiByte with the Windows size contract.
// The "ANSI code page" is UTF-8 here, so CP_ACP and CP_UTF8 read and write
// the same bytes; they differ where Windows' UTF-8 differs from a code page:
// an unpaired surrogate becomes U+FFFD rather than a default character,
// which CP_UTF8 refuses to be given.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "platform/text.h"
#include "utf.h"

namespace {

bool IsSupportedCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// U+FFFD as UTF-8.
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

INT Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The one character a default-character string stands for, as UTF-8 bytes;
// empty when the string does not start with a well-formed character.
std::string_view FirstCharacter(const char* text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
  if (lead == 0 || length == 0 || std::strlen(text) < length) return {};
  const std::string_view sequence(text, length);
  // A well-formed sequence decodes to one code point; an ill-formed one to
  // at least two units, the first of them U+FFFD.
  std::size_t units = 0;
  char16_t first = 0;
  kd::text::DecodeUtf8(sequence, [&](char16_t c) {
    if (units++ == 0) first = c;
  });
  const bool wellFormed = length < 4 ? units == 1 : units == 2 && kd::text::IsHighSurrogate(first);
  return wellFormed ? sequence : std::string_view();
}

// UTF-8 to UTF-16 into `out`, which has room for all of it; the number of
// units written.
std::size_t DecodeInto(std::string_view in, char16_t* out) {
  char16_t* next = out;
  kd::text::DecodeUtf8Runs(
      in,
      [&](const char* run, std::size_t size) {
        const std::size_t length = kd::text::WidenAsciiRun(run, size, next);
        next += length;
        return length;
      },
      [&](char16_t c) { *next++ = c; });
  return static_cast<std::size_t>(next - out);
}

std::size_t CountUtf16(std::string_view in) {
  std::size_t needed = 0;
  kd::text::DecodeUtf8Runs(
      in,
      [&](const char* run, std::size_t size) {
        const std::size_t length = kd::text::AsciiRunLength(run, size);
        needed += length;
        return length;
      },
      [&](char16_t) { ++needed; });
  return needed;
}

// UTF-16 to UTF-8 into `out`, which has room for all of it.
void EncodeInto(std::u16string_view in, char* out, std::string_view replacement) {
  kd::text::EncodeUtf8Runs(
      in,
      [&](const char16_t* run, std::size_t size) {
        const std::size_t length = kd::text::NarrowAsciiRun(run, size, out);
        out += length;
        return length;
      },
      [&](char c) { *out++ = c; },
      [&] { out = std::copy(replacement.begin(), replacement.end(), out); });
}

// The bytes UTF-8 needs; `replaced` tells whether an unpaired surrogate
// took the replacement.
std::size_t CountUtf8(std::u16string_view in, std::size_t replacementSize, bool& replaced) {
  std::size_t needed = 0;
  kd::text::EncodeUtf8Runs(
      in,
      [&](const char16_t* run, std::size_t size) {
        const std::size_t length = kd::text::AsciiRunLength(run, size);
        needed += length;
        return length;
      },
      [&](char) { ++needed; },
      [&] {
        needed += replacementSize;
        replaced = true;
      });
  return needed;
}

}  // namespace

INT MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, INT cbSrc, LPWSTR dst,
                        INT cchDst) {
  if (!IsSupportedCodePage(codePage) || !src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 ||
      (cchDst > 0 && !dst))
    return Fail(ERROR_INVALID_PARAMETER);
  const std::string_view in(src,
                            cbSrc == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(cbSrc));
  if ((flags & MB_ERR_INVALID_CHARS) && !kd::text::IsWellFormedUtf8(in))
    return Fail(ERROR_NO_UNICODE_TRANSLATION);

  // No sequence gives more units than it has bytes: a buffer of the input's
  // length is converted into at once, without counting first.
  if (cchDst > 0 && static_cast<std::size_t>(cchDst) >= in.size()) {
    return static_cast<INT>(DecodeInto(in, dst));
  }
  const std::size_t needed = CountUtf16(in);
  if (needed > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  if (cchDst == 0) return static_cast<INT>(needed);
  if (needed > static_cast<std::size_t>(cchDst)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<INT>(DecodeInto(in, dst));
}

INT WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, INT cchSrc, LPSTR dst,
                        INT cbDst, LPCSTR defaultChar, BOOL* usedDefault) {
  if (!IsSupportedCodePage(codePage) || !src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 ||
      (cbDst > 0 && !dst))
    return Fail(ERROR_INVALID_PARAMETER);
  const bool utf8 = codePage == CP_UTF8;
  // UTF-8 has no default character to use or to report.
  if (utf8 && (defaultChar || usedDefault)) return Fail(ERROR_INVALID_PARAMETER);
  const std::string_view replacement = utf8 ? kUtf8Replacement : defaultChar ? FirstCharacter(defaultChar) : "?";
  if (replacement.empty()) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view in(src, cchSrc == -1 ? std::char_traits<char16_t>::length(src) + 1
                                                 : static_cast<std::size_t>(cchSrc));

  bool replaced = false;
  const std::size_t needed = CountUtf8(in, replacement.size(), replaced);
  if (utf8 && replaced && (flags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (usedDefault) *usedDefault = replaced ? TRUE : FALSE;
  if (needed > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
  if (cbDst == 0) return static_cast<INT>(needed);
  if (needed > static_cast<std::size_t>(cbDst)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  EncodeInto(in, dst, replacement);
  return static_cast<INT>(needed);
}

namespace kd {

std::string WideToAnsi(std::u16string_view text) {
  // Counted first: a unit may take up to three bytes.
  bool replaced = false;
  std::string out(CountUtf8(text, 1, replaced), '\0');
  EncodeInto(text, out.data(), "?");
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  // No sequence gives more units than it has bytes, so the text's size is
  // room enough; what is left over is cut off.
  std::u16string out(text.size(), u'\0');
  out.resize(DecodeInto(text, out.data()));
  return out;
}

}  // namespace kd
