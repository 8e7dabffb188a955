#include "digitizer/card_calls.h"

#include "digitizer/card_error.h"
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

HRESULT WriteCardParam32(LONG handle, LONG param, LONG value) {
  return Checked(handle, vlkd_dwSetParam_i32(handle, param, value));
}

}  // namespace kd
