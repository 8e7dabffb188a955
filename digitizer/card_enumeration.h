// Finding and opening the cards that a resource descriptor names: local cards
// "/dev/vlkd0", "/dev/vlkd1", ... or the instruments of a network box, then
// the Corvex module when a card carries it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digitizer/card_error.h"
#include "digitizer/card_record.h"
#include "digitizer/device_claims.h"
#include "platform/wintypes.h"

namespace kd {

// The channel enable masks of the driver hold 16 cards of 32 channels.
inline constexpr std::size_t kMaxCards = 16;
inline constexpr LONG kMaxChannelsPerCard = 32;
// 8-bit characters, without the terminator.
inline constexpr std::size_t kMaxResourceDescriptorLength = 255;

// Where the cards of a descriptor are: an empty host means the local cards.
struct CardLocation {
  std::string host;
};

// A descriptor that begins "TCPIP", in any letter case, names the network
// box whose host stands between the first two "::" (an IPv6 address in
// brackets with its own "::"); the host "localhost", in any letter case, is
// this machine. Anything else names the local cards. Nothing when the
// descriptor is too long, or a TCPIP one without a host or with a host too
// long for a device name; `why` then says what is wrong.
std::optional<CardLocation> LocateCards(std::string_view descriptor, std::string& why);

// Why an attempt opened nothing, where the driver can tell more than the
// last card error does.
enum class OpenFailure {
  kOther,
  // Nothing answered to the first device name.
  kNoCard,
  // What did not answer, the first instrument or the Corvex module, is held
  // open by another card session of this process.
  kInUse,
  // The driver refused the descriptor or what answered; the last card
  // error's text says why.
  kRefused,
};

struct OpenedCards {
  std::vector<CardRecord> cards;  // in the order found
  LONG corvexCardIndex = -1;      // the last card that carries the module, or -1
  LONG corvexHandle = 0;          // 0 when no card carries the module
  DeviceClaims claims;            // every device opened, held while they are
  OpenFailure failure = OpenFailure::kOther;  // after a failure only
};

// Opens every card of the descriptor, from instrument 0 up to the first name
// that nothing answers to, and the Corvex module when a card carries it.
// At most `maxCards` cards (no more than kMaxCards). Every handle opened is
// attached to `errors`, which takes the failures below.
//
// S_OK with at least one card. Otherwise every handle opened here is
// detached and closed again and `opened` is empty but for `failure`, so that
// a later attempt starts clean:
// - E_IVI_INSTRUMENT_STATUS when a card's parameters cannot be read (the
//   last card error is the library's);
// - E_IVI_RESOURCE_UNKNOWN when nothing answers, and, with the last card
//   error's text saying why, for a descriptor that LocateCards refuses, a
//   first device name too long (a later one ends the enumeration), more
//   cards than allowed, a channel count outside 1 to kMaxChannelsPerCard, or
//   a Corvex module that cannot be opened.
HRESULT OpenCards(std::string_view descriptor, std::size_t maxCards, CardErrorLog& errors, OpenedCards& opened);

}  // namespace kd
