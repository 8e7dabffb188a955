// Fuzz target for channel selectors: the item scanner against an
// ECMAScript translation of the item pattern, and the parse's promises about
// the paths it makes or the error it records, and about what it keeps.
//
// The input is the selector's 8-bit text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "IviCShared.h"
#include "capi/selector.h"
#include "capi/selector_item.h"
#include "platform/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

using Parts = std::optional<std::vector<std::string>>;

Parts Scanned(const std::string& text) {
  const std::u16string wide = kd::AnsiToWide(text);
  const std::optional<kd::capi::SelectorItem> item = kd::capi::ScanSelectorItem(wide);
  if (!item) return std::nullopt;
  std::vector<std::string> parts;
  for (const std::u16string_view part :
       {item->name, item->startPrefix, item->startNumber, item->endPrefix, item->endNumber}) {
    parts.push_back(kd::WideToAnsi(part));
  }
  return parts;
}

// Whatever is not ASCII fails both alike: no item character is.
Parts Matched(const std::string& text) {
  static const std::regex kItem(
      "^(?:[ \\t]*([a-zA-Z_!]+?)([0-9]+)[ \\t]*-[ \\t]*([a-zA-Z_!]+?)([0-9]+)[ \\t]*"
      "|[ \\t]*([a-zA-Z_!0-9]+)[ \\t]*)$");
  std::smatch match;
  if (!std::regex_match(text, match, kItem)) return std::nullopt;
  return std::vector<std::string>{match[5].str(), match[1].str(), match[2].str(), match[3].str(), match[4].str()};
}

bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'!';
}

// A parse's paths without writing each one out: the distinct names, in the
// order the paths first use them, and each path as indexes into them.
struct Paths {
  std::vector<std::u16string> names;
  std::vector<std::vector<std::size_t>> paths;

  friend bool operator==(const Paths&, const Paths&) = default;
};

// Parses the selector and checks what a success or a failure promises.
ViStatus CheckParse(const std::string& text, bool rangesAllowed, Paths* out) {
  IviSession_ClearError(VI_NULL);
  kd::capi::CIviCSelector selector(text.c_str());
  const ViStatus status = selector.Parse(VI_NULL, rangesAllowed);
  // Whatever the text, the expansion stays within its bound.
  Check(selector.ExpandedBytes() <= kd::capi::CIviCSelector::kMaxExpandedBytes);
  *out = Paths();
  std::unordered_map<kd::capi::CIviCSelector::NameId, std::size_t> indexOf;
  for (std::size_t path = 0; path < selector.PathCount(); ++path) {
    std::vector<std::size_t>& names = out->paths.emplace_back();
    for (std::size_t level = 0; level < selector.LevelCount(); ++level) {
      const auto [at, added] = indexOf.try_emplace(selector.NameIdAt(path, level), out->names.size());
      if (added) out->names.push_back(selector.NameText(at->first));
      names.push_back(at->second);
    }
  }
  if (status != VI_SUCCESS) {
    Check(status == IVI_ERROR_BADLY_FORMED_SELECTOR || status == IVI_ERROR_INVALID_RANGE_IN_SELECTOR ||
          status == IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR);
    // A refused range is reported before its bounds are looked at.
    Check(rangesAllowed || status != IVI_ERROR_INVALID_RANGE_IN_SELECTOR);
    Check(out->paths.empty());
    ViStatus recorded = 0;
    Check(IviSession_GetError(VI_NULL, 0, &recorded, nullptr) > 0 && recorded == status);
    return status;
  }
  Check(out->paths.size() <= KELDARION_MAX_SELECTOR_PATHS);
  Check(out->paths.size() * selector.LevelCount() <= KELDARION_MAX_SELECTOR_NAMES);
  // Names of different ids differ in text, so paths of different ids differ
  // too: no path is repeated.
  std::unordered_set<std::u16string> texts;
  for (const std::u16string& name : out->names) {
    Check(!name.empty() || text.empty());
    for (const char16_t c : name) Check(IsNameChar(c));
    Check(texts.insert(name).second);
  }
  std::set<std::vector<std::size_t>> seen;
  for (const std::vector<std::size_t>& path : out->paths) {
    Check(!path.empty() && path.size() == out->paths.front().size());
    Check(seen.insert(path).second);
  }
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  // The selector is a C string: it ends at the first NUL.
  text.resize(std::string_view(text.c_str()).size());

  // std::regex recurses on long input, so only short items meet it.
  if (text.size() <= 64) Check(Scanned(text) == Matched(text));

  Paths refused;
  Paths allowed;
  const ViStatus withoutRanges = CheckParse(text, false, &refused);
  const ViStatus withRanges = CheckParse(text, true, &allowed);
  if (withoutRanges == VI_SUCCESS) {
    // Without ranges every name is written out in the selector, and allowing
    // ranges changes nothing.
    Check(withRanges == VI_SUCCESS && allowed == refused);
    const std::u16string wide = kd::AnsiToWide(text);
    for (const std::u16string& name : refused.names) Check(wide.find(name) != std::u16string::npos);
  }
  return 0;
}
