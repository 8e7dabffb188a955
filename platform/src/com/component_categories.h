// The standard component categories manager (its ICatInformation face).
#pragma once

#include "platform/combase.h"

namespace kd::com {

// The one manager of the process; it keeps no state of its own, so AddRef
// and Release do not count it down to nothing.
ICatInformation& ComponentCategoriesManager();

}  // namespace kd::com
