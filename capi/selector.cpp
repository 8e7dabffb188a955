/*
 * Parses an IVI-C repeated-capability selector into paths of equal length, each a row of interned
 * name ids, and records malformed input as a session error. A ':' separates levels; a bracketed
 * ',' list multiplies with the other levels, an unbracketed ',' starts another path, and a range
 * such as "CH1-4" makes one name per number. Equal texts share ids, so repeated paths are found by
 * comparing id rows. Parse runs once and keeps its status, and GetName then reads single names.
 */
#include "capi/selector.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_set>

#include "IviCShared.h"
#include "capi/selector_item.h"
#include "core/ascii_text.h"
#include "platform/text.h"

namespace kd::capi {
namespace {

// These cap the numbers one range may make, the paths of the whole selector, and both the names
// made and the slots stored, so a short text cannot grow unbounded tables.
constexpr std::size_t kMaxRangeNames = KELDARION_MAX_RANGE_NAMES;
constexpr std::size_t kMaxPaths = KELDARION_MAX_SELECTOR_PATHS;
constexpr std::size_t kMaxNames = KELDARION_MAX_SELECTOR_NAMES;

// If recording the error on the session fails, that failure's status is returned instead of the
// selector's.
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
    // Empty pieces are skipped without taking an index: in "a::b", a gets index 0 and b gets index
    // 1.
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
  // Once the leading zeros are gone, more than ten digits must exceed INT32_MAX; ten or fewer fit
  // int64 exactly, so "2147483648" is read and then refused below.
  if (digits.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char16_t digit : digits) value = value * 10 + (digit - u'0');
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The end prefix need only match the start of the start prefix, ignoring
// letter case: "CH1-C4" is CH1 to CH4.
bool EndPrefixMatches(std::u16string_view start, std::u16string_view end) {
  // An empty end prefix always matches, so "CH1-4" is CH1 to CH4, while "CH1-X4" is refused.
  return end.size() <= start.size() && EqualsIgnoringAsciiCase(start.substr(0, end.size()), end);
}

template <class Container>
void FreeStorage(Container& container) {
  Container().swap(container);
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

std::size_t CIviCSelector::NameHash::operator()(const Name& name) const {
  std::size_t hash = std::hash<std::u16string_view>()(name.digits);
  hash = hash * 31 + name.stem;
  return hash * 31 + static_cast<std::uint32_t>(name.number);
}

// A stored number is written back in decimal, so "CH01-03" yields CH1, CH2 and CH3; names kept as
// digit text return those digits as given.
std::u16string CIviCSelector::NameText(NameId id) const {
  const Name& name = names_[id];
  std::u16string text(stems_[name.stem]);
  if (name.number >= 0) {
    text += DecimalText(name.number);
  } else {
    text += name.digits;
  }
  return text;
}

// Counts capacity, not size, of the three tables kept after Parse; the interning maps and pending_
// are freed by then and are not counted.
std::size_t CIviCSelector::ExpandedBytes() const {
  return stems_.capacity() * sizeof(std::u16string_view) + names_.capacity() * sizeof(Name) +
         slots_.capacity() * sizeof(NameId);
}

ViStatus CIviCSelector::Parse(ViSession vi, bool rangesAllowed) {
  // Only the first call parses; later calls return the stored status whatever rangesAllowed they
  // pass.
  if (!parsed_) {
    const ViStatus status = ParseText(vi, rangesAllowed);
    // Given back, not only emptied: `= {}` would keep the storage.
    FreeStorage(stemIds_);
    FreeStorage(nameIds_);
    FreeStorage(pending_);
    if (status != VI_SUCCESS) {
      FreeStorage(stems_);
      FreeStorage(names_);
      FreeStorage(slots_);
      levels_ = 0;
    }
    parsed_ = status;
  }
  return *parsed_;
}

ViStatus CIviCSelector::GetName(ViSession vi, bool rangesAllowed, std::size_t pathIndex, std::size_t level,
                                std::u16string* out) {
  if (const ViStatus status = Parse(vi, rangesAllowed)) return status;
  // A pathIndex past the last path is a badly formed selector, and a level past levels_ is an
  // inconsistent level count.
  if (pathIndex >= PathCount()) return ReportBadSelector(vi);
  if (level >= levels_) return ReportBadLevels(vi);
  *out = NameText(NameIdAt(pathIndex, level));
  return VI_SUCCESS;
}

ViStatus CIviCSelector::ParseText(ViSession vi, bool rangesAllowed) {
  // The empty text names one path of one level: a single name with an empty stem, no number and no
  // digits.
  if (text_.empty()) {
    pending_.emplace_back();
    if (const ViStatus status = AppendName(vi, Name{StemId({}), -1, {}})) return status;
    return FlushLevels(vi);
  }
  bool anyLevel = false;
  // Each ':' token opens a new level in pending_; its items are appended to that level, or start a
  // new path when an unbracketed ',' separates them.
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
  // For example, in "a:b,c:d", a and b fill pending_, the ',' flushes path a:b, c restarts
  // pending_, and d completes c:d at the end.
  if (k > 0 && !bracketed) {
    // An unbracketed ',' ends a whole path; the levels that follow belong to
    // the next one.
    if (const ViStatus status = FlushLevels(vi)) return status;
    pending_.clear();
    pending_.emplace_back();
  }
  const std::optional<SelectorItem> scanned = ScanSelectorItem(item);
  if (!scanned) return ReportBadSelector(vi);
  if (!scanned->IsRange()) {
    const std::u16string_view name = scanned->name;
    const std::size_t digitsAt = name.find_last_not_of(u"0123456789") + 1;  // 0 when all are digits
    const std::u16string_view digits = name.substr(digitsAt);
    // Digits as a range writes them: no leading zero, within 32 bits.
    const std::optional<std::int32_t> number = ReadNumber(digits);
    // For example, "CH7" is stem CH with number 7, the same name a range CH5-9 makes; "CH07" keeps
    // digits "07" and number -1, so it is a different name.
    const bool asNumber = !digits.empty() && number && (digits.size() == 1 || digits.front() != u'0');
    return AppendName(vi, Name{StemId(name.substr(0, digitsAt)), asNumber ? *number : -1,
                               asNumber ? std::u16string_view() : digits});
  }
  // A range where ranges are not allowed is a badly formed selector, not an invalid range.
  if (!rangesAllowed) return ReportBadSelector(vi);
  if (!EndPrefixMatches(scanned->startPrefix, scanned->endPrefix)) return ReportBadRange(vi);
  return AppendRange(vi, scanned->startPrefix, scanned->startNumber, scanned->endNumber);
}

ViStatus CIviCSelector::AppendRange(ViSession vi, std::u16string_view prefix, std::u16string_view startNumber,
                                    std::u16string_view endNumber) {
  const std::optional<std::int32_t> first = ReadNumber(startNumber);
  const std::optional<std::int32_t> last = ReadNumber(endNumber);
  if (!first || !last || *last < *first) return ReportBadRange(vi);
  // Counted in 64 bits, so a span such as 0 to INT32_MAX cannot overflow; the count made is last -
  // first + 1.
  if (static_cast<std::int64_t>(*last) - *first >= static_cast<std::int64_t>(kMaxRangeNames)) {
    return ReportBadRange(vi);
  }
  const std::uint32_t stem = StemId(prefix);
  // The loop stops on reaching last before incrementing, so a range ending at INT32_MAX does not
  // overflow.
  for (std::int32_t number = *first;; ++number) {
    if (const ViStatus status = AppendName(vi, Name{stem, number, {}})) return status;
    if (number == *last) return VI_SUCCESS;
  }
}

std::uint32_t CIviCSelector::StemId(std::u16string_view stem) {
  const auto [at, added] = stemIds_.try_emplace(stem, static_cast<std::uint32_t>(stems_.size()));
  if (added) stems_.push_back(stem);
  return at->second;
}

ViStatus CIviCSelector::AppendName(ViSession vi, const Name& name) {
  // namesMade_ counts every name appended, duplicates included.
  if (++namesMade_ > kMaxNames) return ReportBadSelector(vi);
  const auto [at, added] = nameIds_.try_emplace(name, static_cast<NameId>(names_.size()));
  if (added) names_.push_back(name);
  pending_.back().push_back(at->second);
  return VI_SUCCESS;
}

ViStatus CIviCSelector::FlushLevels(ViSession vi) {
  // levels_ is 0 only until the first path is stored; after that each group must have the same
  // count, so "a:b,c" fails with the levels error.
  if (levels_ != 0 && levels_ != pending_.size()) return ReportBadLevels(vi);
  return ExpandLevels(vi);
}

ViStatus CIviCSelector::ExpandLevels(ViSession vi) {
  for (const std::vector<NameId>& level : pending_) {
    if (level.empty()) return VI_SUCCESS;  // the product is empty
  }
  // Each factor is bounded by the names made, so the running product stays
  // small until it passes the limit.
  const std::size_t paths = PathCount();
  std::size_t product = 1;
  for (const std::vector<NameId>& level : pending_) {
    product *= level.size();
    if (paths + product > kMaxPaths) return ReportBadSelector(vi);
  }
  // Every path stores one slot per level, so the total slots after this group must stay within
  // kMaxNames.
  if ((paths + product) * pending_.size() > kMaxNames) return ReportBadSelector(vi);

  // An odometer over the levels, the last level turning fastest.
  levels_ = pending_.size();
  // For example, "[a,b]:[x,y]" stores a:x, a:y, b:x and b:y, each path taking levels_ consecutive
  // slots.
  std::vector<std::size_t> at(levels_, 0);
  for (std::size_t n = 0; n < product; ++n) {
    for (std::size_t level = 0; level < levels_; ++level) slots_.push_back(pending_[level][at[level]]);
    for (std::size_t level = levels_; level-- > 0;) {
      if (++at[level] < pending_[level].size()) break;
      at[level] = 0;
    }
  }
  return VI_SUCCESS;
}

ViStatus CIviCSelector::CheckRepeatedPaths(ViSession vi) const {
  // Paths by index, compared by their name ids: equal texts have equal ids.
  const auto ids = [this](std::size_t path) {
    return std::span<const NameId>(slots_.data() + path * levels_, levels_);
  };
  const auto hash = [&](std::size_t path) {
    std::size_t value = 0;
    for (const NameId id : ids(path)) value = value * 31 + id;
    return value;
  };
  const auto equal = [&](std::size_t a, std::size_t b) { return std::ranges::equal(ids(a), ids(b)); };
  // Inserting an index whose id row is already present means the same path was named twice, as in
  // "CH1-2,CH2", which makes the selector badly formed.
  std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(PathCount(), hash, equal);
  for (std::size_t path = 0; path < PathCount(); ++path) {
    if (!seen.insert(path).second) return ReportBadSelector(vi);
  }
  return VI_SUCCESS;
}

}  // namespace kd::capi
