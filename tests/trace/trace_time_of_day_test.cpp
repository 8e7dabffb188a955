// A record's StartTime: the local time of day read anew only when the
// second changes, carried forward in between by the record's counter
// reading, and never the text of one second with the milliseconds of
// another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/trace_time_of_day.h"
#include "platform/kernel.h"

namespace {

// A scripted clock: every reading, the local time's included, takes the
// next value of the script (the last one repeats). The local time of a
// reading t is 10 h, t / 60 s minutes, the rest seconds.
struct Script {
  std::vector<long long> readings;
  std::size_t next = 0;
  int localReads = 0;
};
Script* g_script = nullptr;

long long ScriptedMilliseconds() {
  Script& script = *g_script;
  return script.readings[std::min(script.next++, script.readings.size() - 1)];
}

long long ScriptedMicroseconds() { return ScriptedMilliseconds() * 1000; }

void ScriptedLocalTime(SYSTEMTIME* time) {
  ++g_script->localReads;
  const long long reading = ScriptedMilliseconds();
  *time = SYSTEMTIME{};
  time->wHour = 10;
  time->wMinute = static_cast<WORD>(reading / 60'000);
  time->wSecond = static_cast<WORD>(reading / 1000 % 60);
  time->wMilliseconds = static_cast<WORD>(reading % 1000);
}

TEST(TraceTimeOfDay, TheSecondsTextIsMadeOncePerSecondAndTheCounterCarriesIt) {
  struct Case {
    const char* name;
    // The records' counter readings, in microseconds; one text per reading.
    std::vector<long long> counters;
    // The clock in milliseconds, read when the second is new: the clock, the
    // local time and the clock again.
    std::vector<long long> readings;
    std::vector<std::string> texts;
    int localReads;
  };
  const Case cases[] = {
      // Within one second: one local read; the counter tells the
      // milliseconds since it.
      {"same second",
       {50'000'000, 50'015'000, 50'245'999, 50'994'000},
       {7'005},
       {"10:0:7:5", "10:0:7:20", "10:0:7:250", "10:0:7:999"},
       1},
      // Each new second reads the local time again.
      {"next seconds",
       {50'000'000, 50'995'000, 50'996'000, 110'000'000},
       {7'005, 7'005, 7'005, 8'000, 8'000, 8'000, 67'010},
       {"10:0:7:5", "10:0:8:0", "10:0:8:1", "10:1:7:10"},
       3},
      // The second turns between the clock and the local time: the local
      // time is used whole, and the next record reads it again.
      {"turn in between",
       {50'000'000, 50'004'000, 50'010'000},
       {7'999, 8'000, 8'000, 8'004, 8'004, 8'004},
       {"10:0:8:0", "10:0:8:4", "10:0:8:10"},
       2},
      // A clock set back shows from the next second on.
      {"set back",
       {50'000'000, 50'400'000, 50'500'000, 50'600'000},
       {9'500, 9'500, 9'500, 3'600, 3'600, 3'600},
       {"10:0:9:500", "10:0:9:900", "10:0:3:600", "10:0:3:700"},
       2},
      // A counter reading before the second's own, or a second and more
      // after it, reads the clock.
      {"counter far",
       {50'000'000, 49'999'000, 51'500'000},
       {7'005, 7'005, 7'005, 7'004, 7'004, 7'004, 8'505},
       {"10:0:7:5", "10:0:7:4", "10:0:8:505"},
       3},
  };
  for (const Case& c : cases) {
    Script script{c.readings};
    g_script = &script;
    kd::TraceTimeOfDay timeOfDay(&ScriptedMicroseconds, &ScriptedLocalTime);
    ASSERT_EQ(c.counters.size(), c.texts.size()) << c.name;
    for (std::size_t i = 0; i < c.counters.size(); ++i)
      EXPECT_EQ(timeOfDay.At(c.counters[i], 1'000'000), c.texts[i]) << c.name << " " << i;
    EXPECT_EQ(script.localReads, c.localReads) << c.name;
    g_script = nullptr;
  }
}

TEST(TraceTimeOfDay, TheSystemsTextIsTheLocalTimeOfDay) {
  kd::TraceTimeOfDay timeOfDay;
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  const auto text = [&] {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return std::string(timeOfDay.At(counter.QuadPart, frequency.QuadPart));
  };
  const auto ms = [](unsigned h, unsigned m, unsigned s, unsigned milli) { return ((h * 60 + m) * 60 + s) * 1000 + milli; };
  // The first record reads the clock; the second is carried by the counter.
  for (int record = 0; record < 2; ++record) {
    SYSTEMTIME before{};
    GetLocalTime(&before);
    const std::string now = text();
    SYSTEMTIME after{};
    GetLocalTime(&after);
    unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
    ASSERT_EQ(std::sscanf(now.c_str(), "%u:%u:%u:%u", &hour, &minute, &second, &millisecond), 4) << now;
    // Across midnight the order does not hold; the test then only reads the form.
    if (ms(before.wHour, before.wMinute, before.wSecond, before.wMilliseconds) <=
        ms(after.wHour, after.wMinute, after.wSecond, after.wMilliseconds)) {
      EXPECT_GE(ms(hour, minute, second, millisecond), ms(before.wHour, before.wMinute, before.wSecond, before.wMilliseconds)) << now;
      EXPECT_LE(ms(hour, minute, second, millisecond), ms(after.wHour, after.wMinute, after.wSecond, after.wMilliseconds)) << now;
    }
  }
}

}  // namespace
