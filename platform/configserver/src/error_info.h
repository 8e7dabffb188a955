// The thread's COM error information for the store's failures.
#pragma once

#include <string_view>

#include "platform/wintypes.h"

namespace kd::iviconfig {

// Sets error information with `description` and returns `hr`. When the error
// object cannot be made, `hr` is still returned and the slot cleared.
HRESULT ReportError(HRESULT hr, std::u16string_view description);

}  // namespace kd::iviconfig
