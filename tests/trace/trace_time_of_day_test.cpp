// A record's StartTime: the local time of day at the record's own counter
// reading, to the millisecond, never before the record before it; the
// "h:m:s:" text made once per second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/trace_time_of_day.h"
#include "platform/kernel.h"

namespace {

// A machine on which time passes: each reading of the counter, the clock
// or the local time takes a microsecond. The counter counts microseconds
// except while the machine is suspended; the clock and the local time
// (here the same as UTC) read the real time plus the clock's setting. The
// thread that makes the records may be held up right after it read the
// counter.
struct Machine {
  static constexpr long long kStart = 1'700'000'007'000'000;  // 2023-11-14 22:13:27 UTC
  long long now = kStart;
  LONGLONG counter = 5'000'000;
  long long clockSetting = 0;
  long long heldUp = 0;  // after the next counter reading
  std::vector<std::pair<LONGLONG, long long>> counterClocks;  // each counter reading and the clock then
  int localReads = 0;

  void Pass(long long microseconds) {
    now += microseconds;
    counter += microseconds;
  }
  long long Clock() const { return now + clockSetting; }
};
Machine* g_machine = nullptr;

LONGLONG MachineCounter() {
  Machine& machine = *g_machine;
  machine.Pass(1);
  const LONGLONG counter = machine.counter;
  machine.counterClocks.emplace_back(counter, machine.Clock());
  machine.Pass(std::exchange(machine.heldUp, 0));
  return counter;
}

long long MachineClock() {
  g_machine->Pass(1);
  return g_machine->Clock();
}

long long MillisecondOfDay(long long microseconds) { return microseconds / 1000 % 86'400'000; }

void MachineLocalTime(SYSTEMTIME* time) {
  Machine& machine = *g_machine;
  machine.Pass(1);
  ++machine.localReads;
  const long long ms = MillisecondOfDay(machine.Clock());
  *time = SYSTEMTIME{};
  time->wHour = static_cast<WORD>(ms / 3'600'000);
  time->wMinute = static_cast<WORD>(ms / 60'000 % 60);
  time->wSecond = static_cast<WORD>(ms / 1000 % 60);
  time->wMilliseconds = static_cast<WORD>(ms % 1000);
}

long long ParsedMilliseconds(const std::string& text) {
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
  if (std::sscanf(text.c_str(), "%u:%u:%u:%u", &hour, &minute, &second, &millisecond) != 4) return -1;
  return ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
}

// What happens to the machine while records are made 1 ms apart.
struct Timeline {
  std::vector<std::pair<int, long long>> heldUp;  // record, microseconds
  int heldUpEvery = 0;                            // records: held up 5 ms at each
  int suspendedBefore = -1;                       // the record after the suspend
  long long suspended = 0;
  int setBackBefore = -1;                         // the record after the clock was set back
  long long setBack = 0;
};

struct Shown {
  long long shown;     // the StartTime, in milliseconds of the day
  long long expected;  // the clock's, at the record's counter reading
};

struct Records {
  std::vector<Shown> records;
  int localReads = 0;
};

// `records` records, the first `phase` microseconds into a second.
Records MakeRecords(const Timeline& timeline, long long phase, int records) {
  Machine machine;
  g_machine = &machine;
  machine.Pass(phase);
  kd::TraceTimeOfDay timeOfDay(&MachineCounter, &MachineClock, &MachineLocalTime);
  Records run;
  long long suspendedTotal = 0;
  for (int record = 0; record < records; ++record) {
    if (record == timeline.suspendedBefore) {
      machine.now += timeline.suspended;
      suspendedTotal += timeline.suspended;
    }
    if (record == timeline.setBackBefore) machine.clockSetting -= timeline.setBack;
    // Records start 1 ms apart, unless a hold-up made one late.
    const long long start = Machine::kStart + phase + suspendedTotal + record * 1000LL;
    if (machine.now < start) machine.Pass(start - machine.now);
    for (const auto& [at, microseconds] : timeline.heldUp)
      if (at == record) machine.heldUp = microseconds;
    if (timeline.heldUpEvery > 0 && record % timeline.heldUpEvery == 0) machine.heldUp = 5'000;
    const kd::TraceTimeOfDay::Start made = timeOfDay.Now(1'000'000);
    const auto at = std::find_if(machine.counterClocks.rbegin(), machine.counterClocks.rend(),
                                 [&](const auto& reading) { return reading.first == made.counter; });
    const long long expected = at == machine.counterClocks.rend() ? -1 : MillisecondOfDay(at->second);
    run.records.push_back({ParsedMilliseconds(std::string(made.text)), expected});
  }
  run.localReads = machine.localReads;
  g_machine = nullptr;
  return run;
}

// Whatever holds the thread up between its readings or suspends the
// machine between records, and wherever in a second the records fall.
TEST(TraceTimeOfDay, EachRecordHasTheTimeOfItsCounterReadingAndNoneGoesBack) {
  struct Case {
    const char* name;
    Timeline timeline;
  };
  const Case cases[] = {
      {"steady", {}},
      {"held up 5 ms at the first record", {{{0, 5'000}}}},
      {"held up 5 ms at a second's first record", {{{1000, 5'000}}}},
      {"held up 5 ms within a second", {{{1500, 5'000}}}},
      {"held up 0.9 ms at a second's first record", {{{2000, 900}}}},
      {"held up 5 ms at every seventh record", {{}, 7}},
      {"suspended for 3 s", {{}, 0, 500, 3'000'000}},
      {"suspended for 0.4 s at the end of a second", {{}, 0, 990, 400'000}},
  };
  // Near a second's end the second turns between a record's readings.
  const long long phases[] = {0, 500, 995, 996, 997, 998, 999};
  constexpr int kRecords = 2500;  // into a third second
  for (const Case& c : cases) {
    for (const long long phase : phases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(phase) + " us into a millisecond");
      const Records run = MakeRecords(c.timeline, phase, kRecords);
      int late = 0;
      int back = 0;
      std::string first;
      std::set<long long> seconds;
      for (std::size_t i = 0; i < run.records.size(); ++i) {
        const Shown& record = run.records[i];
        const bool onTime = record.shown == record.expected || record.shown == record.expected + 1;
        const bool goesBack = i > 0 && record.shown < run.records[i - 1].shown;
        late += onTime ? 0 : 1;
        back += goesBack ? 1 : 0;
        if ((!onTime || goesBack) && first.empty())
          first = "record " + std::to_string(i) + " shows " + std::to_string(record.shown % 60'000) + " ms into the minute for " +
                  std::to_string(record.expected % 60'000);
        seconds.insert(record.shown / 1000);
      }
      EXPECT_EQ(late, 0) << first;
      EXPECT_EQ(back, 0) << first;
      // Again only when the second turned during the reading.
      EXPECT_LE(run.localReads, 2 * static_cast<int>(seconds.size()));
    }
  }
}

// A clock that reads up to a second before the last record's time holds
// that time until it passes it; further back, it shows at once, as a new
// setting of the clock.
TEST(TraceTimeOfDay, AClockSetBackHoldsTheTimeUpToASecond) {
  struct Case {
    long long setBack;  // microseconds, between the records 999 and 1000 (1 ms apart)
    bool held;
  };
  const Case cases[] = {{300'000, true}, {1'000'000, true}, {1'500'000, false}, {3'600'000'000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("set back by " + std::to_string(c.setBack) + " us");
    Timeline timeline;
    timeline.setBackBefore = 1000;
    timeline.setBack = c.setBack;
    const Records run = MakeRecords(timeline, 0, 2500);
    const long long before = run.records[999].shown;
    for (std::size_t i = 0; i < run.records.size(); ++i) {
      const Shown& record = run.records[i];
      const long long wanted = i >= 1000 && c.held ? std::max(record.expected, before) : record.expected;
      EXPECT_TRUE(record.shown == wanted || record.shown == wanted + 1)
          << "record " << i << ": " << record.shown << " for " << wanted;
    }
  }
}

TEST(TraceTimeOfDay, TheSystemsTextIsTheLocalTimeOfDay) {
  kd::TraceTimeOfDay timeOfDay;
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  const auto ms = [](const SYSTEMTIME& t) {
    return ((t.wHour * 60LL + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  };
  // The first record makes the seconds text; the second finds it made.
  for (int record = 0; record < 2; ++record) {
    SYSTEMTIME before{};
    LARGE_INTEGER counterBefore{};
    GetLocalTime(&before);
    QueryPerformanceCounter(&counterBefore);
    const kd::TraceTimeOfDay::Start start = timeOfDay.Now(frequency.QuadPart);
    const std::string text(start.text);
    LARGE_INTEGER counterAfter{};
    SYSTEMTIME after{};
    QueryPerformanceCounter(&counterAfter);
    GetLocalTime(&after);
    EXPECT_GE(start.counter, counterBefore.QuadPart);
    EXPECT_LE(start.counter, counterAfter.QuadPart);
    const long long shown = ParsedMilliseconds(text);
    ASSERT_GE(shown, 0) << text;
    // Across midnight the order does not hold; the test then only reads the form.
    if (ms(before) <= ms(after)) {
      EXPECT_GE(shown, ms(before)) << text;
      EXPECT_LE(shown, ms(after)) << text;
    }
  }
}

}  // namespace
