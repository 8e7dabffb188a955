// Registry changes that fail on demand, as a failing disk or another
// process's deletion makes them fail. The test programs export the
// registry functions' names defined here, so the loaded module binds to
// these, which count each change and pass it on to the registry.
#pragma once

#include "platform/wintypes.h"

namespace com_test {

// From now on counts the registry changes (key creations, value writes,
// deletions) and fails the `nth` one (none when 0) with `error`.
void FailRegistryChange(int nth, LONG error);

// The changes counted since the last FailRegistryChange.
int RegistryChangesCounted();

}  // namespace com_test
