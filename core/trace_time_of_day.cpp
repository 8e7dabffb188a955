#include "core/trace_time_of_day.h"

#include <chrono>

namespace kd {

namespace {

long long SystemMicroseconds() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SystemLocalTime(SYSTEMTIME* time) { GetLocalTime(time); }

constexpr long long kPerSecond = 1'000'000;
constexpr long long kPerMillisecond = 1'000;

long long SecondOf(long long microseconds) {
  return microseconds >= 0 ? microseconds / kPerSecond : -((kPerSecond - 1 - microseconds) / kPerSecond);
}

// The milliseconds of `microseconds` within `second`.
unsigned MillisecondsIn(long long microseconds, long long second) {
  return static_cast<unsigned>((microseconds - second * kPerSecond) / kPerMillisecond);
}

// The parts of a time of day (hours, minutes, seconds, milliseconds) are
// below 1000: at most three digits.
char* Decimal(char* to, unsigned value) {
  if (value >= 100) *to++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *to++ = static_cast<char>('0' + value / 10 % 10);
  *to++ = static_cast<char>('0' + value % 10);
  return to;
}

}  // namespace

TraceTimeOfDay::TraceTimeOfDay() : TraceTimeOfDay(&SystemMicroseconds, &SystemLocalTime) {}

std::string_view TraceTimeOfDay::At(LONGLONG counter, LONGLONG frequency) {
  // Within a second of the last reading, the counter tells the moment.
  if (known_ && counter >= baseCounter_ && counter - baseCounter_ < frequency) {
    const long long microseconds = baseMicroseconds_ + (counter - baseCounter_) * kPerSecond / frequency;
    if (SecondOf(microseconds) == second_) {
      const char* const end = Decimal(text_ + prefixLength_, MillisecondsIn(microseconds, second_));
      return std::string_view(text_, static_cast<std::size_t>(end - text_));
    }
  }
  const long long microseconds = clock_();
  const long long second = SecondOf(microseconds);
  SYSTEMTIME local{};
  localTime_(&local);
  char* to = Decimal(text_, local.wHour);
  *to++ = ':';
  to = Decimal(to, local.wMinute);
  *to++ = ':';
  to = Decimal(to, local.wSecond);
  *to++ = ':';
  // The local time belongs to `second` only when the clock is still in it:
  // otherwise the second turned in between, and the local time is used
  // whole and not kept.
  known_ = SecondOf(clock_()) == second;
  if (!known_) {
    to = Decimal(to, local.wMilliseconds);
    return std::string_view(text_, static_cast<std::size_t>(to - text_));
  }
  second_ = second;
  baseMicroseconds_ = microseconds;
  baseCounter_ = counter;
  prefixLength_ = static_cast<std::size_t>(to - text_);
  to = Decimal(to, MillisecondsIn(microseconds, second));
  return std::string_view(text_, static_cast<std::size_t>(to - text_));
}

}  // namespace kd
