// Self-registration: the registration scripts of the module and its object
// map, and the type library.
#pragma once

#include "platform/windows.h"

namespace kd::com {

HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace kd::com
