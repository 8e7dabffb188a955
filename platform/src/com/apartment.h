// The calling thread's apartment, as the rest of the COM runtime asks it.
#pragma once

#include "platform/wintypes.h"

namespace kd::com {

enum class ApartmentModel { None, SingleThreaded, MultiThreaded };

struct ThreadApartment {
  ApartmentModel model = ApartmentModel::None;
  // Successful CoInitializeEx calls not yet matched by CoUninitialize.
  ULONG joins = 0;
};

// Read on every activation and apartment query, two of which each IVI-C call
// makes: initial-exec, so that a read is one load from the thread's block
// instead of a call to find it (this library is loaded with the program),
// and hidden, so that the runtime's own readers reach it directly.
[[gnu::visibility("hidden"), gnu::tls_model("initial-exec")]] extern constinit thread_local ThreadApartment
    t_apartment;

inline bool ThreadJoinedApartment() { return t_apartment.model != ApartmentModel::None; }

}  // namespace kd::com
