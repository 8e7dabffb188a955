// The I/O session: open and close, the not-open rule, terminators, byte
// order, the time-out convention, string reads and writes and the fixed
// commands' checked members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmtio/io_session.h"
#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "support/scripted_session.h"

namespace {

using fmtio_test::kNotInitialized;
using fmtio_test::ScriptedSession;
using fmtio_test::TakePublished;
using kd::kKeepSessionTimeout;
using kd::S_IO_MORE_DATA;

// Tests the plain members of kd::CIoSession over the scripted session: Open's pointer checks and
// what reopening resets, the kNotInitialized rule after Close, terminators set while open or
// closed, byte swapping, per-call time-outs with the kKeepSessionTimeout convention, string and
// byte transfers with UTF-8 conversion, and checked members that poll only after success. The
// fixture provides OpenSession and WrittenTexts. The session's timeoutLog records each time-out
// set on the transport, and timeout holds the session's own time-out, 2000 here.
class IoSession : public fmtio_test::SessionFixture {};

// Open with any null interface returns E_POINTER and keeps the existing buffer, so "*CLS" buffered
// before it still goes out on the flush.
TEST_F(IoSession, OpenWantsAllThreeFacesAndKeepsTheOldBufferWithoutThem) {
  ASSERT_EQ(session.WriteStringCstr(u"*CLS", false, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(session.Open(u"", nullptr, &reporter, &enums), E_POINTER);
  EXPECT_EQ(session.Open(u"", &poller, nullptr, &enums), E_POINTER);
  EXPECT_EQ(session.Open(u"", &poller, &reporter, nullptr), E_POINTER);
  ASSERT_EQ(session.FlushWrite(true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"*CLS\n"}));
}

// A successful reopen discards unsent output and sets byte swapping back to true.
TEST_F(IoSession, ReopeningDropsUnsentOutputAndTurnsSwappingBackOn) {
  ASSERT_EQ(session.WriteStringCstr(u"lost", false, kKeepSessionTimeout), S_OK);
  session.SetSwapBytes(false);
  EXPECT_FALSE(session.GetSwapBytes());
  ASSERT_EQ(OpenSession(), S_OK);
  EXPECT_TRUE(session.GetSwapBytes());
  ASSERT_EQ(session.FlushWrite(true, kKeepSessionTimeout), S_OK);
  EXPECT_TRUE(session.writes.empty());
}

// A second Close also returns S_OK. Each call below must return kNotInitialized without polling,
// reading, writing or setting a time-out.
TEST_F(IoSession, EveryBufferOperationOfAClosedSessionIsRefused) {
  ASSERT_EQ(session.Close(), S_OK);
  EXPECT_EQ(session.Close(), S_OK);
  BYTE bytes[4] = {};
  LONG size = 0;
  std::u16string text;
  BStr bstr;
  SafeArrayHolder array;
  LONG number = 0;
  // The braced list runs the calls in the order they are listed.
  const HRESULT results[] = {
      session.GetReadBufferSize(&size),
      session.GetWriteBufferSize(&size),
      session.SetBufferSize(kd::kIoBothBuffers, 10),
      session.FlushWrite(true, 500),
      session.FlushRead(500),
      session.CheckInstrumentStatus(),
      session.WriteBytes(bytes, 4, nullptr, true, 500),
      session.WriteStringCstr(u"x", true, 500),
      session.WriteStringPsz(u"x", true, 500),
      session.WriteStringBstr(nullptr, true, 500),
      session.WriteBytesSafeArray(nullptr, 0, nullptr, true, 500),
      session.ReadBytes(bytes, 4, nullptr, false, 500),
      session.ReadBytesSafeArray(array.ReleaseAndGetAddressOf(), 4, false, 500),
      session.ReadStringCstr(text, 500),
      session.ReadStringBstr(bstr.ReleaseAndGetAddressOf(), 500),
      session.QueryStringCstrChecked(u"*IDN?", text, 500),
      session.QueryNumberI4Checked(u"*OPC?", number, true, 500),
      session.WriteStringPszChecked(u"*CLS", true, 500),
      session.ReadChecked(bytes, 4, &size, 500),
      session.WriteChecked(bytes, 4, &size, 500),
  };
  for (const HRESULT result : results) EXPECT_EQ(result, kNotInitialized);
  EXPECT_EQ(poller.polls, 0);
  EXPECT_EQ(session.deviceReads, 0);
  EXPECT_TRUE(session.writes.empty());
  EXPECT_TRUE(session.timeoutLog.empty());
  EXPECT_FALSE(session.GetSwapBytes());
}

// A closed session publishes no error for the refusal. Once reopened, a null out pointer gives
// E_POINTER and the default read buffer is 4096 bytes.
TEST_F(IoSession, AClosedSessionHasNoReporterButStillRefuses) {
  ASSERT_EQ(session.Close(), S_OK);
  LONG size = 0;
  EXPECT_EQ(session.GetReadBufferSize(&size), kNotInitialized);
  EXPECT_FALSE(TakePublished().present);

  ASSERT_EQ(OpenSession(), S_OK);
  EXPECT_EQ(session.GetReadBufferSize(nullptr), E_POINTER);
  ASSERT_EQ(session.GetReadBufferSize(&size), S_OK);
  EXPECT_EQ(size, 4096);
}

// Terminators set while closed are kept by the session and handed to the buffer the next Open
// creates: "\r\n" is appended on writes and stripped from the reply.
TEST_F(IoSession, TerminatorsSurviveCloseAndReachTheNextBuffer) {
  ASSERT_EQ(session.Close(), S_OK);
  session.SetWriteTerminator(u"\r\n");
  session.SetReadTerminator(u"\r\n");
  EXPECT_EQ(session.GetWriteTerminator(), u"\r\n");
  ASSERT_EQ(OpenSession(), S_OK);
  ASSERT_EQ(session.WriteStringCstr(u"*IDN?", true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"*IDN?\r\n"}));
  session.Respond("Volkarn\r\n");
  std::u16string reply;
  ASSERT_EQ(session.ReadStringCstr(reply, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(reply, u"Volkarn");
}

// An empty write terminator appends nothing, and an empty read terminator leaves "\n" in the
// reply.
TEST_F(IoSession, TerminatorsSetWhileOpenTakeEffectAtOnce) {
  session.SetWriteTerminator(u";");
  ASSERT_EQ(session.WriteStringCstr(u"A", true, kKeepSessionTimeout), S_OK);
  session.SetWriteTerminator(u"");
  ASSERT_EQ(session.WriteStringCstr(u"B", true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"A;", "B"}));

  session.SetReadTerminator(u"");
  session.Respond("1\n");
  std::u16string reply;
  ASSERT_EQ(session.ReadStringCstr(reply, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(reply, u"1\n");
}

// A given time-out is set for the call and then 2000 is put back, even when the call fails. -1 is
// passed through as is. kKeepSessionTimeout, and -7 as well, leave the time-out alone, with no
// query of the current value.
TEST_F(IoSession, ATimeoutIsSetForTheCallAndRestoredOnEveryPath) {
  struct Row {
    const char* name;
    LONG timeout;
    int failWrites;
    std::vector<LONG> expectedLog;
  };
  const Row rows[] = {
      {"given", 500, -1, {500, 2000}},
      {"given, call fails", 500, 0, {500, 2000}},
      {"infinite", -1, -1, {-1, 2000}},
      {"keep", kKeepSessionTimeout, -1, {}},
      {"below keep", -7, -1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    session.timeoutLog.clear();
    session.timeoutQueries = 0;
    session.failWritesAfter = row.failWrites;
    // The result is ignored here; only the time-out side effects are checked.
    session.WriteStringCstr(u"*CLS", true, row.timeout);
    EXPECT_EQ(session.timeoutLog, row.expectedLog);
    EXPECT_EQ(session.timeout, 2000);
    EXPECT_EQ(session.timeoutQueries, row.expectedLog.empty() ? 0 : 1);
  }
}

// When the current time-out cannot be read, none is set, so there is nothing to restore and the
// log stays empty, while FlushRead still succeeds.
TEST_F(IoSession, AnUnknownTimeoutIsNotRestored) {
  session.getTimeoutFails = true;
  ASSERT_EQ(session.FlushRead(500), S_OK);
  EXPECT_TRUE(session.timeoutLog.empty());
}

// The write and the read each set 300 and then restore 2000, which gives four log entries, and the
// check polls once.
TEST_F(IoSession, AQueryAppliesTheTimeoutToEachStep) {
  session.Respond("Volkarn,Rx6.13xx Series,00042,0\n");
  std::u16string reply;
  ASSERT_EQ(session.QueryStringCstrChecked(u"*IDN?", reply, 300), S_OK);
  EXPECT_EQ(reply, u"Volkarn,Rx6.13xx Series,00042,0");
  EXPECT_EQ(session.timeoutLog, (std::vector<LONG>{300, 2000, 300, 2000}));
  // The device itself is always asked with the session's own time-out.
  EXPECT_EQ(session.readTimeouts, (std::vector<LONG>{kKeepSessionTimeout}));
  EXPECT_EQ(poller.polls, 1);
}

// An unrecognized side value returns S_OK and changes neither buffer; kIoBothBuffers sets both
// sizes.
TEST_F(IoSession, SetBufferSizeWithAnUnknownSideChangesNothing) {
  ASSERT_EQ(session.SetBufferSize(3, 100), S_OK);
  LONG read = 0;
  LONG write = 0;
  ASSERT_EQ(session.GetReadBufferSize(&read), S_OK);
  ASSERT_EQ(session.GetWriteBufferSize(&write), S_OK);
  EXPECT_EQ(read, 4096);
  EXPECT_EQ(write, 4096);
  ASSERT_EQ(session.SetBufferSize(kd::kIoBothBuffers, 16), S_OK);
  ASSERT_EQ(session.GetReadBufferSize(&read), S_OK);
  ASSERT_EQ(session.GetWriteBufferSize(&write), S_OK);
  EXPECT_EQ(read, 16);
  EXPECT_EQ(write, 16);
}

// With a 4-byte buffer, the 13 reply bytes take 4 device reads of 4, 4, 4 and 1 bytes, and the
// decoded text still comes out whole.
TEST_F(IoSession, ReadStringCstrReadsALongResponseWholeAndKeepsCharactersAcrossChunks) {
  ASSERT_EQ(session.SetBufferSize(kd::kIoReadBuffer, 4), S_OK);
  // "\xC3\xA9" is split between the first two device reads.
  session.Respond("abc\xC3\xA9xyz\xE2\x82\xAC!\n");
  std::u16string reply;
  ASSERT_EQ(session.ReadStringCstr(reply, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(reply, u"abc\u00e9xyz\u20ac!");
  EXPECT_EQ(session.deviceReads, 4);
}

// failReadsAfter 1 lets the first read of "abcd" through and fails the second; what came before
// the failure replaces "old".
TEST_F(IoSession, ReadStringCstrKeepsWhatCameBeforeAFailure) {
  ASSERT_EQ(session.SetBufferSize(kd::kIoReadBuffer, 4), S_OK);
  session.Respond("abcdefgh\n");
  session.failReadsAfter = 1;
  std::u16string reply = u"old";
  EXPECT_EQ(session.ReadStringCstr(reply, kKeepSessionTimeout), ScriptedSession::kDeviceFailure);
  EXPECT_EQ(reply, u"abcd");
}

// A null out pointer gives the null-pointer code, and the published description names the
// parameter.
TEST_F(IoSession, ReadStringBstrGivesTheText) {
  session.Respond("42\n");
  BStr text;
  ASSERT_EQ(session.ReadStringBstr(text.ReleaseAndGetAddressOf(), kKeepSessionTimeout), S_OK);
  EXPECT_EQ(text.View(), u"42");
  EXPECT_EQ(session.ReadStringBstr(nullptr, kKeepSessionTimeout), fmtio_test::kNullPointer);
  EXPECT_NE(TakePublished().description.find(u"parameter pbstrResult."), std::u16string::npos);
}

// Text is sent as UTF-8: U+00B5 becomes C2 B5. The null psz sends nothing, so three calls leave
// two records.
TEST_F(IoSession, WriteStringSendsEveryByteOfTheConvertedText) {
  ASSERT_EQ(session.WriteStringCstr(u"\u00b5s", true, kKeepSessionTimeout), S_OK);
  ASSERT_EQ(session.WriteStringPsz(nullptr, true, kKeepSessionTimeout), S_OK);
  BStr bstr(u"\u20ac");
  ASSERT_EQ(session.WriteStringBstr(bstr.Get(), true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"\xC2\xB5s\n", "\xE2\x82\xAC\n"}));
}

// "abcdef\n" is 7 bytes: the first 4 leave more data, and the second read gets "ef", ends at the
// terminator and returns S_OK with 2.
TEST_F(IoSession, ReadBytesReportsMoreDataUntilTheResponseIsUsedUp) {
  session.Respond("abcdef\n");
  BYTE bytes[4] = {};
  LONG got = 0;
  EXPECT_EQ(session.ReadBytes(bytes, 4, &got, false, kKeepSessionTimeout), S_IO_MORE_DATA);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(session.ReadBytes(bytes, 4, &got, false, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(got, 2);
}

// Reading "ok" with room for 10 gives a two-element zero-based array, so its upper bound is 1.
TEST_F(IoSession, ByteArraysGoThroughTheBuffer) {
  SafeArrayHolder out = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_UI1, 0, 3));
  {
    SafeArrayAccess access(out.Get());
    std::copy_n("RUN", 3, static_cast<char*>(access.Data()));
  }
  LONG written = 0;
  ASSERT_EQ(session.WriteBytesSafeArray(out.Get(), 3, &written, true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"RUN\n"}));

  session.Respond("ok\n");
  SafeArrayHolder in;
  ASSERT_EQ(session.ReadBytesSafeArray(in.ReleaseAndGetAddressOf(), 10, false, kKeepSessionTimeout), S_OK);
  LONG upper = -1;
  ASSERT_EQ(SafeArrayGetUBound(in.Get(), 1, &upper), S_OK);
  EXPECT_EQ(upper, 1);
}

// The poller's error becomes the member's result after a successful flush. A failed write neither
// polls nor reads, and ReadChecked also returns the poller's code, which makes 2 polls.
TEST_F(IoSession, CheckedMembersAskThePollerOnlyAfterSuccess) {
  poller.status = KD_HR(0x80047001);
  EXPECT_EQ(session.WriteStringPszChecked(u"*CLS", true, kKeepSessionTimeout), KD_HR(0x80047001));
  EXPECT_EQ(poller.polls, 1);
  EXPECT_EQ(session.WriteStringPszChecked(u":INIT", false, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(poller.polls, 1);  // no flush, no check

  session.failWritesAfter = 0;
  EXPECT_EQ(session.WriteStringPszChecked(u"*CLS", true, kKeepSessionTimeout), ScriptedSession::kDeviceFailure);
  std::u16string reply;
  EXPECT_EQ(session.QueryStringCstrChecked(u"*IDN?", reply, kKeepSessionTimeout), ScriptedSession::kDeviceFailure);
  EXPECT_EQ(poller.polls, 1);
  EXPECT_EQ(session.deviceReads, 0);  // a failed command is not followed by a read

  BYTE bytes[2] = {};
  LONG got = 0;
  session.failWritesAfter = -1;
  session.Respond("hi\n");
  EXPECT_EQ(session.ReadChecked(bytes, 2, &got, kKeepSessionTimeout), KD_HR(0x80047001));
  EXPECT_EQ(poller.polls, 2);
}

// Leading blanks and '+' are accepted, and "-3.9" truncates to -3. Values beyond the LONG range
// give kIoGeneral, and text that is not a number gives E_UNEXPECTED. On either failure value keeps
// its 99.
TEST_F(IoSession, QueryNumberI4ReadsTheReplyAsANumber) {
  struct Row {
    const char* reply;
    HRESULT status;
    LONG value;
  };
  const Row rows[] = {
      {"1\n", S_OK, 1},
      {"  +42\n", S_OK, 42},
      {"-3.9\n", S_OK, -3},
      {"2147483647\n", S_OK, 2147483647},
      {"2147483648\n", fmtio_test::kIoGeneral, 99},
      {"-2147483649\n", fmtio_test::kIoGeneral, 99},
      {"nope\n", E_UNEXPECTED, 99},
      {"\n", E_UNEXPECTED, 99},
      {"--1\n", E_UNEXPECTED, 99},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    session.writes.clear();
    session.Respond(row.reply);
    LONG value = 99;
    EXPECT_EQ(session.QueryNumberI4Checked(u"*OPC?", value, false, kKeepSessionTimeout), row.status);
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(WrittenTexts(), (std::vector<std::string>{"*OPC?\n"}));
    // Without flushRead the rest of the reply stays for the next read.
    EXPECT_EQ(session.FlushRead(kKeepSessionTimeout), S_OK);
  }
  EXPECT_EQ(poller.polls, 0);
  // Flushing after each row left no queued response unread.
  EXPECT_EQ(session.PendingResponses(), 0u);

  session.Respond("0\n");
  LONG value = 99;
  // With flushRead true, the query also polls once.
  EXPECT_EQ(session.QueryNumberI4Checked(u"*TST?", value, true, kKeepSessionTimeout), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(poller.polls, 1);
}

}  // namespace
