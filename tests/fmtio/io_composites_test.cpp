// The session's composites: which Checked members check and when, the order
// of command, value and check, the formatted writes, reads and queries, and
// the time-outs they hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fmtio/io_session.h"
#include "platform/bstr.h"
#include "support/arrays.h"
#include "support/scripted_session.h"

namespace {

using fmtio_test::Bytes;
using fmtio_test::kKeep;
using fmtio_test::ScriptedSession;
using kd::S_IO_MORE_DATA;

// Tests the composite members of kd::CIoSession: Checked forms that poll the instrument status,
// queries that write a command and then read its reply, Printf/Scanf/Query formatting and the
// time-out forms. The fixture's scripted session queues replies through Respond and records device
// writes, and its poller counts polls and returns its status from each check. kInstrumentError is
// a failure code for the poller to return, which shows that a check's result becomes the member's
// result. TimeoutPoller is opened into the session in one test to record which transport time-out
// was in force at each poll.
constexpr HRESULT kInstrumentError = KD_HR(0x80047001);

// Notes the transport's time-out at each poll.
class TimeoutPoller final : public kd::IInstrErrorPoller {
 public:
  // Holds a reference to the session, so the session must outlive the poller.
  explicit TimeoutPoller(ScriptedSession& session) : session_(session) {}
  // Records the transport's time-out as each check runs and always succeeds, so only the timing
  // shows in the results.
  HRESULT PollInstrumentStatus() override {
    seen.push_back(session_.timeout);
    return S_OK;
  }
  // One entry per poll, in call order.
  std::vector<LONG> seen;

