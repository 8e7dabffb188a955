// Names of the HRESULTs a registration commonly returns.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace kd::regsvr {

// "0x80040154 (REGDB_E_CLASSNOTREG)", or just the number for an unknown one.
std::string DescribeHresult(HRESULT hr);

}  // namespace kd::regsvr
