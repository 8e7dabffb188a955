// An IEnumCLSID over a fixed list of class identifiers.
#pragma once

#include <vector>

#include "platform/combase.h"

namespace kd::com {

// *ppenum receives a new enumerator (one reference) over `classes`.
HRESULT CreateClsidEnumerator(std::vector<CLSID> classes, IEnumCLSID** ppenum);

}  // namespace kd::com
