#include "capi/selector.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "IviCShared.h"
#include "capi/selector_item.h"
#include "core/ascii_text.h"
#include "platform/text.h"

namespace kd::capi {
namespace {

constexpr std::size_t kMaxRangeNames = KELDARION_MAX_RANGE_NAMES;
constexpr std::size_t kMaxPaths = KELDARION_MAX_SELECTOR_PATHS;
constexpr std::size_t kMaxNames = KELDARION_MAX_SELECTOR_NAMES;

ViStatus RecordSelectorError(ViSession vi, ViStatus status, const char* text) {
  const ViStatus recorded = IviSession_SetError(vi, status, text);
  return recorded != VI_SUCCESS ? recorded : status;
}

// Hands each piece of `text` between runs of `separator` to `visit` with its
// index among the pieces; empty pieces vanish. Stops at the first nonzero
// status.
template <class Visit>
ViStatus ForEachPiece(std::u16string_view text, char16_t separator, Visit&& visit) {
  std::size_t index = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(separator, at);
    if (end == std::u16string_view::npos) end = text.size();
    if (end > at) {
      if (const ViStatus status = visit(text.substr(at, end - at), index++)) return status;
    }
    at = end + 1;
  }
  return VI_SUCCESS;
}

// The value of a run of decimal digits, leading zeros vanishing; absent
// beyond the 32-bit range.
std::optional<std::int32_t> ReadNumber(std::u16string_view digits) {
  while (digits.size() > 1 && digits.front() == u'0') digits.remove_prefix(1);
  if (digits.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char16_t digit : digits) value = value * 10 + (digit - u'0');
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The end prefix need only match the start of the start prefix, ignoring
// letter case: "CH1-C4" is CH1 to CH4.
bool EndPrefixMatches(std::u16string_view start, std::u16string_view end) {
  return end.size() <= start.size() && EqualsIgnoringAsciiCase(start.substr(0, end.size()), end);
}

std::u16string DecimalText(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

ViStatus ReportBadSelector(ViSession vi) {
  return RecordSelectorError(vi, IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed.");
}

ViStatus ReportBadRange(ViSession vi) {
  return RecordSelectorError(vi, IVI_ERROR_INVALID_RANGE_IN_SELECTOR,
                             "Invalid range specified in repeated capability selector.");
}

ViStatus ReportBadLevels(ViSession vi) {
  return RecordSelectorError(vi, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR,
                             "Invalid or inconsistent number of levels specified in repeated capability selector.");
}

CIviCSelector::CIviCSelector(ViConstString selector) : text_(AnsiToWide(selector ? selector : "")) {}

ViStatus CIviCSelector::Parse(ViSession vi, bool rangesAllowed) {
  if (!parsed_) {
    const ViStatus status = ParseText(vi, rangesAllowed);
    pending_.clear();
    if (status != VI_SUCCESS) paths_.clear();
    parsed_ = status;
  }
  return *parsed_;
}

ViStatus CIviCSelector::GetName(ViSession vi, bool rangesAllowed, std::size_t pathIndex, std::size_t level,
                                std::u16string* out) {
  if (const ViStatus status = Parse(vi, rangesAllowed)) return status;
  if (pathIndex >= paths_.size()) return ReportBadSelector(vi);
  if (level >= paths_[pathIndex].size()) return ReportBadLevels(vi);
  *out = paths_[pathIndex][level];
  return VI_SUCCESS;
}

ViStatus CIviCSelector::ParseText(ViSession vi, bool rangesAllowed) {
  if (text_.empty()) {
    paths_.push_back(Path{std::u16string()});
    return VI_SUCCESS;
  }
  bool anyLevel = false;
  const ViStatus status = ForEachPiece(text_, u':', [&](std::u16string_view token, std::size_t) -> ViStatus {
    anyLevel = true;
    pending_.emplace_back();
    token = TrimSpace(token);
    const bool bracketed = !token.empty() && token.front() == u'[';
    if (bracketed) {
      if (token.size() < 2 || token.back() != u']') return ReportBadSelector(vi);
      token = token.substr(1, token.size() - 2);
    }
    return ForEachPiece(token, u',', [&](std::u16string_view item, std::size_t k) {
      return ParseItem(vi, item, bracketed, k, rangesAllowed);
    });
  });
  if (status != VI_SUCCESS) return status;
  // Separators and nothing else name no level at all.
  if (!anyLevel) return ReportBadSelector(vi);
  if (const ViStatus flushed = FlushLevels(vi)) return flushed;
  return CheckRepeatedPaths(vi);
}

ViStatus CIviCSelector::ParseItem(ViSession vi, std::u16string_view item, bool bracketed, std::size_t k,
                                  bool rangesAllowed) {
  if (k > 0 && !bracketed) {
    // An unbracketed ',' ends a whole path; the levels that follow belong to
    // the next one.
    if (const ViStatus status = FlushLevels(vi)) return status;
    pending_.clear();
    pending_.emplace_back();
  }
  const std::optional<SelectorItem> scanned = ScanSelectorItem(item);
  if (!scanned) return ReportBadSelector(vi);
  if (!scanned->IsRange()) return AppendName(vi, std::u16string(scanned->name));
  if (!rangesAllowed) return ReportBadSelector(vi);
  if (!EndPrefixMatches(scanned->startPrefix, scanned->endPrefix)) return ReportBadRange(vi);
  return AppendRange(vi, scanned->startPrefix, scanned->startNumber, scanned->endNumber);
}

ViStatus CIviCSelector::AppendRange(ViSession vi, std::u16string_view prefix, std::u16string_view startNumber,
                                    std::u16string_view endNumber) {
  const std::optional<std::int32_t> first = ReadNumber(startNumber);
  const std::optional<std::int32_t> last = ReadNumber(endNumber);
  if (!first || !last || *last < *first) return ReportBadRange(vi);
  if (static_cast<std::int64_t>(*last) - *first >= static_cast<std::int64_t>(kMaxRangeNames)) {
    return ReportBadRange(vi);
  }
  for (std::int32_t number = *first;; ++number) {
    if (const ViStatus status = AppendName(vi, std::u16string(prefix) + DecimalText(number))) return status;
    if (number == *last) return VI_SUCCESS;
  }
}

ViStatus CIviCSelector::AppendName(ViSession vi, std::u16string name) {
  if (++namesMade_ > kMaxNames) return ReportBadSelector(vi);
  pending_.back().push_back(std::move(name));
  return VI_SUCCESS;
}

ViStatus CIviCSelector::FlushLevels(ViSession vi) {
  if (!paths_.empty() && paths_.front().size() != pending_.size()) return ReportBadLevels(vi);
  return ExpandLevels(vi);
}

ViStatus CIviCSelector::ExpandLevels(ViSession vi) {
  for (const std::vector<std::u16string>& level : pending_) {
    if (level.empty()) return VI_SUCCESS;  // the product is empty
  }
  // Each factor is bounded by the names made, so the running product stays
  // small until it passes the limit.
  std::size_t product = 1;
  for (const std::vector<std::u16string>& level : pending_) {
    product *= level.size();
    if (paths_.size() + product > kMaxPaths) return ReportBadSelector(vi);
  }
  if ((paths_.size() + product) * pending_.size() > kMaxNames) return ReportBadSelector(vi);

  // An odometer over the levels, the last level turning fastest.
  std::vector<std::size_t> at(pending_.size(), 0);
  for (std::size_t n = 0; n < product; ++n) {
    Path path;
    path.reserve(pending_.size());
    for (std::size_t level = 0; level < pending_.size(); ++level) path.push_back(pending_[level][at[level]]);
    paths_.push_back(std::move(path));
    for (std::size_t level = pending_.size(); level-- > 0;) {
      if (++at[level] < pending_[level].size()) break;
      at[level] = 0;
    }
  }
  return VI_SUCCESS;
}

ViStatus CIviCSelector::CheckRepeatedPaths(ViSession vi) const {
  std::unordered_set<std::u16string> seen;
  seen.reserve(paths_.size());
  for (const Path& path : paths_) {
    std::u16string text;
    for (const std::u16string& name : path) {
      text += name;
      text += u':';
    }
    if (!seen.insert(std::move(text)).second) return ReportBadSelector(vi);
  }
  return VI_SUCCESS;
}

}  // namespace kd::capi
