// The identity reply that the card session gives for "*IDN?": manufacturer,
// model, serial number and firmware revision, comma-separated. The model
// names are those of the driver's model table.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace kd {

// From a card type (bits 16-23 family code, bits 8-15 series):
// "Rx6.13xx Series" for family 5, series 0x13. A family without a name
// gives no prefix ("20xx Series").
std::string CardModelName(LONG cardType);
// From a network box type (bits 24-31 and 16-23): "Hv3.10x" for 3 and 0x10.
std::string BoxModelName(LONG boxType);

// "Volkarn,<model>,<serial, 5 digits>,0".
std::string CardIdentityReply(LONG cardType, LONG serialNumber);
// "Volkarn,<model>,<serial, 5 digits>,<version>".
std::string BoxIdentityReply(LONG boxType, LONG serialNumber, LONG version);

}  // namespace kd
