// The read side of the instrument buffer: END and more-data, the hidden read
// terminator, character reads and push-back, direct reads and draining.
#include <gtest/gtest.h>

#include <string>

#include "fmtio/instr_buffer.h"
#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "support/scripted_session.h"

namespace {

using fmtio_test::kInvalidValue;
using fmtio_test::kIoGeneral;
using fmtio_test::kOutOfMemory;
using fmtio_test::ScriptedSession;
using fmtio_test::TakePublished;
using kd::CInstrBuffer;
using kd::S_IO_MORE_DATA;

// Tests the read side on a CInstrBuffer built over the scripted session with line-feed
// terminators, so that byte, character, direct and flushing reads can be called one at a time and
// checked against the session's counters.
class BufferRead : public fmtio_test::SessionFixture {
 protected:
  // A buffer of the test's own over the scripted device, so that the
  // character reads can be driven directly.
  CInstrBuffer buffer{session, reporter, "\n", "\n"};

  // The bytes and status of one read, so a row can check both.
  struct Take {
    std::string bytes;
    HRESULT status;
  };
  // got starts at -1 and the string is cut to it, so a call that never sets the count yields an
  // empty result instead of count NUL bytes.
  Take ReadUpTo(LONG count, bool flushRead = false) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    LONG got = -1;
    const HRESULT status = buffer.ReadBytes(reinterpret_cast<BYTE*>(bytes.data()), count, &got, flushRead);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return {bytes, status};
  }
  Take ReadChar() {
    // The '?' shows whether a call wrote the output at all; ReadCharOnAnEmptyResponseSaysSo relies
    // on it being replaced by '\0'.
    char c = '?';
    const HRESULT status = buffer.ReadChar(&c);
    return {std::string(1, c), status};
  }
};

TEST_F(BufferRead, ReadBytesTakesTheResponseWithoutItsTerminator) {
  struct Row {
    const char* name;
    const char* terminator;
    const char* response;
    LONG count;
    const char* expected;
    HRESULT status;
  };
  // The terminator is hidden only where it ends the response: one inside stays, half of "\r\n"
  // stays, and an empty terminator hides nothing. With "1.5\n" and a count of 3 only the
  // terminator is left, so the status is S_OK; with "12345\n" and a count of 2 data is left, so it
  // is S_IO_MORE_DATA.
  const Row rows[] = {
      {"terminator hidden", "\n", "1.5\n", 10, "1.5", S_OK},
      {"no terminator at END", "\n", "abc", 10, "abc", S_OK},
      {"terminator alone", "\n", "\n", 10, "", S_OK},
      {"terminator inside kept", "\n", "a\nb\n", 10, "a\nb", S_OK},
      {"two-byte terminator", "\r\n", "ok\r\n", 10, "ok", S_OK},
      {"half a terminator stays", "\r\n", "ok\n", 10, "ok\n", S_OK},
      {"empty terminator hides nothing", "", "ok\n", 10, "ok\n", S_OK},
      {"count met, terminator left", "\n", "1.5\n", 3, "1.5", S_OK},
      {"count met, more to come", "\n", "12345\n", 2, "12", S_IO_MORE_DATA},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    buffer.SetReadTerminatorBytes(row.terminator);
    // Each row starts from a flushed buffer so that a rest left by the previous row, such as the
    // "\n" after "1.5", is not read as the start of this row's response.
    ASSERT_EQ(buffer.FlushRead(), S_OK);
    session.Respond(row.response);
    const Take take = ReadUpTo(row.count);
    EXPECT_EQ(take.bytes, row.expected);
    EXPECT_EQ(take.status, row.status);
  }
}

TEST_F(BufferRead, AResponseInPiecesIsReadOnAndStopsAtEnd) {
  // With a 4-byte read buffer the 11-byte response needs three device reads; the third asks for 4
  // and gets 3 with END.
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 4), S_OK);
  session.Respond("abcdefghij\n");
  session.Respond("next\n");
  const Take take = ReadUpTo(100);
  EXPECT_EQ(take.bytes, "abcdefghij");
  EXPECT_EQ(take.status, S_OK);
  // Three reads of four bytes; the next response is not touched.
  EXPECT_EQ(session.readCounts, (std::vector<LONG>{4, 4, 4}));
  EXPECT_EQ(session.PendingResponses(), 1u);
  EXPECT_EQ(ReadUpTo(100).bytes, "next");
}

