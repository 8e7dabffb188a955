// Self-registration: the registration scripts of the module and its object
// map, and the type library.
#pragma once

#include "platform/windows.h"

namespace kd::com {

// Each is one change of the registry as other processes see it; one that
// fails leaves the registry as it was.
HRESULT RegisterServer();
HRESULT UnregisterServer();
// DllInstall's work: registration or unregistration. Nothing needs undoing
// after a failed registration: it leaves the registry as it was.
HRESULT InstallServer(bool install);

}  // namespace kd::com
