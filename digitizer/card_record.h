// One opened card, as the card session found it.
#pragma once

#include "platform/wintypes.h"

namespace kd {

struct CardRecord {
  LONG handle = 0;
  LONG cardType = 0;      // card_param::kCardType
  LONG channelCount = 0;  // kChannelFactorA x kChannelFactorB
};

}  // namespace kd
