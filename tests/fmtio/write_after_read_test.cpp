// A message sent after part of a response: the write returns within its
// time-out (a bound of a few seconds for an infinite one) and sends its
// message once and whole, whatever the instrument does with the rest of
// the response: sends it at once, after a pause past the time-out, or
// never; streams on without END until a message stops it; announces more
// data with no byte; or refuses the write. No rest of the earlier response
// reaches a later query's read: each read gets its own answer or fails,
// never another one, and the answers come back once the instrument answers
// again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "support/cut_reading.h"

namespace {

using fmtio_test::kKeep;
using fmtio_test::kReadKinds;
using fmtio_test::ReadKind;
using fmtio_test::ReadStep;
using fmtio_test::ScriptedSession;
using fmtio_test::StatusName;
using fmtio_test::StepKind;
using fmtio_test::StepOutcome;
using AtMessage = ScriptedSession::AtMessage;

// The session's time-out.
constexpr LONG kTimeout = 2000;
// A pause past the time-out, once.
constexpr std::int64_t kPause = kTimeout * 3 / 2;
// A pause past a write's and a read's time-out together.
constexpr std::int64_t kLongPause = kTimeout * 3;
// The new-array limit while a read to the end of a response meets a
// stream.
constexpr std::int64_t kStreamLimit = 1000;
// What "a few seconds" may be: the longest wait of a write whose time-out
// is infinite.
constexpr std::int64_t kFewSeconds = 5000;
// What a call takes beyond its waits: device reads and writes of a
// millisecond, a streamed read of twenty.
constexpr std::int64_t kSlack = 25;

// What the instrument does after the part of its response that the first
// read takes.
enum class Device {
  Ends,                // sends the rest at once
  PausesKeeps,         // sends it after a pause past the time-out
  PausesDiscards,      // the same, but discards it when a message comes
  PausesLong,          // sends it after a pause past a write's and a read's time-out
  NeverEnds,           // never sends it, and drops it when a message comes
  StreamsThenEnds,     // streams without END; a message ends the stream
  StreamsThenStops,    // streams without END; a message stops it there
  SaysMoreWithNoByte,  // more data with no byte, until a message comes
  RefusesAWrite,       // sends the rest at once, refuses the next write
};

struct DeviceRow {
  Device device;
  const char* name;
};

constexpr DeviceRow kDevices[] = {
    {Device::Ends, "ends"},
    {Device::PausesKeeps, "pauses, keeps the rest"},
    {Device::PausesDiscards, "pauses, discards the rest"},
    {Device::PausesLong, "pauses long, keeps the rest"},
    {Device::NeverEnds, "never ends"},
    {Device::StreamsThenEnds, "streams, then ends"},
    {Device::StreamsThenStops, "streams, then stops"},
    {Device::SaysMoreWithNoByte, "more data with no byte"},
    {Device::RefusesAWrite, "refuses a write"},
};


// What the caller does after its first read.
enum class Caller {
  NextQuery,        // writes B? and reads the answer, whatever the write said
  RetriesTheWrite,  // writes B? again while the write fails
  RetriesByFlush,   // flushes again while the write fails
  StopsFirst,       // writes STOP, then B?
  ReadsOn,          // reads on while told more data, then writes B?
  Queries,          // asks B? with Query, whatever the read before said
};

struct CallerRow {
  Caller caller;
  const char* name;
};

constexpr CallerRow kCallers[] = {
    {Caller::NextQuery, "writes its next query"},
    {Caller::RetriesTheWrite, "retries the write"},
    {Caller::RetriesByFlush, "retries by flushing"},
    {Caller::StopsFirst, "stops, then queries"},
    {Caller::ReadsOn, "reads on, then queries"},
    {Caller::Queries, "asks with Query"},
};

// The time-out each write is given: the session's, none, infinite.
constexpr LONG kWriteTimeouts[] = {kKeep, 0, -1};

std::int64_t LongestWait(LONG timeout) {
  if (timeout == kKeep) return kTimeout;
  return timeout < 0 ? kFewSeconds : timeout;
}

// The read that takes an answer without asking for it.
ReadStep AnswerStep(ReadStep step) {
  if (step.kind == StepKind::Query) step.kind = StepKind::Scan;
  return step;
}

class WritesAfterPartOfAResponse : public fmtio_test::CutReadingTest {
 protected:
  // A fresh instrument and session.
  void Restart() {
    session.Close();
    session.ClearScript();
    session.now = 0;
    session.readTakes = 1;
    session.timeout = kTimeout;
    session.refuseWrites = 0;
    session.deviceReads = 0;
    session.waitedForever = false;
    session.ranAway = false;
    session.writes.clear();
    ASSERT_EQ(OpenSession(), S_OK);
  }

