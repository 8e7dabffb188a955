// Card-library calls with the driver's failure rule: a failed call leaves the
// library's text and value as the last card error and comes back as
// E_IVI_INSTRUMENT_STATUS, without COM error information.
#pragma once

#include "platform/wintypes.h"

namespace kd {

// `value` is 0 before the read, so a failed read leaves it 0.
HRESULT ReadCardParam32(LONG handle, LONG param, LONG& value);
HRESULT ReadCardParam64(LONG handle, LONG param, LONGLONG& value);
HRESULT WriteCardParam32(LONG handle, LONG param, LONG value);
HRESULT WriteCardParam64(LONG handle, LONG param, LONGLONG value);

// Parameter 20000 of card `cardIndex`. A rate below one sample per second
// gives no finite time between samples: it fails like a failed read, with
// the last card error saying what the card reported.
HRESULT ReadCardSampleRate(LONG handle, ULONG cardIndex, LONGLONG& rate);

// The one transfer the driver defines: the card's data into `buffer`, from
// the start of the card's memory, without notification.
HRESULT DefineCardTransfer(LONG handle, void* buffer, ULONGLONG length);

}  // namespace kd
