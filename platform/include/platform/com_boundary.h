// The boundary of a COM or C entry point: no exception leaves it.
#pragma once

#include <new>
#include <utility>

#include "platform/wintypes.h"

namespace kd {

// Runs `body`, turning an escaping std::bad_alloc into E_OUTOFMEMORY and any
// other exception into E_UNEXPECTED.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// For members with no result to report a failure in.
template <class Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace kd