TEST_F(BufferRead, ABufferedRestIsServedWithoutAnotherDeviceRead) {
  session.Respond("12345\n");
  EXPECT_EQ(ReadUpTo(2).bytes, "12");
  EXPECT_EQ(ReadUpTo(2).bytes, "34");
  const Take last = ReadUpTo(2);
  EXPECT_EQ(last.bytes, "5");
  EXPECT_EQ(last.status, S_OK);
  // One device read served all three calls, and it was made with the session's own timeout.
  EXPECT_EQ(session.deviceReads, 1);
  EXPECT_EQ(session.readTimeouts, (std::vector<LONG>{kd::kKeepSessionTimeout}));
}

TEST_F(BufferRead, ReadCharGivesEachByteAndStatusOnce) {
  session.Respond("1.5\n");
  EXPECT_EQ(ReadChar().bytes, "1");
  const Take dot = ReadChar();
  EXPECT_EQ(dot.bytes, ".");
  // The '.' is not the last visible byte, so more data is reported; the '5' is followed only by
  // the terminator, which goes with it, so its status is S_OK.
  EXPECT_EQ(dot.status, S_IO_MORE_DATA);
  const Take five = ReadChar();
  EXPECT_EQ(five.bytes, "5");
  EXPECT_EQ(five.status, S_OK);
  EXPECT_EQ(session.deviceReads, 1);

  session.Respond("7\n");
  const Take next = ReadChar();
  EXPECT_EQ(next.bytes, "7");
  EXPECT_EQ(session.deviceReads, 2);
}

TEST_F(BufferRead, ReadCharOnAnEmptyResponseSaysSo) {
  session.Respond("\n");
  const Take take = ReadChar();
  // A response holding only its terminator has no character to give: the status says so and the
  // output is set to NUL.
  EXPECT_EQ(take.status, kd::S_IO_END_NO_CHAR);
  EXPECT_EQ(take.bytes, std::string(1, '\0'));
}

// A response whose visible bytes fill whole device reads: its terminator
// comes alone in the last one, after the last byte went out with the
// more-data status.
TEST_F(BufferRead, ATerminatorArrivingAloneEndsTheResponseWithoutACharacter) {
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 4), S_OK);
  for (const std::string_view response : {"abcd\n", "abcdefgh\n"}) {
    SCOPED_TRACE(std::string(response));
    session.Respond(response);
    std::string got;
    Take take;
    for (take = ReadChar(); take.status == S_IO_MORE_DATA; take = ReadChar()) got += take.bytes;
    // Every visible byte is delivered with S_IO_MORE_DATA, because its read ended exactly at the
    // buffer's edge; the terminator read alone then ends the response with S_IO_END_NO_CHAR.
    EXPECT_EQ(got, response.substr(0, response.size() - 1));
    EXPECT_EQ(take.status, kd::S_IO_END_NO_CHAR);
    // Nothing of the next response was touched, and the terminator is not
    // left for it: a raw read, which takes buffered bytes first, gets the
    // next response.
    session.Respond("z\n");
    BYTE raw[2] = {};
    LONG rawCount = 0;
    EXPECT_EQ(buffer.ReadDirect(raw, 2, &rawCount, false), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), static_cast<std::size_t>(rawCount)), "z\n");
  }
}

TEST_F(BufferRead, UngetCharGivesBackTheLastByteAndTheTerminatorTakenWithIt) {
  session.Respond("15\n");
  EXPECT_EQ(ReadChar().bytes, "1");
  EXPECT_EQ(ReadChar().status, S_OK);  // "5" took the terminator along
  // Giving back the '5' also gives back the terminator taken with it, so the reread gives S_OK
  // again rather than more data.
  ASSERT_EQ(buffer.UngetChar(), S_OK);
  const Take again = ReadChar();
  EXPECT_EQ(again.bytes, "5");
  EXPECT_EQ(again.status, S_OK);
  // The terminator is hidden again, not a byte of its own.
  session.Respond("9\n");
  EXPECT_EQ(ReadChar().bytes, "9");
  // Two device reads in all show that the terminator given back was consumed as part of the first
  // response.
  EXPECT_EQ(session.deviceReads, 2);
}

TEST_F(BufferRead, UngetCharInTheMiddleRestoresOneByte) {
  session.Respond("abc\n");
  EXPECT_EQ(ReadUpTo(2).bytes, "ab");
  // After a byte read, one push-back restores just the last byte, 'b', so the rest reads "bc" with
  // S_OK.
  ASSERT_EQ(buffer.UngetChar(), S_OK);
  const Take rest = ReadUpTo(10);
  EXPECT_EQ(rest.bytes, "bc");
  EXPECT_EQ(rest.status, S_OK);
}

TEST_F(BufferRead, UngetCharWithNothingReadIsRefused) {
  // Pushing back before any read has nothing to restore, and the buffer reports it as a memory
  // fault with the description below.
  EXPECT_EQ(buffer.UngetChar(), kOutOfMemory);
  EXPECT_EQ(TakePublished().description,
            u"Keldarion: Could not allocate necessary memory.\r\n"
            u"Can't push character back into read buffer.  Buffer has not been read from.");

  // Nor across a refill: the byte before it is gone with the old data.
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 2), S_OK);
  // With a 2-byte buffer "ab" fills the first device read and "c" comes from a refill holding
  // "cd"; one push-back returns 'c', but 'b' went with the old data.
  session.Respond("abcd\n");
  EXPECT_EQ(ReadUpTo(2).bytes, "ab");
  EXPECT_EQ(ReadUpTo(1).bytes, "c");
  ASSERT_EQ(buffer.UngetChar(), S_OK);
  EXPECT_EQ(buffer.UngetChar(), kOutOfMemory);
}

TEST_F(BufferRead, NegativeCountsAreRefused) {
  BYTE bytes[4] = {};
  LONG got = 7;
  // Each negative count is refused before the device is asked for anything, and no array is made.
  EXPECT_EQ(buffer.ReadBytes(bytes, -1, &got, false), kInvalidValue);
  EXPECT_EQ(buffer.ReadDirect(bytes, -1, &got, false), kInvalidValue);
  BStr text;
  EXPECT_EQ(buffer.ReadBstr(text.ReleaseAndGetAddressOf(), -5, false), kInvalidValue);
  SafeArrayHolder array;
  EXPECT_EQ(buffer.ReadSafeArray(array.ReleaseAndGetAddressOf(), -1, false), kInvalidValue);
  EXPECT_FALSE(array);
  EXPECT_EQ(session.deviceReads, 0);
}

TEST_F(BufferRead, ADeviceThatClaimsMoreThanItWasAskedForIsRefused) {
  session.overclaim = 100;
  BYTE bytes[8] = {};
  LONG got = -1;
  // A device count greater than the bytes asked for is refused as a general I/O fault, and the
  // caller's count is set to 0.
  EXPECT_EQ(buffer.ReadBytes(bytes, 8, &got, false), kIoGeneral);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(buffer.ReadDirect(bytes, 8, &got, false), kIoGeneral);
}

TEST_F(BufferRead, AFailedDeviceReadIsReturnedAndLeavesTheBufferedRest) {
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 4), S_OK);
  // The first device read takes "abcd" and "ab" is read, so the 6-byte read delivers the buffered
  // "cd" before its next device read fails.
  session.Respond("abcdef\n");
  EXPECT_EQ(ReadUpTo(2).bytes, "ab");
  session.failReadsAfter = 0;
  const Take failed = ReadUpTo(6);
  EXPECT_EQ(failed.status, ScriptedSession::kDeviceFailure);
  EXPECT_EQ(failed.bytes, "cd");  // delivered before the read failed
}