 private:
  ScriptedSession& session_;
};

class Composites : public fmtio_test::SessionFixture {};

// Each Checked member runs with its flag false and then true. It must poll once when the flag is
// true, or when the member checks regardless (checksWithoutFlag), and must not poll otherwise.
// Lambdas that ignore their bool belong to members without a flag, which always check. For
// example, ReadNumberI4Checked with false polls 0 times.
TEST_F(Composites, EachCheckedMemberChecksAsItsFlagSays) {
  // A response that every read below can take.
  const std::string block = Bytes({'#', '1', '4', 0, 0, 0, 1});
  struct Row {
    const char* member;
    std::string response;  // empty for writes
    std::function<HRESULT(kd::CIoSession&, bool)> call;
    bool checksWithoutFlag;
  };
  BYTE byte = 0;
  LONG number = 0;
  std::u16string text;
  LONG list[4] = {};
  LONG written = 0;
  SafeArrayHolder array;
  const LONG one[] = {1};
  const Row rows[] = {
      {"ReadNumberI4Checked", "1\n", [&](auto& s, bool f) { return s.ReadNumberI4Checked(number, f, kKeep); }, false},
      {"ReadListI4Checked", "1\n", [&](auto& s, bool) { return s.ReadListI4Checked(list, 4, nullptr, u",", kKeep); },
       true},
      {"ReadStringCstrChecked", "x\n", [&](auto& s, bool) { return s.ReadStringCstrChecked(text, kKeep); }, true},
      {"ReadByteChecked", "x\n", [&](auto& s, bool) { return s.ReadByteChecked(&byte, kKeep); }, true},
      {"ReadBytesChecked", "x\n", [&](auto& s, bool f) { return s.ReadBytesChecked(&byte, 1, nullptr, f, kKeep); },
       false},
      {"ReadIEEEBlockI4Checked", block,
       [&](auto& s, bool f) { return s.ReadIEEEBlockI4Checked(list, 4, nullptr, false, f, kKeep); }, false},
      {"ReadIEEEBlockR4Checked", block,
       [&](auto& s, bool f) {
         float value = 0;
         return s.ReadIEEEBlockR4Checked(&value, 1, nullptr, false, f, kKeep);
       },
       true},
      {"ReadIEEEBlockSafeArrayChecked", block,
       [&](auto& s, bool f) {
         return s.ReadIEEEBlockSafeArrayChecked(array.ReleaseAndGetAddressOf(), kd::kIoElementI4, false, f, kKeep);
       },
       false},
      {"QueryListI2Checked", "1\n",
       [&](auto& s, bool) {
         SHORT shorts[2] = {};
         return s.QueryListI2Checked(u"L?", shorts, 2, nullptr, u",", kKeep);
       },
       true},
      {"QueryNumberR8Checked", "1\n",
       [&](auto& s, bool f) {
         double value = 0;
         return s.QueryNumberR8Checked(u"V?", value, f, kKeep);
       },
       false},
      {"WriteNumberI2Checked", "", [&](auto& s, bool f) { return s.WriteNumberI2Checked(1, f, kKeep); }, false},
      {"WriteBytesChecked", "", [&](auto& s, bool f) { return s.WriteBytesChecked(&byte, 1, &written, f, kKeep); },
       false},
      {"WriteCmdListI4Checked", "",
       [&](auto& s, bool f) { return s.WriteCmdListI4Checked(u"L ", one, 1, u",", f, kKeep); }, false},
      {"WriteCmdIEEEBlockI4Checked", "",
       [&](auto& s, bool f) { return s.WriteCmdIEEEBlockI4Checked(u"B ", one, 1, f, kKeep); }, false},
      {"WriteStringPszChecked", "", [&](auto& s, bool f) { return s.WriteStringPszChecked(u"x", f, kKeep); }, false},
      {"ReadIEEEBlockR8Checked", Bytes({'#', '1', '8', 0, 0, 0, 0, 0, 0, 0, 0}),
       [&](auto& s, bool f) {
         double value = 0;
         return s.ReadIEEEBlockR8Checked(&value, 1, nullptr, false, f, kKeep);
       },
       true},
      {"ReadIEEEBlockUI1Checked", block,
       [&](auto& s, bool f) { return s.ReadIEEEBlockUI1Checked(&byte, 1, nullptr, false, f, kKeep); }, false},
      {"ReadBytesSafeArrayChecked", "x\n",
       [&](auto& s, bool f) { return s.ReadBytesSafeArrayChecked(array.ReleaseAndGetAddressOf(), 1, f, kKeep); },
       false},
      {"ReadListSafeArrayChecked", "1\n",
       [&](auto& s, bool) {
         return s.ReadListSafeArrayChecked(array.ReleaseAndGetAddressOf(), kd::kIoElementR4, u",", kKeep);
       },
       true},
      {"QueryStringBstrChecked", "x\n",
       [&](auto& s, bool) {
         BStr reply;
         return s.QueryStringBstrChecked(u"S?", reply.ReleaseAndGetAddressOf(), kKeep);
       },
       true},
      {"WriteByteChecked", "", [&](auto& s, bool f) { return s.WriteByteChecked('x', f, kKeep); }, false},
      {"WriteListR4Checked", "",
       [&](auto& s, bool f) {
         const float values[] = {1.0f};
         return s.WriteListR4Checked(values, 1, u",", f, kKeep);
       },
       false},
      {"WriteIEEEBlockSafeArrayChecked", "",
       [&](auto& s, bool f) {
         SafeArrayHolder bytes = fmtio_test::MakeArray<BYTE>(VT_UI1, {1});
         return s.WriteIEEEBlockSafeArrayChecked(bytes.Get(), f, kKeep);
       },
       false},
      {"WriteBytesSafeArrayChecked", "",
       [&](auto& s, bool f) {
         SafeArrayHolder bytes = fmtio_test::MakeArray<BYTE>(VT_UI1, {1});
         return s.WriteBytesSafeArrayChecked(bytes.Get(), 1, nullptr, f, kKeep);
       },
       false},
  };
  for (const Row& row : rows) {
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(testing::Message() << row.member << " flag " << flag);
      // Both sides are flushed before each call, so neither a leftover reply nor buffered output
      // from the previous row feeds this one.
      ASSERT_EQ(session.FlushRead(kKeep), S_OK);
      ASSERT_EQ(session.FlushWrite(false, kKeep), S_OK);
      // Write rows have an empty response and queue nothing.
      if (!row.response.empty()) session.Respond(row.response);
      poller.polls = 0;
      // Any success code passes, including S_IO_MORE_DATA when a read leaves part of "x\n" unread.
      EXPECT_GE(row.call(session, flag), 0);
      EXPECT_EQ(poller.polls, flag || row.checksWithoutFlag ? 1 : 0);
    }
  }
}

// A failed command stops the query before the read and the check, so value keeps 7. A failing
// check comes after the read has already stored 1, and its code is what the member returns.
TEST_F(Composites, TheCheckRunsOnlyAfterSuccessAndItsResultIsTheMembers) {
  LONG value = 7;
  session.failWritesAfter = 0;
  EXPECT_EQ(session.QueryNumberI4Checked(u"*OPC?", value, true, kKeep), ScriptedSession::kDeviceFailure);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(session.deviceReads, 0);
  EXPECT_EQ(poller.polls, 0);

  session.failWritesAfter = -1;
  poller.status = kInstrumentError;
  session.Respond("1\n");
  EXPECT_EQ(session.QueryNumberI4Checked(u"*OPC?", value, true, kKeep), kInstrumentError);
  EXPECT_EQ(value, 1);
}

