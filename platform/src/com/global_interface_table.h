// The process's standard global interface table.
#pragma once

#include "platform/combase.h"

namespace kd::com {

// The one table of the process. It is never destroyed, and AddRef and
// Release do not count it down to nothing.
IGlobalInterfaceTable& GlobalInterfaceTable();

}  // namespace kd::com
