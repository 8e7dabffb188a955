/*
 * Checks in one pass whether a UTF-16 text is a resource descriptor: a run of letters, optional
 * digits, then "::"-separated parts whose last equals "INSTR" in any letter case. Each part may
 * open with a bracketed section, skipped by SkipBracketed, so its colons are not read as
 * separators.
 */
#include "core/resource_descriptor.h"

#include <cstddef>

#include "core/ascii_text.h"

namespace kd {
namespace {

constexpr std::u16string_view kSeparator = u"::";
constexpr std::u16string_view kInstrumentClass = u"INSTR";

constexpr bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
constexpr bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The colon is excluded so that a part ends at the next "::".
constexpr bool IsPartCharacter(char16_t c) { return c > u' ' && c <= u'~' && c != u':'; }
constexpr bool IsBracketedCharacter(char16_t c) { return c > u' ' && c <= u'~' && c != u'[' && c != u']'; }

// The end of a bracketed address that begins at `at` ("[::1]"), or `at`
// when there is none there; npos when one begins and never closes.
std::size_t SkipBracketed(std::u16string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != u'[') return at;
  std::size_t end = at + 1;
  while (end < text.size() && IsBracketedCharacter(text[end])) ++end;
  // Empty brackets "[]", a missing "]", or a blank or other unprintable character before it all
  // yield npos.
  if (end == at + 1 || end == text.size() || text[end] != u']') return std::u16string_view::npos;
  return end + 1;
}

}  // namespace

bool IsWellFormedResourceDescriptor(std::u16string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsAsciiLetter(text[at])) ++at;
  // At least one letter is required, so "5::INSTR" fails.
  if (at == 0) return false;
  while (at < text.size() && IsAsciiDigit(text[at])) ++at;

  std::u16string_view lastPart;
  while (at < text.size()) {
    if (text.substr(at, kSeparator.size()) != kSeparator) return false;
    at += kSeparator.size();
    const std::size_t start = at;
    at = SkipBracketed(text, at);
    if (at == std::u16string_view::npos) return false;
    while (at < text.size() && IsPartCharacter(text[at])) ++at;
    // Rejects an empty part, as in "PXI0::::INSTR".
    if (at == start) return false;
    lastPart = text.substr(start, at - start);
  }
  // With no separator, lastPart stays empty, so "GPIB0" alone fails.
  return EqualsIgnoringAsciiCase(lastPart, kInstrumentClass);
}

}  // namespace kd