TEST_F(BufferRead, FlushReadDrainsOnlyAnUnfinishedResponse) {
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 2), S_OK);
  session.Respond(std::string(2500, 'x') + "\n");
  session.Respond("next\n");
  // The 2-byte buffer's first device read takes "xx" and one 'x' is read; draining the 2499 bytes
  // left on the device in reads of 1000 takes 1000, 1000 and 499.
  EXPECT_EQ(ReadUpTo(1).bytes, "x");
  EXPECT_EQ(buffer.FlushRead(), S_OK);
  EXPECT_EQ(session.drainReads, 3);  // 1000 bytes at a time
  EXPECT_EQ(ReadUpTo(10).bytes, "next");

  // After END nothing is asked of the device.
  EXPECT_EQ(buffer.FlushRead(), S_OK);
  EXPECT_EQ(session.drainReads, 3);
}

TEST_F(BufferRead, ReadWithFlushDropsTheRest) {
  session.Respond("1,2,3\n");
  // With flushRead the rest of the response, ",2,3" and the terminator, is dropped, so the next
  // read starts on the next response.
  const Take take = ReadUpTo(1, /*flushRead=*/true);
  EXPECT_EQ(take.bytes, "1");
  EXPECT_EQ(take.status, S_OK);
  session.Respond("4\n");
  EXPECT_EQ(ReadUpTo(10).bytes, "4");
}

TEST_F(BufferRead, SetBufferSizeDrainsFirstAndThenReadsInTheNewSize) {
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 4), S_OK);
  session.Respond("abcdefgh\n");
  EXPECT_EQ(ReadUpTo(1).bytes, "a");
  // Changing the size drains the unfinished response first, then later device reads ask for the
  // new size.
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, 100), S_OK);
  EXPECT_EQ(session.PendingResponses(), 0u);
  session.Respond("z\n");
  EXPECT_EQ(ReadUpTo(10).bytes, "z");
  EXPECT_EQ(session.readCounts.back(), 100);
  LONG size = 0;
  ASSERT_EQ(buffer.GetReadBufferSize(&size), S_OK);
  EXPECT_EQ(size, 100);
}

TEST_F(BufferRead, BadBufferSizesAreRefusedAndChangeNothing) {
  for (const LONG size : {0, -1, -4096}) {
    SCOPED_TRACE(size);
    // Zero and negative sizes are refused for either side, and both sizes stay at 4096; a side
    // value of 3 is not a side, so the call does nothing and succeeds.
    EXPECT_EQ(buffer.SetBufferSize(kd::kIoBothBuffers, size), kInvalidValue);
  }
  LONG read = 0;
  LONG write = 0;
  ASSERT_EQ(buffer.GetReadBufferSize(&read), S_OK);
  ASSERT_EQ(buffer.GetWriteBufferSize(&write), S_OK);
  EXPECT_EQ(read, 4096);
  EXPECT_EQ(write, 4096);
  EXPECT_EQ(buffer.SetBufferSize(3, -1), S_OK);  // not a side: nothing to do
  EXPECT_EQ(buffer.GetReadBufferSize(nullptr), E_POINTER);
}

TEST_F(BufferRead, ReadDirectTakesTheTerminatorAsDataAndSwitchesTermCharOff) {
  session.Respond("ab\n");
  EXPECT_EQ(ReadUpTo(1).bytes, "a");
  // The second response has a line feed first and no terminator at its end, so the only way to get
  // it whole is a raw read.
  session.Respond("\n\x01\x02\x03");
  BYTE bytes[6] = {};
  LONG got = 0;
  // The first response has ended: its buffered rest, terminator included,
  // is all a direct read takes of it.
  EXPECT_EQ(buffer.ReadDirect(bytes, 6, &got, false), S_OK);
  // The first response has ended, so a direct read gives only its buffered rest, terminator
  // included, and does not go on into the next response.
  EXPECT_EQ(got, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "b\n");
  EXPECT_EQ(session.PendingResponses(), 1u);
  // The next direct read begins the next response.
  EXPECT_EQ(buffer.ReadDirect(bytes, 6, &got, false), S_OK);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string("\n\x01\x02\x03", 4));
  EXPECT_TRUE(session.termCharEnabled);
  // Across the two calls the device's term-char setting was changed four times and is left on.
  EXPECT_EQ(session.termCharChanges, 4);
  // The direct read gave the device's status: END was seen.
  session.Respond("x\n");
  EXPECT_EQ(ReadUpTo(5).bytes, "x");
}

