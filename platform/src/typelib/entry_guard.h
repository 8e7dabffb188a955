// The boundary of every type-library entry point: no exception leaves it.
#pragma once

#include <new>
#include <utility>

#include "platform/wintypes.h"

namespace kd::typelib {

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

// For the Release* members, which have no result to report a failure in.
template <class Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace kd::typelib
