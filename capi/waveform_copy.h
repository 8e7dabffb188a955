// The copy-out of a waveform array into a caller's IVI-C array.
#pragma once

#include "Keldarion.h"
#include "platform/oleauto.h"

namespace kd::capi {

// Copies the first points of `source`, a one-dimensional SAFEARRAY of
// doubles, into `array`: as many as it holds, at most `waveformSize` (a
// negative size counts as 0). *actualPoints (when given) is set to 0 first,
// then to the number copied. No source copies nothing and returns 0; a NULL
// array, or a source that is not such an array or cannot be reached, gives
// KELDARION_ERROR_UNMAPPED_COM_STATUS. Records nothing.
ViStatus CopyWaveform(SAFEARRAY* source, ViInt32 waveformSize, ViReal64 array[], ViInt32* actualPoints) noexcept;

}  // namespace kd::capi
