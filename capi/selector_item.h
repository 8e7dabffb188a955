// One item of a channel selector: a name, or a range such as
// "Channel1-Channel4", with any blanks or tabs around it.
//
// The item language, as a pattern: a range is a prefix of letters, '_' and
// '!', a number of decimal digits, any blanks or tabs, '-', any blanks or
// tabs, a second such prefix and number; a name is one or more letters,
// digits, '_' and '!'. Nothing else is an item.
#pragma once

#include <optional>
#include <string_view>

namespace kd::capi {

// Views into the scanned item. A name item has `name` set and the four range
// parts empty; a range item the reverse.
struct SelectorItem {
  std::u16string_view name;
  std::u16string_view startPrefix;
  std::u16string_view startNumber;
  std::u16string_view endPrefix;
  std::u16string_view endNumber;

  bool IsRange() const { return !startNumber.empty(); }
};

// Matches the whole item, in time linear in its length; absent when the
// item is neither a name nor a range.
std::optional<SelectorItem> ScanSelectorItem(std::u16string_view item);

}  // namespace kd::capi
