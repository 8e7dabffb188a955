// Classes that the COM runtime itself provides.
#pragma once

#include "platform/unknwn.h"

namespace kd::com {

// The class object of a class the runtime provides, queried for riid;
// REGDB_E_CLASSNOTREG when clsid is not one of them.
HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace kd::com
