// The IVI-C values as the COM members take them, and back.
#pragma once

#include "Keldarion.h"
#include "platform/bstr.h"
#include "platform/oleauto.h"

namespace kd::capi {

inline VARIANT_BOOL ToVariantBool(ViBoolean value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
inline ViBoolean ToViBoolean(VARIANT_BOOL value) { return value ? VI_TRUE : VI_FALSE; }

// 8-bit text in the calling thread's ANSI code page as a BSTR; NULL gives a
// null BSTR. Throws std::bad_alloc when the copy cannot be made.
BStr ToBstr(ViConstString text);

}  // namespace kd::capi
