// This library's own file, as the system loaded it.
#pragma once

#include <string>

#include "platform/windows.h"

namespace kd::com {

HMODULE ThisModule();

// The full path of this library; 0x8007007A when it does not fit in
// MAX_PATH characters, as the registration entries must.
HRESULT ThisModulePath(std::u16string& path);

}  // namespace kd::com
