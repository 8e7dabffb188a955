// A record's StartTime: the local time of day read anew only when the
// second changes, and never the text of one second with the milliseconds
// of another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/trace_time_of_day.h"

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

void ScriptedLocalTime(SYSTEMTIME* time) {
  ++g_script->localReads;
  const long long reading = ScriptedMilliseconds();
  *time = SYSTEMTIME{};
  time->wHour = 10;
  time->wMinute = static_cast<WORD>(reading / 60'000);
  time->wSecond = static_cast<WORD>(reading / 1000 % 60);
  time->wMilliseconds = static_cast<WORD>(reading % 1000);
}

TEST(TraceTimeOfDay, TheSecondsTextIsMadeOncePerSecond) {
  struct Case {
    const char* name;
    // In order: the clock, then, when the second is new, the local time and
    // the clock again.
    std::vector<long long> readings;
    std::vector<std::string> texts;  // one per call
    int localReads;
  };
  const Case cases[] = {
      // Within one second: one local read; the milliseconds are the clock's
      // first reading, the moment the record starts.
      {"same second", {7'005, 7'020, 7'030, 7'250, 7'999}, {"10:0:7:5", "10:0:7:250", "10:0:7:999"}, 1},
      // Each new second reads the local time again.
      {"next seconds",
       {7'005, 7'005, 7'005, 8'000, 8'000, 8'000, 8'001, 67'010, 67'010, 67'010},
       {"10:0:7:5", "10:0:8:0", "10:0:8:1", "10:1:7:10"},
       3},
      // The second turns between the clock and the local time: the local
      // time is used whole, and the next call reads it again.
      {"turn in between",
       {7'999, 8'000, 8'000, 8'004, 8'004, 8'004, 8'010},
       {"10:0:8:0", "10:0:8:4", "10:0:8:10"},
       2},
      // A clock set back is a new second too.
      {"set back",
       {9'500, 9'500, 9'500, 3'200, 3'200, 3'200, 9'501, 9'501, 9'501},
       {"10:0:9:500", "10:0:3:200", "10:0:9:501"},
       3},
  };
  for (const Case& c : cases) {
    Script script{c.readings};
    g_script = &script;
    kd::TraceTimeOfDay timeOfDay(&ScriptedMilliseconds, &ScriptedLocalTime);
    for (const std::string& text : c.texts) EXPECT_EQ(timeOfDay.Now(), text) << c.name;
    EXPECT_EQ(script.localReads, c.localReads) << c.name;
    g_script = nullptr;
  }
}

TEST(TraceTimeOfDay, TheSystemsTextIsTheLocalTimeOfDay) {
  kd::TraceTimeOfDay timeOfDay;
  SYSTEMTIME before{};
  GetLocalTime(&before);
  const std::string text(timeOfDay.Now());
  SYSTEMTIME after{};
  GetLocalTime(&after);
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%u:%u:%u:%u", &hour, &minute, &second, &millisecond), 4) << text;
  const auto ms = [](unsigned h, unsigned m, unsigned s, unsigned milli) { return ((h * 60 + m) * 60 + s) * 1000 + milli; };
  const unsigned now = ms(hour, minute, second, millisecond);
  // Across midnight the order does not hold; the test then only reads the form.
  if (ms(before.wHour, before.wMinute, before.wSecond, before.wMilliseconds) <=
      ms(after.wHour, after.wMinute, after.wSecond, after.wMilliseconds)) {
    EXPECT_GE(now, ms(before.wHour, before.wMinute, before.wSecond, before.wMilliseconds)) << text;
    EXPECT_LE(now, ms(after.wHour, after.wMinute, after.wSecond, after.wMilliseconds)) << text;
  }
}

}  // namespace
