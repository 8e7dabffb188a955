// Where a card puts each enabled channel's sample within the group of samples
// that it writes for one sample time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "platform/wintypes.h"

namespace kd {

// The most enabled channels of one card that the fetch can take apart.
inline constexpr LONG kMaxOrderedChannels = 16;

// Entry p: the slot within each group of the p-th enabled channel, counting
// enabled channels in channel order from 0.
using SampleOrder = std::array<ULONG, kMaxOrderedChannels>;

// The order for `k` enabled channels (1 to kMaxOrderedChannels) under the
// card's sample order mode: in channel order for mode 0 or a mode equal to k;
// otherwise, for k of 2, 4, 8 or 16, the two halves of the enabled channels
// alternate. Nothing for any other k.
std::optional<SampleOrder> SampleOrderFor(LONG mode, LONG k);

}  // namespace kd
