/*
 * Gives each enabled channel its slot within an interleaved sample group.
 */
#include "digitizer/sample_order.h"

namespace kd {

std::optional<SampleOrder> SampleOrderFor(LONG mode, LONG k) {
  if (k < 1 || k > kMaxOrderedChannels) return std::nullopt;
  SampleOrder order{};
  const auto channels = static_cast<ULONG>(k);
  if (mode == 0 || mode == k) {
    for (ULONG p = 0; p < channels; ++p) order[p] = p;
    return order;
  }
  if (k != 2 && k != 4 && k != 8 && k != 16) return std::nullopt;
  // Even p fill the first half of the group and odd p fill the second, so k 4 gives 0, 2, 1, 3.
  for (ULONG p = 0; p < channels; ++p) order[p] = p / 2 + (p % 2) * channels / 2;
  return order;
}

}  // namespace kd
