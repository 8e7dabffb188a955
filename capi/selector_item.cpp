#include "capi/selector_item.h"

#include <cstddef>

namespace kd::capi {
namespace {

constexpr bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
constexpr bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool IsPrefixChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'!';
}
constexpr bool IsNameChar(char16_t c) { return IsPrefixChar(c) || IsDigit(c); }

// Reads the longest run of characters that `accepts` from `at` on.
template <class Accepts>
std::u16string_view TakeRun(std::u16string_view text, std::size_t& at, Accepts accepts) {
  const std::size_t begin = at;
  while (at < text.size() && accepts(text[at])) ++at;
  return text.substr(begin, at - begin);
}

// A prefix followed by a number. The prefix's characters and the digits are
// disjoint, so the shortest prefix that lets digits follow is the longest
// run of prefix characters.
bool TakePrefixedNumber(std::u16string_view text, std::size_t& at, std::u16string_view& prefix,
                        std::u16string_view& number) {
  prefix = TakeRun(text, at, IsPrefixChar);
  number = TakeRun(text, at, IsDigit);
  return !prefix.empty() && !number.empty();
}

}  // namespace

std::optional<SelectorItem> ScanSelectorItem(std::u16string_view item) {
  while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
  while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
  if (item.empty()) return std::nullopt;

  std::size_t at = 0;
  const std::u16string_view name = TakeRun(item, at, IsNameChar);
  if (at == item.size()) {
    SelectorItem plain;
    plain.name = name;
    return plain;
  }

  // Not a name: only a range remains, which begins again at the start.
  SelectorItem range;
  at = 0;
  if (!TakePrefixedNumber(item, at, range.startPrefix, range.startNumber)) return std::nullopt;
  TakeRun(item, at, IsBlank);
  if (at == item.size() || item[at] != u'-') return std::nullopt;
  ++at;
  TakeRun(item, at, IsBlank);
  if (!TakePrefixedNumber(item, at, range.endPrefix, range.endNumber) || at != item.size()) return std::nullopt;
  return range;
}

}  // namespace kd::capi
