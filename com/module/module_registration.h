// Self-registration: the registration scripts of the module and its object
// map, and the type library.
#pragma once

#include "platform/windows.h"

namespace kd::com {

// Each is one change of the registry as other processes see it.
HRESULT RegisterServer();
HRESULT UnregisterServer();
// DllInstall's work: registration, undone again when it fails; or
// unregistration.
HRESULT InstallServer(bool install);

}  // namespace kd::com
