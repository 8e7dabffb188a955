#include "core/trace_time_of_day.h"

#include <chrono>

namespace kd {

namespace {

LONGLONG SystemCounter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

long long SystemMicroseconds() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SystemLocalTime(SYSTEMTIME* time) { GetLocalTime(time); }

constexpr long long kPerSecond = 1'000'000;
constexpr long long kPerMillisecond = 1'000;

// Counter readings around the clock reading that lie further apart than a
// tenth of a millisecond mean that the thread was held up in between: the
// clock reading may be late for the first one, and the three are read again,
// at most this often.
constexpr LONGLONG kWidestPerSecond = 10'000;
constexpr int kAttempts = 3;

// How far back a clock may be set and still hold the time instead of
// showing the change (a leap second, a time service's step).
constexpr long long kLongestHold = kPerSecond;

long long SecondOf(long long microseconds) {
  return microseconds >= 0 ? microseconds / kPerSecond : -((kPerSecond - 1 - microseconds) / kPerSecond);
}

// The parts of a time of day (hours, minutes, seconds, milliseconds) are
// below 1000: at most three digits.
char* Decimal(char* to, unsigned value) {
  if (value >= 100) *to++ = static_cast<char>('0' + value / 100);
  if (value >= 10) *to++ = static_cast<char>('0' + value / 10 % 10);
  *to++ = static_cast<char>('0' + value % 10);
  return to;
}

char* SecondsText(char* to, const SYSTEMTIME& local) {
  to = Decimal(to, local.wHour);
  *to++ = ':';
  to = Decimal(to, local.wMinute);
  *to++ = ':';
  to = Decimal(to, local.wSecond);
  *to++ = ':';
  return to;
}

}  // namespace

TraceTimeOfDay::TraceTimeOfDay() : TraceTimeOfDay(&SystemCounter, &SystemMicroseconds, &SystemLocalTime) {}

TraceTimeOfDay::Start TraceTimeOfDay::Now(LONGLONG frequency) {
  const LONGLONG widest = frequency / kWidestPerSecond;
  for (int attempt = 1;; ++attempt) {
    const LONGLONG counter = counter_();
    const long long clock = clock_();
    const bool together = counter_() - counter <= widest;
    // Not before the last record, unless the clock was set back further.
    const long long microseconds = clock < last_ && last_ - clock <= kLongestHold ? last_ : clock;
    const long long second = SecondOf(microseconds);
    // A new second's text comes from a local time read within it.
    const bool textKnown =
        (known_ && second == second_) || (SecondOf(clock) == second && MakeSecondsText(second));
    if ((together && textKnown) || attempt == kAttempts) {
      last_ = microseconds;
      if (textKnown) return {counter, Text(microseconds)};
      // The second turned at every attempt: the local time is used whole.
      known_ = false;
      localTime_(&local_);
      char* const to = Decimal(SecondsText(text_, local_), local_.wMilliseconds);
      return {counter, std::string_view(text_, static_cast<std::size_t>(to - text_))};
    }
  }
}

bool TraceTimeOfDay::MakeSecondsText(long long second) {
  localTime_(&local_);
  known_ = SecondOf(clock_()) == second;
  if (!known_) return false;
  second_ = second;
  prefixLength_ = static_cast<std::size_t>(SecondsText(text_, local_) - text_);
  return true;
}

std::string_view TraceTimeOfDay::Text(long long microseconds) {
  const auto milliseconds = static_cast<unsigned>((microseconds - second_ * kPerSecond) / kPerMillisecond);
  const char* const end = Decimal(text_ + prefixLength_, milliseconds);
  return std::string_view(text_, static_cast<std::size_t>(end - text_));
}

}  // namespace kd
