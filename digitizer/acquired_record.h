// What a card's record is made of, as the card holds it when an acquisition
// starts: how many samples, how they lie in the transfer buffer, how they
// scale to volts and when they were taken. Initiate keeps it for each card
// that takes part, and the fetch takes the buffer apart with it alone, so
// that settings changed after the start cannot pass other data off as the
// acquired record.
#pragma once

#include <array>

#include "digitizer/card_enumeration.h"
#include "platform/wintypes.h"

namespace kd {

// The only sample size the fetch reads: signed 16-bit samples.
inline constexpr LONG kFetchedBytesPerSample = 2;

struct AcquiredRecord {
  LONG points = 0;            // N: samples per channel
  LONG bytesPerSample = 0;
  LONG enabledCount = 0;      // the channels that the buffer is sized for
  ULONG enabledMask = 0;      // M: bit c = channel c
  LONG largestCode = 0;       // F: the code of a full-range sample
  LONGLONG sampleRate = 0;    // S: samples per second
  LONG postTrigger = 0;       // P: samples after the trigger
  LONG sampleOrderMode = 0;
  // R of each channel of the mask, millivolts of half the span; 0 for the
  // others.
  std::array<LONG, kMaxChannelsPerCard> halfSpanMv{};
};

// Reads the record of the card behind `handle` (card `cardIndex`): memory
// size, bytes per sample, enabled-channel count, enabled mask, largest code,
// sample rate, post-trigger samples, sample order mode, then the range of
// each enabled channel in channel order. A failed read is
// E_IVI_INSTRUMENT_STATUS with the library's error stored; so is a record
// that no acquisition can have (no samples, no sample width, no enabled
// channel, no largest code, a rate below 1), with the last card error saying
// why.
HRESULT ReadAcquiredRecord(LONG handle, ULONG cardIndex, AcquiredRecord& record);

}  // namespace kd
