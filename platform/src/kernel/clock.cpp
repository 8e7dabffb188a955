// The performance counter, wall-clock time and the tick count.
//
// The performance counter counts nanoseconds of the monotonic clock, so its
// frequency is 1 GHz (Windows reports 10 MHz; callers divide by the frequency
// and never assume a value).
#include <ctime>

#include "platform/kernel.h"

namespace {

constexpr LONGLONG kCounterFrequency = 1'000'000'000;

timespec Now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts;
}

SYSTEMTIME ToSystemTime(const std::tm& tm, long nanoseconds) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);  // 0 = Sunday on both sides
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  // A leap second shows as :60 in C; SYSTEMTIME has no room for it.
  st.wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  st.wMilliseconds = static_cast<WORD>(nanoseconds / 1'000'000);
  return st;
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const timespec ts = Now(CLOCK_MONOTONIC);
  count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * kCounterFrequency + ts.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  const timespec ts = Now(CLOCK_REALTIME);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  *st = ToSystemTime(tm, ts.tv_nsec);
}

void GetSystemTime(SYSTEMTIME* st) {
  if (!st) return;
  const timespec ts = Now(CLOCK_REALTIME);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  *st = ToSystemTime(tm, ts.tv_nsec);
}

// Milliseconds since the system started, suspended time included, wrapping
// after 49.7 days as on Windows.
DWORD GetTickCount() {
  const timespec ts = Now(CLOCK_BOOTTIME);
  const auto ms = static_cast<unsigned long long>(ts.tv_sec) * 1000u +
                  static_cast<unsigned long long>(ts.tv_nsec / 1'000'000);
  return static_cast<DWORD>(ms);
}
