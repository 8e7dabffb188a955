/*
 * Reads the settings that make up a card's record into an AcquiredRecord, then refuses values no
 * acquisition can have. The parameters are read in two fixed groups around the sample rate, then
 * one range per enabled channel; the first failed read ends the call, and the value checks run
 * only after every read has succeeded.
 */
#include "digitizer/acquired_record.h"

#include <span>
#include <string>
#include <utility>

#include "digitizer/card_calls.h"
#include "digitizer/card_error.h"
#include "digitizer/card_parameters.h"
#include "ivi/ivi_errors.h"

namespace kd {
namespace {

// Stores `what`, prefixed with the card number, as the last card error text and returns the same
// result as a failed read.
HRESULT Refuse(LONG handle, ULONG cardIndex, const std::string& what) {
  SetCardErrorText(handle, "Card " + std::to_string(cardIndex) + " reports " + what);
  return E_IVI_INSTRUMENT_STATUS;
}

HRESULT ReadAll(LONG handle, std::span<const std::pair<LONG, LONG*>> reads) {
  for (const auto& [param, value] : reads) {
    if (const HRESULT hr = ReadCardParam32(handle, param, *value); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT ReadAcquiredRecord(LONG handle, ULONG cardIndex, AcquiredRecord& record) {
  // Reset first, so that the half spans of channels outside the mask stay 0 and a failed read
  // leaves no values from an earlier record.
  record = AcquiredRecord{};
  LONG mask = 0;
  const std::pair<LONG, LONG*> beforeRate[] = {
      {card_param::kMemorySize, &record.points},
      {card_param::kBytesPerSample, &record.bytesPerSample},
      {card_param::kEnabledChannelCount, &record.enabledCount},
      {card_param::kEnabledChannelMask, &mask},
      {card_param::kLargestSampleCode, &record.largestCode},
  };
  const std::pair<LONG, LONG*> afterRate[] = {
      {card_param::kPostTrigger, &record.postTrigger},
      {card_param::kSampleOrderMode, &record.sampleOrderMode},
  };
  HRESULT hr = S_OK;
  if (FAILED(hr = ReadAll(handle, beforeRate)) ||
      FAILED(hr = ReadCardSampleRate(handle, cardIndex, record.sampleRate)) ||
      FAILED(hr = ReadAll(handle, afterRate))) {
    return hr;
  }
  record.enabledMask = static_cast<ULONG>(mask);
  // Bit c of the mask selects channel c: with a mask of 0b101 only channels 0 and 2 are read, and
  // channel 1 keeps 0.
  for (LONG c = 0; c < kMaxChannelsPerCard; ++c) {
    if ((record.enabledMask >> c & 1u) == 0) continue;
    LONG& halfSpanMv = record.halfSpanMv[static_cast<std::size_t>(c)];
    if (FAILED(hr = ReadCardParam32(handle, card_param::ChannelRange(c), halfSpanMv))) return hr;
  }

  if (record.points < 1 || record.bytesPerSample < 1 || record.enabledCount < 1) {
    return Refuse(handle, cardIndex, "a record of " + std::to_string(record.points) + " samples of " +
                                         std::to_string(record.bytesPerSample) + " bytes on " +
                                         std::to_string(record.enabledCount) + " enabled channels");
  }
  if (record.largestCode < 1) {
    return Refuse(handle, cardIndex, "a largest sample code of " + std::to_string(record.largestCode));
  }
  return S_OK;
}

}  // namespace kd