  // `first`, then ",9.75" and the terminator, as `device` sends it.
  void Give(Device device, const std::string& first) {
    const std::size_t at = first.size() + 1;
    session.Respond(first + ",9.75\n", {at});
    switch (device) {
      case Device::PausesKeeps:
        session.PauseAt(at, kPause, AtMessage::Keeps);
        break;
      case Device::PausesDiscards:
        session.PauseAt(at, kPause, AtMessage::Discards);
        break;
      case Device::PausesLong:
        session.PauseAt(at, kLongPause, AtMessage::Keeps);
        break;
      case Device::NeverEnds:
        session.PauseAt(at, ScriptedSession::kForever, AtMessage::Discards);
        break;
      case Device::StreamsThenEnds:
        session.StreamAt(at, AtMessage::Keeps);
        break;
      case Device::StreamsThenStops:
        session.StreamAt(at, AtMessage::Discards);
        break;
      case Device::SaysMoreWithNoByte:
        session.NoByteAt(at);
        break;
      default:
        break;
    }
  }

  // `call` and the time it took on the device's clock.
  std::int64_t Timed(const std::function<void()>& call) {
    const std::int64_t start = session.now;
    call();
    return session.now - start;
  }

  // What `step` gives as the first read of `response`.
  StepOutcome Alone(const ReadStep& step, const std::string& response) {
    Restart();
    session.Respond(response);
    return RunStep(step, S_OK);
  }

