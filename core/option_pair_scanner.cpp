#include "core/option_pair_scanner.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "core/ascii_text.h"

namespace kd {

namespace {

constexpr bool IsPairDelimiter(char16_t c) { return c == u',' || c == u'='; }

// The end of the run of non-delimiters that starts at `from`.
std::size_t RunEnd(std::u16string_view text, std::size_t from) {
  while (from < text.size() && !IsPairDelimiter(text[from])) ++from;
  return from;
}

// The first position of `word` in `text`, letter case of A to Z ignored.
std::size_t FindIgnoringAsciiCase(std::u16string_view text, std::u16string_view word) {
  if (word.size() > text.size()) return std::u16string_view::npos;
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (EqualsIgnoringAsciiCase(text.substr(at, word.size()), word)) return at;
  }
  return std::u16string_view::npos;
}

}  // namespace

std::vector<OptionPair> ScanOptionPairs(std::u16string_view text) {
  std::vector<OptionPair> pairs;
  std::size_t at = 0;
  while (at < text.size()) {
    if (IsPairDelimiter(text[at])) {
      ++at;
      continue;
    }
    // No pair can start inside this run once its first character fails:
    // every later start meets the same end of the run. So each character is
    // looked at a bounded number of times.
    const std::size_t nameEnd = RunEnd(text, at);
    const std::size_t valueBegin = nameEnd + 1;
    if (nameEnd == text.size() || text[nameEnd] != u'=' || valueBegin == text.size() ||
        IsPairDelimiter(text[valueBegin])) {
      at = nameEnd;
      continue;
    }
    const std::size_t valueEnd = RunEnd(text, valueBegin);
    pairs.push_back({TrimSpace(text.substr(at, nameEnd - at)),
                     TrimSpace(text.substr(valueBegin, valueEnd - valueBegin))});
    at = valueEnd;
  }
  return pairs;
}

std::vector<OptionPair> ParseOptionPairs(std::u16string_view text) {
  std::vector<OptionPair> pairs = ScanOptionPairs(text);
  std::vector<OptionPair> unique;
  unique.reserve(pairs.size());
  // Name -> index in `unique`; a caller's text may hold any number of pairs.
  std::unordered_map<std::u16string_view, std::size_t> indexOfName;
  for (const OptionPair& pair : pairs) {
    const auto [it, added] = indexOfName.try_emplace(pair.name, unique.size());
    if (added) {
      unique.push_back(pair);
    } else {
      unique[it->second].value = pair.value;
    }
  }
  return unique;
}

OptionStringParts SplitOptionString(std::u16string_view text) {
  static constexpr std::u16string_view kWithEquals = u"DRIVERSETUP=";
  static constexpr std::u16string_view kWithBlank = u"DRIVERSETUP ";

  if (const std::size_t at = FindIgnoringAsciiCase(text, kWithEquals); at != std::u16string_view::npos) {
    return {text.substr(0, at), text.substr(at + kWithEquals.size())};
  }
  const std::size_t at = FindIgnoringAsciiCase(text, kWithBlank);
  if (at == std::u16string_view::npos) return {text, std::nullopt};
  std::size_t next = at + kWithBlank.size();
  while (next < text.size() && IsSpace(text[next])) ++next;
  if (next == text.size()) return {text.substr(0, at), text.substr(next)};
  if (text[next] == u'=') return {text.substr(0, at), text.substr(next + 1)};
  return {text, std::nullopt};
}

std::optional<LONG> ReadOptionInteger(std::u16string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  // The magnitude is bounded by 2^31 as it grows, so it never overflows and
  // leading zeros of any count are harmless.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    magnitude = magnitude * 10 + (text[at] - u'0');
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<LONG>(negative ? -magnitude : magnitude);
}

}  // namespace kd
