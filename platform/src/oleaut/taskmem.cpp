// The COM task allocator. Memory handed across a COM boundary is freed by
// whoever receives it, so both sides must agree on this one allocator.
#include <cstdlib>

#include "platform/oleauto.h"

LPVOID CoTaskMemAlloc(SIZE_T cb) {
  // A zero-byte request still yields a unique block, as callers expect a
  // non-null result to mean success.
  return std::malloc(cb != 0 ? cb : 1);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }
