// The class's registry entries: CLSID\{...} with InprocServer32 naming this
// module and ThreadingModel "Both".
#pragma once

#include "platform/wintypes.h"

namespace kd::iviconfig {

HRESULT RegisterServer();
// Removing entries that are already gone is not an error.
HRESULT UnregisterServer();

}  // namespace kd::iviconfig
