// The driver's class object.
#pragma once

#include "platform/windows.h"

namespace kd::com {

// A new class object of the driver's class with one reference: the one the
// module keeps. While a client holds it too, it holds a lock of the module.
HRESULT CreateKeldarionClassFactory(IUnknown** out);

}  // namespace kd::com
