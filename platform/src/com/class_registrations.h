// Class objects that the process provides itself (CoRegisterClassObject).
#pragma once

#include "platform/comptr.h"

namespace kd::com {

// The class object registered for clsid, or null.
ComPtr<IUnknown> FindRegisteredClassObject(REFCLSID clsid);

}  // namespace kd::com
