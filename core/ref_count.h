// The reference count of the driver's and the channels' COM object roots.
#pragma once

#include <atomic>

#include "platform/wintypes.h"

namespace kd {

// Starts at 0; the creator's first AddRef gives the object its first
// reference. The last Release answers 0 exactly once and leaves a large
// count behind, as COM object roots do while the object is destroyed: a
// reference that FinalRelease takes and gives back on the object itself
// (querying one of its own faces) then never brings the count to 0 again,
// which would destroy the object a second time.
class ObjectRefCount {
 public:
  ULONG AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The object may be released on another thread than the one that last
  // used it, so its last release must see every earlier write.
  ULONG Release() {
    const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) count_.store(kDestroying, std::memory_order_relaxed);
    return left;
  }

 private:
  static constexpr ULONG kDestroying = 0x3FFFFFFF;
  std::atomic<ULONG> count_{0};
};

}  // namespace kd