// Without flushRead the rest of "1;2\n" stays, and the next string read gets ";2". With it, that
// rest is dropped and the second response "next" is read, and the same flag also makes the member
// poll.
TEST_F(Composites, QueryNumberI4CheckedDropsTheRestOnlyWithFlushRead) {
  session.Respond("1;2\n");
  LONG value = 0;
  EXPECT_EQ(session.QueryNumberI4Checked(u"*RST;*OPC?", value, false, kKeep), S_OK);
  EXPECT_EQ(poller.polls, 0);
  std::u16string rest;
  EXPECT_EQ(session.ReadStringCstr(rest, kKeep), S_OK);
  EXPECT_EQ(rest, u";2");

  session.Respond("1;2\n");
  session.Respond("next\n");
  EXPECT_EQ(session.QueryNumberI4Checked(u"*RST;*OPC?", value, true, kKeep), S_OK);
  EXPECT_EQ(poller.polls, 1);
  EXPECT_EQ(session.ReadStringCstr(rest, kKeep), S_OK);
  EXPECT_EQ(rest, u"next");
}

// Each composite puts the command, its value and the terminator into one device write; only the
// Checked member among the three polls.
TEST_F(Composites, ACommandAndItsValueLeaveInOneMessage) {
  EXPECT_EQ(session.WriteCmdNumberR8(u":VOLT ", 1.5, true, kKeep), S_OK);
  const SHORT shorts[] = {1, 2};
  EXPECT_EQ(session.WriteCmdListI2Checked(u":LIST ", shorts, 2, u",", true, kKeep), S_OK);
  EXPECT_EQ(session.WriteCmdIEEEBlockI2(u":DATA ", shorts, 1, true, kKeep), S_OK);
  ASSERT_EQ(session.writes.size(), 3u);
  // The double is formatted with six decimals, like %f.
  EXPECT_EQ(session.writes[0].bytes, ":VOLT 1.500000\n");
  EXPECT_EQ(session.writes[1].bytes, ":LIST 1,2\n");
  // One I2 element becomes a two-byte block, "#12", with its bytes in the order 0, 1.
  EXPECT_EQ(session.writes[2].bytes, Bytes({':', 'D', 'A', 'T', 'A', ' ', '#', '1', '2', 0, 1, '\n'}));
  EXPECT_EQ(poller.polls, 1);
}

// ReadNumberI4 consumes "1" and leaves ",2\n". Query drops that before it writes "*IDN?", so the
// identity comes from the second response.
TEST_F(Composites, AQueryDropsTheRestOfAnEarlierResponseBeforeItAsks) {
  session.Respond("1,2\n");
  LONG first = 0;
  ASSERT_EQ(session.ReadNumberI4(first, false, kKeep), S_OK);
  session.Respond("Volkarn,Rx6\n");
  std::u16string identity;
  EXPECT_EQ(session.Query("*IDN?", "%$Ct", &identity), S_OK);
  EXPECT_EQ(identity, u"Volkarn,Rx6");
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, "*IDN?\n");

  // The read format's arguments follow the write format's.
  session.Respond("42\n");
  LONG reply = 0;
  // "MEAS? %d" takes 3 for the command and "%d" reads into &reply, and QueryChecked polls once.
  EXPECT_EQ(session.QueryChecked("MEAS? %d", "%d", 3, &reply), S_OK);
  EXPECT_EQ(reply, 42);
  EXPECT_EQ(session.writes.back().bytes, "MEAS? 3\n");
  EXPECT_EQ(poller.polls, 1);
}

