// The check of a SAFEARRAY argument of the formatted-I/O members.
#pragma once

#include "core/error_reporter.h"
#include "platform/windows.h"

namespace kd {

// `psa` must be one-dimensional and zero-based, with elements of `expected`
// (VT_NULL accepts any type). Faults are reported through `reporter`; with
// none, a null array gives E_POINTER and any other fault E_INVALIDARG.
HRESULT CheckSafeArrayArgument(SAFEARRAY* psa, VARTYPE expected, IErrorReporter* reporter);

}  // namespace kd
