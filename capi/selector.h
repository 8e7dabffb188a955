// Channel selectors of the IVI-C functions: the parse of a selector such as
// "Channel1", "Channel1,Channel3", "[Channel1,Channel2]" or
// "Channel1-Channel4" into paths of names, one name per level.
//
// Levels are separated by ':'; a ',' outside brackets ends a path, inside
// brackets it lists alternatives of one level; the paths of one group are the
// product of its levels, the first level varying slowest. The limits of
// Keldarion.h (names of a range, paths and names of a selector) keep a short
// selector from making a huge one. Errors are recorded in the session given
// (the thread's error for VI_NULL) with their texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keldarion.h"

namespace kd::capi {

class CIviCSelector {
 public:
  using Path = std::vector<std::u16string>;

  // `selector` is 8-bit text in the calling thread's ANSI code page; NULL is
  // the empty selector.
  explicit CIviCSelector(ViConstString selector);

  // Parses the text once; later calls return the first call's status.
  // The empty selector is one path of one empty name. Ranges are refused
  // (IVI_ERROR_BADLY_FORMED_SELECTOR) unless allowed.
  ViStatus Parse(ViSession vi, bool rangesAllowed);

  // The name at `level` of path `pathIndex`, parsing first if needed. A path
  // beyond the paths gives IVI_ERROR_BADLY_FORMED_SELECTOR, a level beyond
  // the path IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR.
  ViStatus GetName(ViSession vi, bool rangesAllowed, std::size_t pathIndex, std::size_t level,
                   std::u16string* out);

  // The paths of a successful parse, in the order they were made.
  const std::vector<Path>& Paths() const { return paths_; }

 private:
  ViStatus ParseText(ViSession vi, bool rangesAllowed);
  ViStatus ParseItem(ViSession vi, std::u16string_view item, bool bracketed, std::size_t k, bool rangesAllowed);
  ViStatus AppendRange(ViSession vi, std::u16string_view prefix, std::u16string_view startNumber,
                       std::u16string_view endNumber);
  ViStatus AppendName(ViSession vi, std::u16string name);
  ViStatus FlushLevels(ViSession vi);
  ViStatus ExpandLevels(ViSession vi);
  ViStatus CheckRepeatedPaths(ViSession vi) const;

  std::u16string text_;
  std::optional<ViStatus> parsed_;
  std::vector<Path> paths_;
  // The levels of the path group being read, each with its alternatives in
  // written order.
  std::vector<std::vector<std::u16string>> pending_;
  std::size_t namesMade_ = 0;
};

// The selector errors with their texts; each returns the session library's
// status instead when the error cannot be recorded.
ViStatus ReportBadSelector(ViSession vi);
ViStatus ReportBadRange(ViSession vi);
ViStatus ReportBadLevels(ViSession vi);

}  // namespace kd::capi
