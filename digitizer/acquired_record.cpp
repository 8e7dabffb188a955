#include "digitizer/acquired_record.h"

#include <string>

#include "digitizer/card_calls.h"
#include "digitizer/card_error.h"
#include "digitizer/card_parameters.h"
#include "ivi/ivi_errors.h"

namespace kd {
namespace {

HRESULT Refuse(ULONG cardIndex, const std::string& what) {
  SetCardErrorText("Card " + std::to_string(cardIndex) + " reports " + what);
  return E_IVI_INSTRUMENT_STATUS;
}

}  // namespace

HRESULT ReadAcquiredRecord(LONG handle, ULONG cardIndex, AcquiredRecord& record) {
  record = AcquiredRecord{};
  LONG mask = 0;
  // One of the two pointers: the read's width.
  struct Read {
    LONG param;
    LONG* narrow;
    LONGLONG* wide;
  };
  const Read reads[] = {
      {card_param::kMemorySize, &record.points, nullptr},
      {card_param::kBytesPerSample, &record.bytesPerSample, nullptr},
      {card_param::kEnabledChannelCount, &record.enabledCount, nullptr},
      {card_param::kEnabledChannelMask, &mask, nullptr},
      {card_param::kLargestSampleCode, &record.largestCode, nullptr},
      {card_param::kSampleRate, nullptr, &record.sampleRate},
      {card_param::kPostTrigger, &record.postTrigger, nullptr},
      {card_param::kSampleOrderMode, &record.sampleOrderMode, nullptr},
  };
  for (const Read& read : reads) {
    const HRESULT hr = read.wide ? ReadCardParam64(handle, read.param, *read.wide)
                                 : ReadCardParam32(handle, read.param, *read.narrow);
    if (FAILED(hr)) return hr;
  }
  record.enabledMask = static_cast<ULONG>(mask);
  for (LONG c = 0; c < kMaxChannelsPerCard; ++c) {
    if ((record.enabledMask >> c & 1u) == 0) continue;
    if (const HRESULT hr = ReadCardParam32(handle, card_param::ChannelRange(c), record.halfSpanMv[c]); FAILED(hr)) {
      return hr;
    }
  }

  if (record.points < 1 || record.bytesPerSample < 1 || record.enabledCount < 1) {
    return Refuse(cardIndex, "a record of " + std::to_string(record.points) + " samples of " +
                                 std::to_string(record.bytesPerSample) + " bytes on " +
                                 std::to_string(record.enabledCount) + " enabled channels");
  }
  if (record.largestCode < 1) return Refuse(cardIndex, "a largest sample code of " + std::to_string(record.largestCode));
  return S_OK;
}

}  // namespace kd
