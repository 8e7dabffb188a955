// The local time of day that each trace record starts with, as
// "h:m:s:ms" without leading zeros. Every traced call asks for it, at the
// moment of the performance counter reading that the record takes anyway:
// the local time is read once a second, and the counter carries it forward
// in between, so the text costs no clock reading of its own and the
// hours, minutes and seconds are made once a second. A change of the
// system's clock shows from the record's next second on.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/kernel.h"

namespace kd {

class TraceTimeOfDay {
 public:
  // Microseconds since 1970, on the clock that the local time reads.
  using Clock = long long (*)();
  // GetLocalTime; tests replace both.
  using LocalTime = void (*)(SYSTEMTIME* time);

  TraceTimeOfDay();
  TraceTimeOfDay(Clock clock, LocalTime localTime) : clock_(clock), localTime_(localTime) {}

  // The text for the moment the performance counter read `counter`, which
  // counts `frequency` a second; valid until the next call.
  std::string_view At(LONGLONG counter, LONGLONG frequency);

 private:
  Clock clock_;
  LocalTime localTime_;
  // Whether text_ starts with the "h:m:s:" of second_ (since 1970), within
  // which the counter read baseCounter_ at the clock's baseMicroseconds_.
  bool known_ = false;
  long long second_ = 0;
  long long baseMicroseconds_ = 0;
  LONGLONG baseCounter_ = 0;
  std::size_t prefixLength_ = 0;
  char text_[32];
};

}  // namespace kd