TEST_F(BufferRead, ReadDirectOfBufferedBytesTellsWhetherTheResponseGoesOn) {
  session.Respond("abcd\n");
  EXPECT_EQ(ReadUpTo(1).bytes, "a");
  BYTE bytes[4] = {};
  LONG got = 0;
  // "bcd\n" is buffered: two bytes leave "d\n", so more data is reported, and after "d" the
  // terminator is still a byte to come.
  EXPECT_EQ(buffer.ReadDirect(bytes, 2, &got, false), S_IO_MORE_DATA);
  EXPECT_EQ(got, 2);
  // To a raw read the hidden terminator is a byte of the response.
  EXPECT_EQ(buffer.ReadDirect(bytes, 1, &got, false), S_IO_MORE_DATA);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(buffer.ReadDirect(bytes, 4, &got, false), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(got)), "\n");
}

TEST_F(BufferRead, ReadDirectThatEndsInTheMiddleReportsMoreData) {
  session.Respond("\x01\x02\x03\x04");
  BYTE bytes[2] = {};
  LONG got = 0;
  // The response has no terminator and two of its four bytes are read, so more data is reported;
  // flushing then drains the rest from the device.
  EXPECT_EQ(buffer.ReadDirect(bytes, 2, &got, false), S_IO_MORE_DATA);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(buffer.FlushRead(), S_OK);
  EXPECT_EQ(session.PendingResponses(), 0u);
}

TEST_F(BufferRead, ReadBstrKeepsTheBytesUnconverted) {
  session.Respond("\xC3\xA9z\n");
  BStr text;
  ASSERT_EQ(buffer.ReadBstr(text.ReleaseAndGetAddressOf(), 10, false), S_OK);
  // The three bytes are stored unconverted, so the BSTR's byte length is 3, not the length of a
  // widened string.
  ASSERT_EQ(SysStringByteLen(text.Get()), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Get()), 3), "\xC3\xA9z");
}

TEST_F(BufferRead, ReadSafeArrayIsShrunkToWhatCame) {
  session.Respond("abc\n");
  SafeArrayHolder array;
  ASSERT_EQ(buffer.ReadSafeArray(array.ReleaseAndGetAddressOf(), 16, false), S_OK);
  LONG upper = -1;
  ASSERT_EQ(SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
  // Asked for 16 bytes and given 3, the array is cut to bounds 0 to 2.
  EXPECT_EQ(upper, 2);
  SafeArrayAccess access(array.Get());
  EXPECT_EQ(std::string(static_cast<const char*>(access.Data()), 3), "abc");
}

TEST_F(BufferRead, ANullOutputIsReportedWithItsName) {
  LONG got = 0;
  // Each refusal names its output parameter in the published description.
  EXPECT_EQ(buffer.ReadBytes(nullptr, 1, &got, false), fmtio_test::kNullPointer);
  EXPECT_NE(TakePublished().description.find(u"parameter pBuf."), std::u16string::npos);
  EXPECT_EQ(buffer.ReadBstr(nullptr, 1, false), fmtio_test::kNullPointer);
  EXPECT_NE(TakePublished().description.find(u"parameter pbstrBuf."), std::u16string::npos);
  EXPECT_EQ(buffer.ReadSafeArray(nullptr, 1, false), fmtio_test::kNullPointer);
  EXPECT_NE(TakePublished().description.find(u"parameter ppsaBuf."), std::u16string::npos);
}

}  // namespace
