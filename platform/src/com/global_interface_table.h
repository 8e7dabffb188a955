// The process's standard global interface table.
#pragma once

#include "platform/combase.h"

namespace kd::com {

// The one table of the process. It is never destroyed, and AddRef and
// Release do not count it down to nothing.
[[gnu::visibility("hidden")]] IGlobalInterfaceTable& GlobalInterfaceTable();

// The table's QueryInterface, called directly rather than through the
// interface: activation hands the table out on every IVI-C call. Nothing
// in it throws.
[[gnu::visibility("hidden")]] HRESULT QueryGlobalInterfaceTable(REFIID riid, void** ppv) noexcept;

}  // namespace kd::com
