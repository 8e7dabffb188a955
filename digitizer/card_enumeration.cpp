/*
 * Turns a resource descriptor into a location (the local cards or a network box host), then opens
 * instrument names 0, 1, 2, ... until one does not answer, reading each card's type, features and
 * channel count. Each handle goes into a HandleGuard as soon as it opens, and its device name into
 * a DeviceClaims, so that an early return closes and detaches every handle opened so far. Only an
 * attempt that gets through to the end calls Keep and hands the handles and claims to the caller.
 */
#include "digitizer/card_enumeration.h"

#include <algorithm>
#include <utility>

#include "core/ascii_text.h"
#include "digitizer/card_calls.h"
#include "digitizer/card_error.h"
#include "digitizer/card_parameters.h"
#include "digitizer/device_name.h"
#include "ivi/ivi_errors.h"
#include "vlkd_win32.h"

namespace kd {
namespace {

constexpr std::string_view kNetworkPrefix = "TCPIP";
constexpr std::string_view kSeparator = "::";
constexpr std::string_view kLoopbackHost = "localhost";

// Card-library handles opened by one attempt, their failures going to the
// attempt's error log; closed and detached again unless the attempt
// succeeds and keeps them.
class HandleGuard {
 public:
  explicit HandleGuard(CardErrorLog& errors) : errors_(errors) {}
  ~HandleGuard() {
    for (const LONG handle : handles_) {
      errors_.Detach(handle);
      vlkd_vClose(handle);
    }
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;

  // May throw std::bad_alloc; the handle is closed before it propagates.
  void Add(LONG handle) {
    // If the push_back throws, the handle is closed here because the guard never took it; it is
    // attached to the log only once the guard holds it.
    try {
      handles_.push_back(handle);
    } catch (...) {
      vlkd_vClose(handle);
      throw;
    }
    errors_.Attach(handle);
  }
  void Keep() { handles_.clear(); }

 private:
  CardErrorLog& errors_;
  std::vector<LONG> handles_;
};

// Runs after OpenCards has reset `opened`, so a refused attempt leaves only the failure kind and
// the reason text.
HRESULT Refuse(CardErrorLog& errors, OpenedCards& opened, std::string_view why) {
  errors.SetText(why);
  opened.failure = OpenFailure::kRefused;
  return E_IVI_RESOURCE_UNKNOWN;
}

// An interface that begins "TCPIP", in any letter case ("tcpip0"), is a
// network box's.
bool NamesNetworkBox(std::string_view descriptor) {
  return descriptor.size() >= kNetworkPrefix.size() &&
         EqualsIgnoringAsciiCase(descriptor.substr(0, kNetworkPrefix.size()), kNetworkPrefix);
}

std::optional<std::string> DeviceNameOf(const CardLocation& location, ULONG instrument) {
  return location.host.empty() ? LocalCardDeviceName(instrument)
                               : BoxInstrumentDeviceName(location.host, instrument);
}

// The identity and size of the card behind `handle`, read in this order.
HRESULT ReadCard(LONG handle, CardRecord& record, LONG& features, LONGLONG& channels) {
  LONG factorA = 0;
  LONG factorB = 0;
  const std::pair<LONG, LONG*> reads[] = {
      {card_param::kCardType, &record.cardType},
      {card_param::kFeatures, &features},
      {card_param::kChannelFactorA, &factorA},
      {card_param::kChannelFactorB, &factorB},
  };
  for (const auto& [param, value] : reads) {
    if (const HRESULT hr = ReadCardParam32(handle, param, *value); FAILED(hr)) return hr;
  }
  // Wide enough that no pair of 32-bit factors overflows.
  channels = LONGLONG{factorA} * factorB;
  record.handle = handle;
  return S_OK;
}

}  // namespace

std::optional<CardLocation> LocateCards(std::string_view descriptor, std::string& why) {
  if (descriptor.size() > kMaxResourceDescriptorLength) {
    why = "Resource descriptor longer than " + std::to_string(kMaxResourceDescriptorLength) + " characters";
    return std::nullopt;
  }
  if (!NamesNetworkBox(descriptor)) return CardLocation{};

  const std::size_t first = descriptor.find(kSeparator);
  const std::size_t hostStart = first == std::string_view::npos ? first : first + kSeparator.size();
  // An IPv6 address stands in brackets: its own "::" are part of the host.
  std::size_t searchFrom = hostStart;
  if (hostStart != std::string_view::npos && descriptor.substr(hostStart).starts_with('[')) {
    // For "TCPIP::[fe80::1]::INSTR" the search for the closing "::" starts at the "]", so the host
    // is "[fe80::1]", brackets included.
    searchFrom = descriptor.find(']', hostStart);
    if (searchFrom == std::string_view::npos) {
      why = "The network box host begins with \"[\" and has no closing \"]\"";
      return std::nullopt;
    }
  }
  const std::size_t hostEnd =
      searchFrom == std::string_view::npos ? searchFrom : descriptor.find(kSeparator, searchFrom);
  // An empty host, as in "TCPIP0::::INSTR", is refused, and so is a host with no "::" after it.
  if (hostEnd == std::string_view::npos || hostEnd == hostStart) {
    why = "Resource descriptor names no host between \"::\" separators";
    return std::nullopt;
  }
  const std::string_view host = descriptor.substr(hostStart, hostEnd - hostStart);
  // "localhost" means the local cards and is accepted before the length check, so it never has to
  // fit a box device name.
  if (EqualsIgnoringAsciiCase(host, kLoopbackHost)) return CardLocation{};
  if (host.size() > MaxBoxHostLength()) {
    why = "The network box host has " + std::to_string(host.size()) + " characters; at most " +
          std::to_string(MaxBoxHostLength()) + " fit the card library's device names";
    return std::nullopt;
  }
  return CardLocation{std::string(host)};
}

HRESULT OpenCards(std::string_view descriptor, std::size_t maxCards, CardErrorLog& errors, OpenedCards& opened) {
  opened = OpenedCards{};
  std::string why;
  const std::optional<CardLocation> location = LocateCards(descriptor, why);
  if (!location) return Refuse(errors, opened, why);
  maxCards = std::min(maxCards, kMaxCards);

  HandleGuard guard(errors);
  DeviceClaims claims;
  OpenedCards found;
  found.cards.reserve(maxCards);
  for (ULONG i = 0;; ++i) {
    const std::optional<std::string> name = DeviceNameOf(*location, i);
    if (!name) {
      // Past the first instrument the name only probes for one more: a name
      // no device can have means there is none.
      if (i > 0) break;
      return Refuse(errors, opened,
                    "Device name of instrument 0 longer than " + std::to_string(kMaxDeviceNameLength) + " characters");
    }
    const LONG handle = vlkd_hOpen(name->c_str());
    if (handle == 0) {
      // Only the first instrument sets a failure kind; a later name that nothing answers to simply
      // ends the enumeration.
      if (i == 0) opened.failure = IsDeviceClaimed(*name) ? OpenFailure::kInUse : OpenFailure::kNoCard;
      break;
    }
    guard.Add(handle);
    claims.Add(*name);
    // The check follows the open, so a card past the limit is found by opening it; the guard then
    // closes that handle along with the others.
    if (found.cards.size() == maxCards) {
      return Refuse(errors, opened, "More than " + std::to_string(maxCards) + " cards");
    }

    CardRecord record;
    LONG features = 0;
    LONGLONG channels = 0;
    if (const HRESULT hr = ReadCard(handle, record, features, channels); FAILED(hr)) return hr;
    if (channels < 1 || channels > kMaxChannelsPerCard) {
      return Refuse(errors, opened,
                    *name + " reports " + std::to_string(channels) + " channels; 1 to " +
                        std::to_string(kMaxChannelsPerCard) + " are supported");
    }
    record.channelCount = static_cast<LONG>(channels);
    // Only the low 8 bits of the features are tested, and a later card that carries the module
    // overwrites an earlier index.
    if ((features & 0xFF & card_feature::kCorvexMask) != 0) found.corvexCardIndex = static_cast<LONG>(i);
    found.cards.push_back(record);
  }
  // Reached only when instrument 0 did not answer, with `opened.failure` already set to kNoCard or
  // kInUse.
  if (found.cards.empty()) return E_IVI_RESOURCE_UNKNOWN;

  if (found.corvexCardIndex != -1) {
    found.corvexHandle = vlkd_hOpen(kCorvexDeviceName);
    if (found.corvexHandle == 0) {
      const HRESULT refused = Refuse(errors, opened, "Could not open Corvex");
      // Refuse marks the attempt kRefused; a Corvex module held by another session of this process
      // turns that into kInUse, and the reason text stays.
      if (IsDeviceClaimed(kCorvexDeviceName)) opened.failure = OpenFailure::kInUse;
      return refused;
    }
    guard.Add(found.corvexHandle);
    claims.Add(kCorvexDeviceName);
  }
  // Keep comes before the moves, so the guard's destructor leaves the returned handles open.
  guard.Keep();
  found.claims = std::move(claims);
  opened = std::move(found);
  return S_OK;
}

}  // namespace kd
