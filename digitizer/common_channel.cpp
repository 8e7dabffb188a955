// The vertical settings of one input as its card holds them.
#include <optional>

#include "digitizer/card_calls.h"
#include "digitizer/card_error.h"
#include "digitizer/card_numbers.h"
#include "digitizer/card_parameters.h"
#include "digitizer/keldarion_channel.h"
#include "ivi/ivi_errors.h"

namespace kd {
namespace {

constexpr double k50Ohm = 50.0;
constexpr double k1MOhm = 1000000.0;

}  // namespace

// SetEnabled and GetEnabled edit the mask at enableMask, which this class does not own. Both
// return E_IVI_NOT_INITIALIZED while it is null.
void CKeldCommonChannel::Place(LONG cardHandle, ULONG cardIndex, LONG channelInCard, LONG inputFeatures,
                               ULONG* enableMask) {
  cardHandle_ = cardHandle;
  cardIndex_ = cardIndex;
  channelInCard_ = channelInCard;
  inputFeatures_ = inputFeatures;
  enableMask_ = enableMask;
}

HRESULT CKeldCommonChannel::SetRange(double range) {
  // Volts of the full span become millivolts of half the span, so 2.0 V gives 1000. A non-finite
  // or overflowing value is rejected before anything is written to the card.
  const std::optional<LONGLONG> halfSpan = TruncateToInt64(range * 1000.0 * 0.5);
  if (!halfSpan) return E_IVI_INVALID_VALUE;
  // The card wants its input path reset before every range change.
  if (FAILED(WriteCardParam32(cardHandle_, card_param::ChannelInputPath(channelInCard_), 0))) {
    // If the input-path reset fails, the range write is not attempted.
    return E_IVI_INSTRUMENT_STATUS;
  }
  return WriteCardParam64(cardHandle_, card_param::ChannelRange(channelInCard_), *halfSpan);
}

HRESULT CKeldCommonChannel::GetRange(double& range) {
  LONGLONG halfSpan = 0;
  if (const HRESULT hr = ReadCardParam64(cardHandle_, card_param::ChannelRange(channelInCard_), halfSpan);
      FAILED(hr)) {
    return hr;
  }
  // This is the inverse of SetRange: 1000 mV of half span reads as 2.0 V.
  range = static_cast<double>(halfSpan) / 1000.0 * 2.0;
  return S_OK;
}

HRESULT CKeldCommonChannel::SetOffset(double offset) {
  double cardOffset = offset * 1000.0;
  if ((inputFeatures_ & input_feature::kOffsetInPercent) != 0) {
    double range = 0.0;
    if (const HRESULT hr = GetRange(range); FAILED(hr)) return hr;
    // A zero range would divide by zero below. The driver's own text goes into the card's error
    // log, so the error query can explain the failure.
    if (range == 0.0) {
      SetCardErrorText(cardHandle_, "The range is 0: an offset in percent of it cannot be set");
      return E_IVI_INSTRUMENT_STATUS;
    }
    // On these cards the offset is a percent of half the range. For example, 0.25 V on a 2.0 V
    // range gives 0.25 / 1.0 × 100 = 25, and the value is truncated, not rounded.
    cardOffset = offset / (range / 2.0) * 100.0;
  }
  const std::optional<LONGLONG> value = TruncateToInt64(cardOffset);
  if (!value) return E_IVI_INVALID_VALUE;
  return WriteCardParam64(cardHandle_, card_param::ChannelOffset(channelInCard_), *value);
}

HRESULT CKeldCommonChannel::GetOffset(double& offset) {
  LONGLONG value = 0;
  if (const HRESULT hr = ReadCardParam64(cardHandle_, card_param::ChannelOffset(channelInCard_), value);
      FAILED(hr)) {
    return hr;
  }
  if ((inputFeatures_ & input_feature::kOffsetInPercent) == 0) {
    offset = static_cast<double>(value) / 1000.0;
    return S_OK;
  }
  double range = 0.0;
  if (const HRESULT hr = GetRange(range); FAILED(hr)) return hr;
  // A stored 25 on a 2.0 V range reads back as 25 / 100 × 1.0 = 0.25 V.
  offset = static_cast<double>(value) / 100.0 * (range / 2.0);
  return S_OK;
}

HRESULT CKeldCommonChannel::SetAcCoupling(bool ac) {
  const LONG needed = ac ? input_feature::kAcCoupling : input_feature::kDcCoupling;
  // The card must advertise the requested coupling in its input features before anything is
  // written.
  if ((inputFeatures_ & needed) == 0) return E_IVI_VALUE_NOT_SUPPORTED;
  return WriteCardParam32(cardHandle_, card_param::ChannelCoupling(channelInCard_), ac ? 1 : 0);
}

HRESULT CKeldCommonChannel::GetAcCoupling(bool& ac) {
  LONG value = 0;
  if (const HRESULT hr = ReadCardParam32(cardHandle_, card_param::ChannelCoupling(channelInCard_), value);
      FAILED(hr)) {
    return hr;
  }
  ac = value != 0;
  return S_OK;
}

HRESULT CKeldCommonChannel::SetImpedance(double impedance) {
  LONG value = 0;
  // The comparison is exact. 50 Ω is written as 1 only if the card has the 50 Ω feature, 1 MΩ is
  // always written as 0, and anything else is unsupported.
  if (impedance == k50Ohm && (inputFeatures_ & input_feature::k50Ohm) != 0) {
    value = 1;
  } else if (impedance != k1MOhm) {
    return E_IVI_VALUE_NOT_SUPPORTED;
  }
  return WriteCardParam32(cardHandle_, card_param::ChannelImpedance(channelInCard_), value);
}

HRESULT CKeldCommonChannel::GetImpedance(double& impedance) {
  LONG value = 0;
  if (const HRESULT hr = ReadCardParam32(cardHandle_, card_param::ChannelImpedance(channelInCard_), value);
      FAILED(hr)) {
    return hr;
  }
  // Any value other than 1 reads back as 1 MΩ.
  impedance = value == 1 ? k50Ohm : k1MOhm;
  return S_OK;
}

HRESULT CKeldCommonChannel::SetEnabled(bool enabled) {
  if (!enableMask_) return E_IVI_NOT_INITIALIZED;
  // Each channel owns one bit of the mask, so channel 3 sets or clears 0x8.
  const ULONG bit = 1u << channelInCard_;
  *enableMask_ = enabled ? (*enableMask_ | bit) : (*enableMask_ & ~bit);
  return S_OK;
}

HRESULT CKeldCommonChannel::GetEnabled(bool& enabled) {
  if (!enableMask_) return E_IVI_NOT_INITIALIZED;
  enabled = (*enableMask_ >> channelInCard_ & 1u) != 0;
  return S_OK;
}

}  // namespace kd
