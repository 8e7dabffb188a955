#include "core/trace_time_of_day.h"

#include <charconv>
#include <chrono>

namespace kd {

namespace {

long long SystemMilliseconds() {
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SystemLocalTime(SYSTEMTIME* time) { GetLocalTime(time); }

long long SecondOf(long long milliseconds) {
  return milliseconds >= 0 ? milliseconds / 1000 : -((999 - milliseconds) / 1000);
}

char* Decimal(char* to, unsigned value) { return std::to_chars(to, to + 8, value).ptr; }

}  // namespace

TraceTimeOfDay::TraceTimeOfDay() : TraceTimeOfDay(&SystemMilliseconds, &SystemLocalTime) {}

std::string_view TraceTimeOfDay::Now() {
  const long long milliseconds = clock_();
  const long long second = SecondOf(milliseconds);
  char* to = text_ + prefixLength_;
  if (!known_ || second != second_) {
    SYSTEMTIME local{};
    localTime_(&local);
    to = Decimal(text_, local.wHour);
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
      prefixLength_ = 0;
      to = Decimal(to, local.wMilliseconds);
      return std::string_view(text_, static_cast<std::size_t>(to - text_));
    }
    second_ = second;
    prefixLength_ = static_cast<std::size_t>(to - text_);
  }
  to = Decimal(to, static_cast<unsigned>(milliseconds - second * 1000));
  return std::string_view(text_, static_cast<std::size_t>(to - text_));
}

}  // namespace kd
