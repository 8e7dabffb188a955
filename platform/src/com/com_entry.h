// The boundary of every COM runtime entry point: no exception leaves it.
#pragma once

#include <new>
#include <utility>

#include "platform/wintypes.h"

namespace kd::com {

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

}  // namespace kd::com