  // What the row broke of the rule; empty when nothing.
  std::string Run(const DeviceRow& device, const ReadKind& kind, const CallerRow& caller, LONG writeTimeout) {
    std::string broken;
    const auto expect = [&broken](bool holds, const std::string& what) {
      if (!holds) broken += what + "; ";
    };
    const ReadStep answerStep = AnswerStep(kind.step);
    const StepOutcome own = Alone(answerStep, std::string(kind.later) + "\n");

    Restart();
    // A read to the end of a response meets a stream: the limit ends it.
    session.Buffer()->LowerNewArrayLimit(kStreamLimit);
    Give(device.device, kind.first);
    session.Answer("B?\n", std::string(kind.later) + "\n");
    session.Answer("C?\n", "3.5\n");
    std::vector<std::string> sent;
    if (kind.step.kind == StepKind::Query) sent.push_back("Q?\n");
    const StepOutcome first = RunStep(kind.step, S_OK);
    if (caller.caller == Caller::ReadsOn) RunStep(fmtio_test::BufferStep(StepKind::Rest), first.status);
    if (device.device == Device::RefusesAWrite) session.refuseWrites = 1;

    // Every write returns within its time-out, and sends its message
    // unless the device refused it.
    const auto write = [&](std::u16string_view text) {
      const std::string message = kd::WideToAnsi(text);
      HRESULT status = E_FAIL;
      const std::int64_t took = Timed([&] { status = session.WriteStringCstr(text, true, writeTimeout); });
      expect(took <= LongestWait(writeTimeout) + kSlack, message + " took " + std::to_string(took) + " ms");
      expect(status == S_OK || device.device == Device::RefusesAWrite, message + " gave " + StatusName(status));
      if (SUCCEEDED(status)) sent.push_back(message + "\n");
      return status;
    };
    switch (caller.caller) {
      case Caller::NextQuery:
      case Caller::ReadsOn:
        write(u"B?");
        break;
      case Caller::RetriesTheWrite:
        for (int tries = 0; tries < 3 && FAILED(write(u"B?")); ++tries) {
        }
        break;
      case Caller::RetriesByFlush:
        if (FAILED(write(u"B?")) && SUCCEEDED(session.FlushWrite(true, writeTimeout))) sent.push_back("B?\n");
        break;
      case Caller::StopsFirst:
        write(u"STOP");
        write(u"B?");
        break;
      case Caller::Queries:
        break;
    }

    if (caller.caller == Caller::Queries) {
      // The query's flush, its message and its read each wait one time-out
      // at most for the earlier rest; the read one more for the answer.
      std::u16string text;
      HRESULT status = E_FAIL;
      const std::int64_t took = Timed([&] { status = session.Query("B?", "%$Ct", &text); });
      expect(took <= 4 * kTimeout + kSlack, "Query(B?) took " + std::to_string(took) + " ms");
      if (device.device != Device::RefusesAWrite) sent.push_back("B?\n");
      expect(FAILED(status) || kd::WideToAnsi(text) == kind.later,
             "Query(B?) got " + StatusName(status) + " " + testing::PrintToString(kd::WideToAnsi(text)));
    } else {
      // The answer, or a failure; one wait for the earlier rest at most.
      StepOutcome answer;
      const std::int64_t took = Timed([&] { answer = RunStep(answerStep, S_OK); });
      expect(took <= 2 * kTimeout + kSlack, "the answer's read took " + std::to_string(took) + " ms");
      const bool ownAnswer = answer.status == own.status && answer.targets == own.targets;
      expect(ownAnswer || FAILED(answer.status), "B? got " + StatusName(answer.status) + " " +
                                                     testing::PrintToString(answer.text) + ", its answer is " +
                                                     StatusName(own.status) + " " + testing::PrintToString(own.text));
    }

    double value = 0;
    const HRESULT query = session.Query("C?", "%lf", &value);
    expect(query == S_OK && value == 3.5, "C? got " + StatusName(query) + " " + std::to_string(value));
    sent.push_back("C?\n");
    expect(session.Messages() == sent, "the device received " + testing::PrintToString(session.Messages()) +
                                           ", sent were " + testing::PrintToString(sent));
    expect(!session.waitedForever, "a read waited for ever");
    expect(!session.ranAway, "reads went on without end");
    return broken;
  }
};

// A device that streams "1,2,3,..." without END until a message comes, and
// then ends the stream: the stop command goes out within the time-out, by
// every way of writing it, and the next query gets its answer.
TEST_F(WritesAfterPartOfAResponse, AStopCommandReachesADeviceThatStreams) {
  struct Row {
    const char* name;
    std::function<HRESULT(ScriptedSession&)> stop;
    std::int64_t longest;
  };
  const Row rows[] = {
      {"PrintfAndFlush", [](auto& s) { return s.PrintfAndFlush("STOP\n"); }, kTimeout},
      {"WriteStringCstr", [](auto& s) { return s.WriteStringCstr(u"STOP", true, kKeep); }, kTimeout},
      {"WriteStringCstr, time-out 0", [](auto& s) { return s.WriteStringCstr(u"STOP", true, 0); }, 0},
      {"WriteStringCstr, time-out infinite", [](auto& s) { return s.WriteStringCstr(u"STOP", true, -1); }, kFewSeconds},
      {"in two parts, the first flushed without END",
       [](auto& s) {
         HRESULT status = s.Printf("ST");
         if (SUCCEEDED(status)) status = s.FlushWrite(false, kKeep);
         if (SUCCEEDED(status)) status = s.Printf("OP");
         return SUCCEEDED(status) ? s.FlushWrite(true, kKeep) : status;
       },
       kTimeout},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    session.Respond("0\n");
    session.StreamAt(0, AtMessage::Keeps);
    session.Answer("B?\n", "2.5\n");
    LONG value = 0;
    ASSERT_EQ(session.Scanf("%d,", &value), kd::S_IO_MORE_DATA);
    EXPECT_EQ(value, 1);
    HRESULT status = E_FAIL;
    EXPECT_LE(Timed([&] { status = row.stop(session); }), row.longest + kSlack);
    EXPECT_EQ(StatusName(status), "S_OK");
    EXPECT_EQ(session.Messages(), std::vector<std::string>{"STOP\n"});
    EXPECT_FALSE(session.ranAway);
    double answer = 0;
    EXPECT_EQ(StatusName(session.Query("B?", "%lf", &answer)), "S_OK");
    EXPECT_EQ(answer, 2.5);
  }
}

// "1.25,9.75" with a pause past the time-out after "1.25,", read up to
// there, or after "1.25,9" whose "9" comes slowly (the wait is one time-out
// in all, not one per device read), or a pause past the write's and the
// read's time-out together; and "12345" whose END never comes, read until
// the read timed out. The next message goes out once and whole within the
// time-out, and every answer is its own query's or a failure, never
// another value: silence alone never tells that a rest is gone, so the
// answer of a message sent before it ended is dropped with it (after a
// response that never ends, and an instrument that drops it at a message,
// that is B's answer).
TEST_F(WritesAfterPartOfAResponse, AMessageAfterAPauseGoesOnceAndEachAnswerStaysWithItsQuery) {
  struct Row {
    const char* name;
    std::int64_t pause;
    std::size_t pauseAt;
    std::vector<std::u16string> writes;
    const char* answer;  // what B's read gets
  };
  const Row rows[] = {
      {"pause, B?", kPause, 5, {u"B?"}, "S_OK 2.5"},
      {"pause, *CLS, B?", kPause, 5, {u"*CLS", u"B?"}, "S_OK 2.5"},
      {"a slow byte, a pause, B?", kPause, 6, {u"B?"}, "S_OK 2.5"},
      {"a long pause, B?", kLongPause, 5, {u"B?"}, "fails"},
      {"never ends, B?", ScriptedSession::kForever, 5, {u"B?"}, "fails"},
      {"never ends, *CLS, B?", ScriptedSession::kForever, 5, {u"*CLS", u"B?"}, "fails"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    session.Answer("B?\n", "2.5\n");
    session.Answer("C?\n", "3.5\n");
    if (row.pause == ScriptedSession::kForever) {
      session.Respond("12345;\n");
      session.PauseAt(row.pauseAt, ScriptedSession::kForever, AtMessage::Discards);
      std::u16string text;
      EXPECT_EQ(session.ReadStringCstr(text, kKeep), ScriptedSession::kDeviceFailure);
    } else {
      session.Respond("1.25,9.75\n", {5});
      session.PauseAt(row.pauseAt, row.pause, AtMessage::Keeps);
      double first = 0;
      EXPECT_EQ(session.Scanf("%lf,", &first), kd::S_IO_MORE_DATA);
      EXPECT_EQ(first, 1.25);
      session.readTakes = kTimeout / 4;
    }
    std::vector<std::string> sent;
    for (const std::u16string& text : row.writes) {
      HRESULT status = E_FAIL;
      const std::int64_t took = Timed([&] { status = session.WriteStringCstr(text, true, kKeep); });
      EXPECT_EQ(StatusName(status), "S_OK");
      EXPECT_LE(took, kTimeout + kSlack) << "the write of " << kd::WideToAnsi(text);
      sent.push_back(kd::WideToAnsi(text) + "\n");
    }
    EXPECT_EQ(session.Messages(), sent);
    double answer = 0;
    const HRESULT status = session.Scanf("%lf", &answer);
    EXPECT_EQ(SUCCEEDED(status) ? StatusName(status) + " " + fmtio_test::RealName(answer) : "fails", row.answer);
    EXPECT_EQ(StatusName(session.Query("C?", "%lf", &answer)), "S_OK");
    EXPECT_EQ(answer, 3.5);
  }
}

// "1.25,9.75" paused after "1.25," for ever longer, so that its rest ends
// within, or just after, each wait of the calls that follow: B?'s write
// and read, and the queries after it; the instrument answers B? at once
// after the rest, or a moment later. Whatever B's read gets, no later query
// gets another one's answer, and the answers are their own again soon.
TEST_F(WritesAfterPartOfAResponse, AfterALongPauseNoQueryGetsAnotherOnesAnswer) {
  for (std::int64_t pause = kPause; pause <= 8 * kTimeout; pause += kTimeout / 2) {
    for (const std::int64_t answerAfter : {std::int64_t{0}, std::int64_t{5}}) {
      for (const std::int64_t late : {-1, 0, 1}) {
        SCOPED_TRACE("a pause of " + std::to_string(pause + late) + " ms, B answered " +
                     std::to_string(answerAfter) + " ms after the rest");
        Restart();
        session.Respond("1.25,9.75\n");
        session.PauseAt(5, pause + late, AtMessage::Keeps);
        double value = 0;
        ASSERT_EQ(session.Scanf("%lf,", &value), kd::S_IO_MORE_DATA);
        session.Answer("B?\n", "2\n");
        ASSERT_EQ(session.WriteStringCstr(u"B?", true, kKeep), S_OK);
        session.PauseAt(0, answerAfter, AtMessage::Keeps);
        HRESULT status = session.Scanf("%lf", &value);
        EXPECT_TRUE(FAILED(status) || value == 2) << "B? got " << value;
        int right = 0;
        for (int n = 3; n <= 8; ++n) {
          const std::string query = std::to_string(n) + "?";
          session.Answer(query + "\n", std::to_string(n) + "\n");
          status = session.Query(query.c_str(), "%lf", &value);
          EXPECT_TRUE(FAILED(status) || value == n) << query << " got " << value;
          right = SUCCEEDED(status) && value == n ? right + 1 : 0;
        }
        EXPECT_GE(right, 3);
      }
    }
  }
}

// An instrument goes silent right after part of a response and comes back
// having lost what it held: the rest, and the queries sent meanwhile. No
// query gets another one's answer, and the answers come back after no more
// lost queries than there were reads given up meanwhile, and one for the
// rest itself; asked with Query, or written and then read.
TEST_F(WritesAfterPartOfAResponse, AnInstrumentThatLostItsQueueIsAnsweredAgain) {
  for (const bool byQuery : {true, false}) {
    for (const int silentQueries : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(byQuery ? "Query" : "a write, then Scanf") + ", " + std::to_string(silentQueries) +
                   " queries while silent");
      Restart();
      session.Respond("1.25,9.75\n");
      session.PauseAt(5, ScriptedSession::kForever, AtMessage::Keeps);
      double value = 0;
      ASSERT_EQ(session.Scanf("%lf,", &value), kd::S_IO_MORE_DATA);
      // Query n is answered n, once the instrument answers at all.
      int asked = 0;
      const auto ask = [&] {
        ++asked;
        session.Answer("Q?\n", std::to_string(asked) + "\n");
        value = 0;
        HRESULT status = E_FAIL;
        const std::int64_t took = Timed([&] {
          if (byQuery) {
            status = session.Query("Q?", "%lf", &value);
          } else {
            status = session.WriteStringCstr(u"Q?", true, kKeep);
            if (SUCCEEDED(status)) status = session.Scanf("%lf", &value);
          }
        });
        EXPECT_LE(took, 4 * kTimeout + kSlack) << "query " << asked;
        EXPECT_TRUE(FAILED(status) || value == asked) << "query " << asked << " got " << value;
        return SUCCEEDED(status) && value == asked;
      };
      for (int i = 0; i < silentQueries; ++i) {
        // Every answer waits behind a response that never comes.
        session.ClearScript();
        session.Respond("");
        session.PauseAt(0, ScriptedSession::kForever, AtMessage::Discards);
        EXPECT_FALSE(ask()) << "query " << asked << " while silent";
      }
      session.ClearScript();
      int lost = 0;
      while (!ask() && lost <= silentQueries + 1) ++lost;
      EXPECT_LE(lost, silentQueries + 1);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(ask()) << "query " << asked << " after the answers came back";
    }
  }
}

// A message the device refused stays for a retry of the flush, but never
// goes out in front of the bytes of a later write: a write of new bytes
// starts a new message, so a retry of the same write sends it once.
TEST_F(WritesAfterPartOfAResponse, ARefusedMessageNeverGoesInFrontOfTheNext) {
  struct Row {
    const char* name;
    LONG writeBuffer;
    std::function<HRESULT(ScriptedSession&)> then;
    std::vector<std::string> received;
  };
  const Row rows[] = {
      {"the next query", 4096, [](auto& s) { return s.PrintfAndFlush("B?\n"); }, {"B?\n"}},
      {"the same write again", 4096, [](auto& s) { return s.WriteStringCstr(u"*CLS", true, kKeep); }, {"*CLS\n"}},
      {"a flush", 4096, [](auto& s) { return s.FlushWrite(true, kKeep); }, {"*CLS\n"}},
      {"refused in its first part, the next query", 2, [](auto& s) { return s.PrintfAndFlush("B?\n"); }, {"B?\n"}},
      {"refused in its first part, the same write again", 2,
       [](auto& s) { return s.WriteStringCstr(u"*CLS", true, kKeep); }, {"*CLS\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    ASSERT_EQ(session.SetBufferSize(kd::kIoWriteBuffer, row.writeBuffer), S_OK);
    session.refuseWrites = 1;
    EXPECT_EQ(session.WriteStringCstr(u"*CLS", true, kKeep), ScriptedSession::kDeviceFailure);
    EXPECT_EQ(StatusName(row.then(session)), "S_OK");
    EXPECT_EQ(session.Messages(), row.received);
  }
}

// A transport that says more data and gives no byte: the write after a read
// of "abcd" stops draining at the first such read, as a read stops, and
// sends its message; what B? then reads is its answer or a failure.
TEST_F(WritesAfterPartOfAResponse, MoreDataWithNoByteEndsTheDrainAsItEndsARead) {
  session.Respond("abcd,9.75\n");
  session.NoByteAt(4);
  session.Answer("B?\n", "2.5\n");
  BYTE bytes[4] = {};
  ASSERT_EQ(session.ReadBytes(bytes, 4, nullptr, false, kKeep), kd::S_IO_MORE_DATA);
  EXPECT_EQ(StatusName(session.PrintfAndFlush("B?\n")), "S_OK");
  EXPECT_EQ(session.drainReads, 1);
  EXPECT_EQ(session.Messages(), std::vector<std::string>{"B?\n"});
  double answer = 0;
  const HRESULT status = session.Scanf("%lf", &answer);
  EXPECT_TRUE(FAILED(status) || answer == 2.5) << StatusName(status) << " " << answer;
  EXPECT_FALSE(session.ranAway);
}

// A read that takes a response, a token or a number up to its end, or
// skips to a block, meets a device that streams without END: it stops once
// it has taken more than the new-array limit, refused as a list read that
// large is (or, seeking a block, as finding none), and the stop command and
// the next query then go out as after any read that left a response.
TEST_F(WritesAfterPartOfAResponse, AReadToTheEndOfAStreamStopsAtTheNewArrayLimit) {
  struct Row {
    const char* name;
    std::function<HRESULT(ScriptedSession&)> read;
    HRESULT refused;
    const char* response = "0\n";
    std::size_t streamAt = 0;
    const char* stream = "";  // "": "1,2,3,..."
  };
  // A scan into one target of the type of `T`'s.
  const auto scan = []<class T>(const char* format, T) {
    return [format](ScriptedSession& s) {
      T target{};
      return s.Scanf(format, &target);
    };
  };
  const std::u16string text;
  const Row rows[] = {
      {"ReadStringCstr",
       [](auto& s) {
         std::u16string text;
         return s.ReadStringCstr(text, kKeep);
       },
       fmtio_test::kOutOfMemory},
      {"ReadStringBstr",
       [](auto& s) {
         BStr text;
         return s.ReadStringBstr(text.ReleaseAndGetAddressOf(), kKeep);
       },
       fmtio_test::kOutOfMemory},
      {"ReadListSafeArray",
       [](auto& s) {
         SafeArrayHolder array;
         return s.ReadListSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementR8, u",", kKeep);
       },
       fmtio_test::kOutOfMemory},
      {"%$Ct", scan("%$Ct", text), E_OUTOFMEMORY},
      {"%$CT", scan("%$CT", text), E_OUTOFMEMORY},
      {"%$Cs", scan("%$Cs", text), E_OUTOFMEMORY},
      {"%$C[0-9,]", scan("%$C[0-9,]", text), E_OUTOFMEMORY},
      {"%$Bs",
       [](auto& s) {
         BStr text;
         return s.Scanf("%$Bs", text.ReleaseAndGetAddressOf());
       },
       E_OUTOFMEMORY},
      {"%*t", [](auto& s) { return s.Scanf("%*t"); }, E_OUTOFMEMORY},
      {"%10t, its rest dropped",
       [](auto& s) {
         char text[16] = {};
         return s.Scanf("%10t", text);
       },
       E_OUTOFMEMORY},
      {"%*,d", [](auto& s) { return s.Scanf("%*,d"); }, E_OUTOFMEMORY},
      {"%,$Sd",
       [](auto& s) {
         SafeArrayHolder array;
         return s.Scanf("%,$Sd", array.ReleaseAndGetAddressOf());
       },
       E_OUTOFMEMORY},
      {"%lf over endless digits", scan("%lf", 0.0), E_OUTOFMEMORY, "0\n", 0, "1"},
      {"%d over endless digits", scan("%d", LONG{0}), E_OUTOFMEMORY, "0\n", 0, "1"},
      {"%@Hd over endless digits", scan("%@Hd", LONG{0}), E_OUTOFMEMORY, "#H0\n", 2, "1"},
      {"ReadIEEEBlockUI1, seeking the block",
       [](auto& s) {
         BYTE values[4] = {};
         LONG count = 0;
         return s.ReadIEEEBlockUI1(values, 4, &count, true, false, kKeep);
       },
       fmtio_test::kUnexpectedResponse},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    session.Buffer()->LowerNewArrayLimit(kStreamLimit);
    session.Respond(row.response);
    session.StreamAt(row.streamAt, AtMessage::Keeps, row.stream);
    session.Answer("C?\n", "3.5\n");
    EXPECT_EQ(StatusName(row.read(session)), StatusName(row.refused));
    EXPECT_FALSE(session.ranAway);
    EXPECT_LE(session.deviceReads, 4);
    EXPECT_EQ(StatusName(session.WriteStringCstr(u"STOP", true, kKeep)), "S_OK");
    double answer = 0;
    EXPECT_EQ(StatusName(session.Query("C?", "%lf", &answer)), "S_OK");
    EXPECT_EQ(answer, 3.5);
    EXPECT_EQ(session.Messages(), (std::vector<std::string>{"STOP\n", "C?\n"}));
  }
}

// The rule over every device, every kind of first read, every caller and
// every write time-out (a caller that asks with Query takes the session's).
TEST_F(WritesAfterPartOfAResponse, EveryMessageGoesOnceAndNoRestReachesALaterRead) {
  int rows = 0;
  int failed = 0;
  for (const DeviceRow& device : kDevices) {
    for (const ReadKind& kind : kReadKinds) {
      for (const CallerRow& caller : kCallers) {
        for (const LONG timeout : kWriteTimeouts) {
          if (caller.caller == Caller::Queries && timeout != kKeep) continue;
          ++rows;
          const std::string broken = Run(device, kind, caller, timeout);
          EXPECT_EQ(broken, "") << device.name << ", " << kind.name << " read first, " << caller.name
                                << ", writes with the time-out " << timeout;
          if (!broken.empty()) ++failed;
        }
      }
    }
  }
  EXPECT_EQ(failed, 0) << "of " << rows << " rows";
}

}  // namespace
