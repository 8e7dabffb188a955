// A record's StartTime: the local time of day read anew only when the
// second changes, carried forward in between by the record's counter
// reading, and never the text of one second with the milliseconds of
// another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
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

// A machine on which time passes: each reading of the counter, the clock
// or the local time takes a microsecond. The counter counts microseconds
// except while the machine is suspended; the clock and the local time
// (here the same as UTC) read the real time. The thread that makes the
// records may be held up right after it read the counter.
struct Machine {
  static constexpr long long kStart = 1'700'000'007'000'000;  // 2023-11-14 22:13:27 UTC
  long long now = kStart;
  LONGLONG counter = 5'000'000;
  int record = -1;                     // the record being made
  std::vector<long long> heldUp;       // per record: held up after its first counter reading
  bool counterReadInRecord = false;
  std::vector<std::pair<LONGLONG, long long>> counterTimes;  // each counter reading and its real time
  int localReads = 0;

  void Pass(long long microseconds) {
    now += microseconds;
    counter += microseconds;
  }
};
Machine* g_machine = nullptr;

LONGLONG MachineCounter() {
  Machine& machine = *g_machine;
  machine.Pass(1);
  const LONGLONG counter = machine.counter;
  machine.counterTimes.emplace_back(counter, machine.now);
  if (!machine.counterReadInRecord && machine.record >= 0) {
    machine.counterReadInRecord = true;
    if (static_cast<std::size_t>(machine.record) < machine.heldUp.size()) machine.Pass(machine.heldUp[machine.record]);
  }
  return counter;
}

long long MachineClock() {
  g_machine->Pass(1);
  return g_machine->now;
}

long long MillisecondOfDay(long long microseconds) { return microseconds / 1000 % 86'400'000; }

void MachineLocalTime(SYSTEMTIME* time) {
  Machine& machine = *g_machine;
  machine.Pass(1);
  ++machine.localReads;
  const long long ms = MillisecondOfDay(machine.now);
  *time = SYSTEMTIME{};
  time->wHour = static_cast<WORD>(ms / 3'600'000);
  time->wMinute = static_cast<WORD>(ms / 60'000 % 60);
  time->wSecond = static_cast<WORD>(ms / 1000 % 60);
  time->wMilliseconds = static_cast<WORD>(ms % 1000);
}

struct Record {
  LONGLONG counter;
  std::string text;
};

Record MakeRecord(kd::TraceTimeOfDay& timeOfDay) {
  const LONGLONG counter = MachineCounter();
  return {counter, std::string(timeOfDay.At(counter, 1'000'000))};
}

long long ParsedMilliseconds(const std::string& text) {
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
  if (std::sscanf(text.c_str(), "%u:%u:%u:%u", &hour, &minute, &second, &millisecond) != 4) return -1;
  return ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
}

// Every record's StartTime is the time of day at its own counter reading,
// to the millisecond (read at most a millisecond later), and no record's
// is before the one before it, whether the thread is held up between its
// readings or the machine is suspended between records.
TEST(TraceTimeOfDay, EachRecordHasTheTimeOfItsCounterReadingAndNoneGoesBack) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, long long>> heldUp;  // record, microseconds
    int heldUpEvery = 0;                            // records: held up 5 ms at each
    int suspendedBefore = -1;                       // the record after the suspend
    long long suspended = 0;
  };
  const Case cases[] = {
      {"steady", {}},
      {"held up 5 ms at the first record", {{0, 5'000}}},
      {"held up 5 ms at a second's first record", {{1000, 5'000}}},
      {"held up 5 ms within a second", {{1500, 5'000}}},
      {"held up 0.9 ms at a second's first record", {{2000, 900}}},
      {"held up 5 ms at every seventh record", {}, 7},
      {"suspended for 3 s", {}, 0, 500, 3'000'000},
      {"suspended for 0.4 s at the end of a second", {}, 0, 990, 400'000},
  };
  constexpr int kRecords = 2500;  // 1 ms apart: into a third second
  for (const Case& c : cases) {
    Machine machine;
    g_machine = &machine;
    machine.heldUp.assign(kRecords, 0);
    for (const auto& [record, microseconds] : c.heldUp) machine.heldUp[record] = microseconds;
    for (int record = 0; c.heldUpEvery > 0 && record < kRecords; record += c.heldUpEvery)
      machine.heldUp[record] = 5'000;
    kd::TraceTimeOfDay timeOfDay(&MachineClock, &MachineLocalTime);
    long long suspendedTotal = 0;
    long long previous = -1;
    int wrong = 0;
    int back = 0;
    std::string first;
    for (int record = 0; record < kRecords; ++record) {
      if (record == c.suspendedBefore) {
        machine.now += c.suspended;
        suspendedTotal += c.suspended;
      }
      // Records start 1 ms apart, unless a hold-up made one late.
      const long long start = Machine::kStart + suspendedTotal + record * 1000LL;
      if (machine.now < start) machine.Pass(start - machine.now);
      machine.record = record;
      machine.counterReadInRecord = false;
      const Record made = MakeRecord(timeOfDay);
      const auto at = std::find_if(machine.counterTimes.rbegin(), machine.counterTimes.rend(),
                                   [&](const auto& reading) { return reading.first == made.counter; });
      ASSERT_NE(at, machine.counterTimes.rend()) << c.name;
      const long long expected = MillisecondOfDay(at->second);
      const long long shown = ParsedMilliseconds(made.text);
      const bool onTime = shown == expected || shown == expected + 1;
      if (!onTime) ++wrong;
      if (shown < previous) ++back;
      if ((!onTime || shown < previous) && first.empty())
        first = "record " + std::to_string(record) + ": " + made.text + " for " + std::to_string(expected % 60'000) +
                " ms into the minute";
      previous = shown;
    }
    EXPECT_EQ(wrong, 0) << c.name << "; first " << first;
    EXPECT_EQ(back, 0) << c.name << "; first " << first;
    g_machine = nullptr;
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
