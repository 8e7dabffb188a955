/*
 * Copies C text into a BSTR; a failed copy throws std::bad_alloc for GuardedStatus to report.
 */
#include "capi/conversions.h"

#include <new>

#include "platform/text.h"

namespace kd::capi {

BStr ToBstr(ViConstString text) {
  if (!text) return BStr();
  BStr copy(AnsiToWide(text));
  if (copy.IsNull()) throw std::bad_alloc();
  return copy;
}

}  // namespace kd::capi
