// The local time of day that each trace record starts with, as
// "h:m:s:ms" without leading zeros. Every traced call asks for it; the
// hours, minutes and seconds change once a second at most, so their text
// is made once a second and only the milliseconds every time.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/kernel.h"

namespace kd {

class TraceTimeOfDay {
 public:
  // Milliseconds since 1970, on the clock that the local time reads.
  using Clock = long long (*)();
  // GetLocalTime; tests replace both.
  using LocalTime = void (*)(SYSTEMTIME* time);

  TraceTimeOfDay();
  TraceTimeOfDay(Clock clock, LocalTime localTime) : clock_(clock), localTime_(localTime) {}

  // The text for now; valid until the next call.
  std::string_view Now();

 private:
  Clock clock_;
  LocalTime localTime_;
  // Whether text_ starts with the "h:m:s:" of second_ (since 1970).
  bool known_ = false;
  long long second_ = 0;
  std::size_t prefixLength_ = 0;
  char text_[32];
};

}  // namespace kd
