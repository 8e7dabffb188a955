// The IviConfigStore class.
#pragma once

#include "platform/wintypes.h"

namespace kd::iviconfig {

// A new, empty store, asked for `riid`.
HRESULT CreateConfigStore(REFIID riid, void** ppv);

}  // namespace kd::iviconfig
