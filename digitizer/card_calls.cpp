/*
 * Wraps the card library's parameter and transfer calls so that each returns an HRESULT under one
 * rule: a zero library code is S_OK, and any other code stores the library's error for the handle
 * and becomes E_IVI_INSTRUMENT_STATUS.
 */
#include "digitizer/card_calls.h"

#include <string>

#include "digitizer/card_error.h"
#include "digitizer/card_parameters.h"
#include "ivi/ivi_errors.h"
#include "vlkd_win32.h"

namespace kd {
namespace {

HRESULT Checked(LONG handle, uint32_t code) {
  if (code == 0) return S_OK;
  StoreCardErrorFrom(handle);
  return E_IVI_INSTRUMENT_STATUS;
}

}  // namespace

HRESULT ReadCardParam32(LONG handle, LONG param, LONG& value) {
  value = 0;
  return Checked(handle, vlkd_dwGetParam_i32(handle, param, &value));
}

HRESULT ReadCardParam64(LONG handle, LONG param, LONGLONG& value) {
  // Read into a zeroed 64-bit local first, so that `value` is 0 after a failed read, as it is for
  // the 32-bit read.
  int64_t read = 0;
  const HRESULT hr = Checked(handle, vlkd_dwGetParam_i64(handle, param, &read));
  value = read;
  return hr;
}

HRESULT WriteCardParam32(LONG handle, LONG param, LONG value) {
  return Checked(handle, vlkd_dwSetParam_i32(handle, param, value));
}

HRESULT WriteCardParam64(LONG handle, LONG param, LONGLONG value) {
  return Checked(handle, vlkd_dwSetParam_i64(handle, param, value));
}

HRESULT ReadCardSampleRate(LONG handle, ULONG cardIndex, LONGLONG& rate) {
  if (const HRESULT hr = ReadCardParam64(handle, card_param::kSampleRate, rate); FAILED(hr)) return hr;
  // A zero or negative rate is refused, with the reported value as the last card error text.
  if (rate >= 1) return S_OK;
  SetCardErrorText(handle, "Card " + std::to_string(cardIndex) + " reports a sample rate of " + std::to_string(rate));
  return E_IVI_INSTRUMENT_STATUS;
}

HRESULT DefineCardTransfer(LONG handle, void* buffer, ULONGLONG length) {
  return Checked(handle, vlkd_dwDefTransfer_i64(handle, transfer::kDataBuffer, transfer::kCardToMemory,
                                                transfer::kNoNotify, buffer, transfer::kBoardOffset, length));
}

}  // namespace kd
