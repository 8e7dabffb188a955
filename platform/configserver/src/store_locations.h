// Where the store files are: the process's own (IVI_CONFIG_STORE) and the
// user's master store under the XDG data folder.
#pragma once

#include <string>

namespace kd::iviconfig {

// Empty when IVI_CONFIG_STORE is unset or empty.
std::u16string ProcessDefaultLocation();
// Empty when neither XDG_DATA_HOME (absolute) nor HOME is usable.
std::u16string MasterLocation();

}  // namespace kd::iviconfig
