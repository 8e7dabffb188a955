// The in-process server modules that activation has loaded.
#pragma once

#include <string_view>

#include "platform/wintypes.h"

namespace kd::com {

// Loads the module at `path` the first time it is asked for and keeps it
// loaded for the life of the process; null when it cannot be loaded.
HMODULE LoadServerModule(std::u16string_view path);

}  // namespace kd::com
