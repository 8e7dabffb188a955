// The calling thread's apartment, as the rest of the COM runtime asks it.
#pragma once

namespace kd::com {

bool ThreadJoinedApartment();

}  // namespace kd::com
