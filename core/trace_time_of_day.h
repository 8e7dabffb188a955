// The moment each trace record starts: its performance counter reading and
// the local time of day at that reading, as "h:m:s:ms" without leading
// zeros. Every record reads the clock itself, between two counter readings
// that show whether the thread was held up in between (then it reads again),
// so a delay or a suspend of the machine shows in no other record. The
// "h:m:s:" text is made once per second. Within a trace the time never goes
// back: a clock set back by up to a second holds the last time until it
// passes it; a clock set back further, or a new time zone, shows at once.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/kernel.h"

namespace kd {

class TraceTimeOfDay {
 public:
  // The performance counter (QueryPerformanceCounter).
  using Counter = LONGLONG (*)();
  // Microseconds since 1970, on the clock that the local time reads.
  using Clock = long long (*)();
  // GetLocalTime; tests replace all three.
  using LocalTime = void (*)(SYSTEMTIME* time);

  struct Start {
    LONGLONG counter;
    // Valid until the next call.
    std::string_view text;
  };

  TraceTimeOfDay();
  TraceTimeOfDay(Counter counter, Clock clock, LocalTime localTime)
      : counter_(counter), clock_(clock), localTime_(localTime) {}

  // A record's counter reading, which counts `frequency` a second, and the
  // local time of day at it.
  Start Now(LONGLONG frequency);

 private:
  // Makes the "h:m:s:" of `second` (since 1970) from the local time, which
  // must be read within that second; false when the second turned first.
  bool MakeSecondsText(long long second);
  std::string_view Text(long long microseconds);

  Counter counter_;
  Clock clock_;
  LocalTime localTime_;
  // The time of the last record, which the next one does not go before.
  long long last_ = 0;
  // Whether text_ starts with the "h:m:s:" of second_.
  bool known_ = false;
  long long second_ = 0;
  std::size_t prefixLength_ = 0;
  SYSTEMTIME local_{};
  char text_[32];
};

}  // namespace kd
