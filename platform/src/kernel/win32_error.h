// What the kernel stand-ins share for reporting failures the Windows way:
// errno to Win32 error codes, and the guard that keeps C++ exceptions from
// crossing the C entry points.
#pragma once

#include <new>

#include "platform/kernel.h"

namespace kd::kernel {

// The Win32 error code for an errno value; `fallback` for anything the table
// does not know, so each caller picks the code Windows would give for a
// generic failure of that operation (ERROR_WRITE_FAULT for a write, ...).
DWORD Win32ErrorFromErrno(int err, DWORD fallback);

// Sets the last error from errno (as Win32ErrorFromErrno does) and returns
// `result`, so a failure path reads `return FailWithErrno(FALSE, ...)`.
template <class R>
R FailWithErrno(R result, int err, DWORD fallback) {
  SetLastError(Win32ErrorFromErrno(err, fallback));
  return result;
}

template <class R>
R FailWith(R result, DWORD error) {
  SetLastError(error);
  return result;
}

// Runs `body` and turns an allocation failure into `failure` with
// ERROR_NOT_ENOUGH_MEMORY; nothing else is expected to throw.
template <class R, class Body>
R GuardAllocation(R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return FailWith(failure, ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace kd::kernel
