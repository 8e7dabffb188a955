// Channel selectors of the IVI-C functions: the parse of a selector such as
// "Channel1", "Channel1,Channel3", "[Channel1,Channel2]" or
// "Channel1-Channel4" into paths of names, one name per level.
//
// Levels are separated by ':'; a ',' outside brackets ends a path, inside
// brackets it lists alternatives of one level; the paths of one group are the
// product of its levels, the first level varying slowest. Errors are
// recorded in the session given (the thread's error for VI_NULL) with their
// texts.
//
// Each distinct name is kept once, as a view into the text (a range's names
// share its prefix), and a path is one name id per level: a long name costs
// its length once, however many paths it takes part in. With the limits of
// Keldarion.h (names of a range, paths and names of a selector) a short
// selector cannot make a huge one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Keldarion.h"

namespace kd::capi {

class CIviCSelector {
  // A name's text is its stem followed by its trailing digits: the decimal
  // text of `number` when that is how they read, else `digits` as written
  // (leading zeros, or beyond 32 bits). A name made by a range is its prefix
  // and a number, so it has the same record as the same name written out.
  struct Name {
    std::uint32_t stem;
    std::int32_t number;  // -1 when the digits are kept as written
    std::u16string_view digits;

    friend bool operator==(const Name&, const Name&) = default;
  };
  struct NameHash {
    std::size_t operator()(const Name& name) const;
  };

 public:
  // Names equal in text have the same id.
  using NameId = std::uint32_t;

  // What a parse keeps besides the text can never pass this: the limits
  // bound the names and the ids of the paths, whatever their lengths.
  static constexpr std::size_t kMaxExpandedBytes =
      2 * KELDARION_MAX_SELECTOR_NAMES * (sizeof(std::u16string_view) + sizeof(Name) + sizeof(NameId));

  // `selector` is 8-bit text in the calling thread's ANSI code page; NULL is
  // the empty selector.
  explicit CIviCSelector(ViConstString selector);
  // The names are views into the object's own text.
  CIviCSelector(const CIviCSelector&) = delete;
  CIviCSelector& operator=(const CIviCSelector&) = delete;

  // Parses the text once; later calls return the first call's status.
  // The empty selector is one path of one empty name. Ranges are refused
  // (IVI_ERROR_BADLY_FORMED_SELECTOR) unless allowed.
  ViStatus Parse(ViSession vi, bool rangesAllowed);

  // The name at `level` of path `pathIndex`, parsing first if needed. A path
  // beyond the paths gives IVI_ERROR_BADLY_FORMED_SELECTOR, a level beyond
  // the path IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR.
  ViStatus GetName(ViSession vi, bool rangesAllowed, std::size_t pathIndex, std::size_t level,
                   std::u16string* out);

  // The paths of a successful parse, in the order they were made; every
  // path has the same number of levels.
  std::size_t PathCount() const { return levels_ == 0 ? 0 : slots_.size() / levels_; }
  std::size_t LevelCount() const { return levels_; }
  NameId NameIdAt(std::size_t pathIndex, std::size_t level) const { return slots_[pathIndex * levels_ + level]; }
  std::u16string NameText(NameId id) const;

  // The bytes the parse keeps besides the text: a record per distinct name
  // and stem, an id per path and level.
  std::size_t ExpandedBytes() const;

 private:
  ViStatus ParseText(ViSession vi, bool rangesAllowed);
  ViStatus ParseItem(ViSession vi, std::u16string_view item, bool bracketed, std::size_t k, bool rangesAllowed);
  ViStatus AppendRange(ViSession vi, std::u16string_view prefix, std::u16string_view startNumber,
                       std::u16string_view endNumber);
  ViStatus AppendName(ViSession vi, const Name& name);
  std::uint32_t StemId(std::u16string_view stem);
  ViStatus FlushLevels(ViSession vi);
  ViStatus ExpandLevels(ViSession vi);
  ViStatus CheckRepeatedPaths(ViSession vi) const;

  std::u16string text_;
  std::optional<ViStatus> parsed_;
  // Distinct stems and names, in the order first met.
  std::vector<std::u16string_view> stems_;
  std::vector<Name> names_;
  // The paths, `levels_` name ids each, one after the other.
  std::vector<NameId> slots_;
  std::size_t levels_ = 0;

  // While parsing: the ids of the stems and names met, and the levels of the
  // path group being read, each with its alternatives in written order.
  std::unordered_map<std::u16string_view, std::uint32_t> stemIds_;
  std::unordered_map<Name, NameId, NameHash> nameIds_;
  std::vector<std::vector<NameId>> pending_;
  std::size_t namesMade_ = 0;
};

// The selector errors with their texts; each returns the session library's
// status instead when the error cannot be recorded.
ViStatus ReportBadSelector(ViSession vi);
ViStatus ReportBadRange(ViSession vi);
ViStatus ReportBadLevels(ViSession vi);

}  // namespace kd::capi
