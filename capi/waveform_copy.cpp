/*
 * Copies doubles out of a one-dimensional VT_R8 SAFEARRAY into a caller's array, capped by both
 * the caller's size and the array's element count.
 */
#include "capi/waveform_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/safearray_holder.h"

namespace kd::capi {

ViStatus CopyWaveform(SAFEARRAY* source, ViInt32 waveformSize, ViReal64 array[], ViInt32* actualPoints) noexcept {
  // This is tested before *actualPoints is touched, so a NULL array leaves it unchanged.
  if (!array) return KELDARION_ERROR_UNMAPPED_COM_STATUS;
  if (actualPoints) *actualPoints = 0;
  if (!source) return VI_SUCCESS;
  VARTYPE type = VT_EMPTY;
  LONG lower = 0;
  LONG upper = -1;
  if (SafeArrayGetDim(source) != 1 || FAILED(SafeArrayGetVartype(source, &type)) || type != VT_R8 ||
      FAILED(SafeArrayGetLBound(source, 1, &lower)) || FAILED(SafeArrayGetUBound(source, 1, &upper))) {
    return KELDARION_ERROR_UNMAPPED_COM_STATUS;
  }
  // The count is computed in 64 bits because upper - lower + 1 can exceed 32 bits; bounds 0 and -1
  // give 0 points.
  const std::int64_t held = std::max<std::int64_t>(std::int64_t{upper} - lower + 1, 0);
  // For example, waveformSize 100 with 40 points held copies 40.
  const auto points = static_cast<ViInt32>(std::min<std::int64_t>(std::max<ViInt32>(waveformSize, 0), held));
  if (points == 0) return VI_SUCCESS;
  const SafeArrayAccess access(source);
  if (!access.Data()) return KELDARION_ERROR_UNMAPPED_COM_STATUS;
  std::memcpy(array, access.Data(), static_cast<std::size_t>(points) * sizeof(ViReal64));
  // The count is set only after the copy has succeeded.
  if (actualPoints) *actualPoints = points;
  return VI_SUCCESS;
}

}  // namespace kd::capi
