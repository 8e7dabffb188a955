// Fuzz target for the texts of Initialize: the option string's pair scanner
// against a brute-force reading of the same pattern, the split at the
// DriverSetup part, the integer reading against the C library, and the
// resource descriptor form against a reading by splitting at "::" once each
// bracketed address has been put aside.
//
// The input's bytes, two at a time (little end first), are the UTF-16 text,
// so every code unit can occur; an odd last byte is dropped.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/ascii_text.h"
#include "core/option_pair_scanner.h"
#include "core/resource_descriptor.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsDelimiter(char16_t c) { return c == u',' || c == u'='; }

// The pattern's leftmost-longest match tried at every start, one start at a
// time, without the scanner's skip-ahead. Where the next delimiter lies is
// worked out once from the right, so each try costs O(1) and the whole
// reading stays linear.
std::vector<kd::OptionPair> BruteForcePairs(std::u16string_view text) {
  std::vector<std::size_t> nextDelimiter(text.size() + 1, text.size());
  for (std::size_t i = text.size(); i-- > 0;)
    nextDelimiter[i] = IsDelimiter(text[i]) ? i : nextDelimiter[i + 1];
  std::vector<kd::OptionPair> pairs;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nameEnd = nextDelimiter[start];
    const std::size_t valueEnd = nameEnd < text.size() ? nextDelimiter[nameEnd + 1] : text.size();
    const bool match = nameEnd > start && nameEnd < text.size() && text[nameEnd] == u'=' &&
                       valueEnd > nameEnd + 1;
    if (!match) {
      ++start;
      continue;
    }
    pairs.push_back({kd::TrimSpace(text.substr(start, nameEnd - start)),
                     kd::TrimSpace(text.substr(nameEnd + 1, valueEnd - nameEnd - 1))});
    start = valueEnd;
  }
  return pairs;
}

bool IsWithin(std::u16string_view part, std::u16string_view text) {
  return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

void CheckPairs(std::u16string_view text) {
  const std::vector<kd::OptionPair> pairs = kd::ScanOptionPairs(text);
  Check(pairs == BruteForcePairs(text));
  const char16_t* previousEnd = text.data();
  for (const kd::OptionPair& pair : pairs) {
    Check(IsWithin(pair.name, text) && IsWithin(pair.value, text));
    Check(pair.name.data() >= previousEnd && pair.value.data() > pair.name.data());
    previousEnd = pair.value.data() + pair.value.size();
    for (const std::u16string_view side : {pair.name, pair.value}) {
      Check(side.find_first_of(u",=") == std::u16string_view::npos);
      Check(kd::TrimSpace(side) == side);
    }
  }
  std::unordered_set<std::u16string_view> names;
  for (const kd::OptionPair& pair : kd::ParseOptionPairs(text)) Check(names.insert(pair.name).second);
}

void CheckSplit(std::u16string_view text) {
  const kd::OptionStringParts parts = kd::SplitOptionString(text);
  Check(parts.inherent.data() == text.data());
  if (!parts.driverSetup) {
    Check(parts.inherent == text);
    return;
  }
  const std::u16string_view setup = *parts.driverSetup;
  Check(setup.data() + setup.size() == text.data() + text.size());
  const std::u16string_view word = text.substr(parts.inherent.size());
  Check(word.size() >= 12 && kd::EqualsIgnoringAsciiCase(word.substr(0, 11), u"DriverSetup"));
  // Between the word and the part: "=", or a blank, white space and "="
  // (or the end of the text).
  const std::size_t gap = static_cast<std::size_t>(setup.data() - word.data()) - 11;
  const std::u16string_view between = word.substr(11, gap);
  if (between != u"=") {
    Check(between.front() == u' ');
    const std::u16string_view rest = kd::TrimSpace(between);
    Check(rest == u"=" || (rest.empty() && setup.empty()));
  }
}

void CheckInteger(std::u16string_view text) {
  const std::optional<LONG> value = kd::ReadOptionInteger(text);
  for (const char16_t c : text) {
    if (c >= 0x80 || c == 0) return;  // the oracle's white space differs beyond ASCII
  }
  const std::wstring wide(text.begin(), text.end());
  errno = 0;
  const long long expected = std::wcstoll(wide.c_str(), nullptr, 10);
  if (errno == ERANGE || expected < INT32_MIN || expected > INT32_MAX) {
    Check(!value);
  } else {
    Check(value && *value == expected);
  }
}

bool IsPartCharacter(char16_t c) { return c > u' ' && c <= u'~' && c != u':'; }

// The descriptor cut at every "::": letters and a board number, then parts,
// the last "INSTR".
bool DescriptorBySplitting(std::u16string_view text) {
  std::vector<std::u16string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(u"::", start);
    pieces.push_back(text.substr(start, end == std::u16string_view::npos ? end : end - start));
    if (end == std::u16string_view::npos) break;
    start = end + 2;
  }
  if (pieces.size() < 2 || !kd::EqualsIgnoringAsciiCase(pieces.back(), u"INSTR")) return false;
  const std::u16string_view interface = pieces.front();
  const std::size_t letters = interface.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  if (letters == 0 || interface.empty()) return false;
  if (letters != std::u16string_view::npos &&
      interface.find_first_not_of(u"0123456789", letters) != std::u16string_view::npos) {
    return false;
  }
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty()) return false;
    for (const char16_t c : pieces[i]) {
      if (!IsPartCharacter(c)) return false;
    }
  }
  return true;
}

// The text with each bracketed address that begins a part ("::[fe80::1]")
// put as one part character; nothing when such a bracket holds nothing,
// holds a blank, a bracket or a character beyond ASCII, or never closes.
std::optional<std::u16string> WithAddressesAsCharacters(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'[' && i >= 2 && text.substr(i - 2, 2) == u"::") {
      const std::size_t close = text.find(u']', i + 1);
      if (close == std::u16string_view::npos || close == i + 1) return std::nullopt;
      for (std::size_t j = i + 1; j < close; ++j) {
        if (!IsPartCharacter(text[j]) && text[j] != u':') return std::nullopt;
        if (text[j] == u'[') return std::nullopt;
      }
      out += u'x';
      i = close;
      continue;
    }
    out += text[i];
  }
  return out;
}

void CheckResourceDescriptor(std::u16string_view text) {
  const std::optional<std::u16string> plain = WithAddressesAsCharacters(text);
  Check(kd::IsWellFormedResourceDescriptor(text) == (plain && DescriptorBySplitting(*plain)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  CheckPairs(text);
  CheckSplit(text);
  CheckInteger(text);
  CheckResourceDescriptor(text);
  return 0;
}