// What the read would refuse goes out as no command: an answer left unread
// would be taken for the next query's.
TEST_F(Composites, AQueryRefusesItsArgumentsBeforeItsCommandGoesOut) {
  using fmtio_test::kInvalidValue;
  using fmtio_test::kNullPointer;
  // Each case passes something its read would refuse; it must return the listed code while
  // session.writes stays empty.
  LONG values[2] = {};
  SAFEARRAY* array = nullptr;
  const struct {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> query;
  } cases[] = {
      {"QueryStringBstr", kNullPointer, [&] { return session.QueryStringBstr(u"S?", nullptr, kKeep); }},
      {"QueryStringBstrChecked", kNullPointer,
       [&] { return session.QueryStringBstrChecked(u"S?", nullptr, kKeep); }},
      {"QueryListSafeArray", kNullPointer,
       [&] { return session.QueryListSafeArray(u"L?", nullptr, kd::kIoElementI4, u",", kKeep); }},
      {"QueryListSafeArrayChecked code", kInvalidValue,
       [&] { return session.QueryListSafeArrayChecked(u"L?", &array, 3, u",", kKeep); }},
      {"QueryListI4", kNullPointer, [&] { return session.QueryListI4(u"L?", nullptr, 2, nullptr, u",", kKeep); }},
      {"QueryListI4Checked", kInvalidValue,
       [&] { return session.QueryListI4Checked(u"L?", values, -1, nullptr, u",", kKeep); }},
      {"QueryListBstr", kNullPointer, [&] { return session.QueryListBstr(u"L?", nullptr, 2, nullptr, u",", kKeep); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.query(), c.expected);
    EXPECT_TRUE(session.writes.empty());
  }
  // The next query gets its own answer.
  session.Respond("ok\n");
  BStr reply;
  // Only this query's write is recorded, and it reads the reply queued for it.
  EXPECT_EQ(session.QueryStringBstr(u"S?", reply.ReleaseAndGetAddressOf(), kKeep), S_OK);
  EXPECT_EQ(reply.View(), u"ok");
  EXPECT_EQ(session.writes.size(), 1u);
}

// Printf only buffers; the explicit flush sends "VOLT 2.5\n", and PrintfAndFlush sends its own
// message at once.
TEST_F(Composites, PrintfLeavesItsOutputInTheBufferUntilAFlush) {
  EXPECT_EQ(session.Printf("VOLT %.1f", 2.5), S_OK);
  EXPECT_TRUE(session.writes.empty());
  EXPECT_EQ(session.FlushWrite(true, kKeep), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, "VOLT 2.5\n");
  EXPECT_EQ(session.PrintfAndFlush("*CLS"), S_OK);
  EXPECT_EQ(session.writes.back().bytes, "*CLS\n");
  EXPECT_EQ(poller.polls, 1);

  session.Respond("5 rest\n");
  LONG value = 0;
  // "%d" reads 5 and leaves " rest\n", hence S_IO_MORE_DATA; "%*s" then consumes the word without
  // storing it, and ScanfAndFlush raises the poll count to 2.
  EXPECT_EQ(session.Scanf("%d", &value), S_IO_MORE_DATA);
  EXPECT_EQ(session.ScanfAndFlush("%*s"), S_OK);
  EXPECT_EQ(poller.polls, 2);

  // After Close, the formatted members return kNotInitialized.
  ASSERT_EQ(session.Close(), S_OK);
  EXPECT_EQ(session.Printf("x"), fmtio_test::kNotInitialized);
  EXPECT_EQ(session.Query("x", "%d", &value), fmtio_test::kNotInitialized);
}

TEST_F(Composites, TheTimeoutFormsHoldTheirTimeoutAsTheySay) {
  TimeoutPoller timeouts(session);
  // Reopening with TimeoutPoller sends every poll of the calls below to it instead of the
  // fixture's poller.
  ASSERT_EQ(session.Open(u"", &timeouts, &reporter, &enums), S_OK);
  LONG value = 0;
  session.Respond("1\n");
  EXPECT_EQ(session.ScanfTimeoutAndFlush("%d", 500, &value), S_OK);
  session.Respond("1\n");
  // The argument list is built once, and each V call gets its own IoArgCursor over it.
  auto args = kd::MakeIoArgs(&value);
  kd::IoArgCursor cursor(args);
  EXPECT_EQ(session.VScanfAndFlush("%d", &cursor, 500), S_OK);
  session.Respond("1\n");
  EXPECT_EQ(session.QueryTimeoutChecked("Q?", "%d", 700, &value), S_OK);
  session.Respond("1\n");
  kd::IoArgCursor again(args);
  EXPECT_EQ(session.VQueryChecked("Q?", "%d", &again, 700), S_OK);
  // The "Timeout" forms check under the caller's time-out; the "V" forms
  // after it was put back.
  EXPECT_EQ(timeouts.seen, (std::vector<LONG>{500, 2000, 700, 2000}));
  // After the four calls the session's own 2000 time-out is back in place.
  EXPECT_EQ(session.timeout, 2000);
}

}  // namespace
