// The write side of the instrument buffer: collecting, flushing with and
// without END, the write terminator, failures of the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fmtio/instr_buffer.h"
#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "support/scripted_session.h"

namespace {

using fmtio_test::kInvalidValue;
using fmtio_test::kIoGeneral;
using fmtio_test::ScriptedSession;
using fmtio_test::TakePublished;
using fmtio_test::WriteRecord;
using kd::CInstrBuffer;

// Tests the write side of CInstrBuffer against a scripted session that records each device write
// as its bytes and its send-END flag. The fixture builds a buffer with "\n" as both terminators.
// Write feeds a std::string through WriteBytes, and Shape reduces session.writes to (length,
// send-END) pairs so a whole split pattern can be compared in one expression. Each test drives
// buffer calls and then inspects session.writes, session.sendEndEnabled or the published error.
// The split sizes show that the default write buffer holds 4096 bytes.
class BufferWrite : public fmtio_test::SessionFixture {
 protected:
  CInstrBuffer buffer{session, reporter, "\n", "\n"};

  // The string's chars are reinterpreted as BYTE and its size narrowed to LONG; written is passed
  // on unchanged, so nullptr means the caller does not ask for a count.
  HRESULT Write(const std::string& bytes, bool flushEnd, LONG* written = nullptr) {
    return buffer.WriteBytes(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<LONG>(bytes.size()),
                             written, flushEnd);
  }
  // The device's writes as (length, send-END) pairs.
  std::vector<std::pair<std::size_t, bool>> Shape() const {
    std::vector<std::pair<std::size_t, bool>> shape;
    // Only the size and the flag are kept; the tests compare byte contents separately where they
    // matter.
    for (const WriteRecord& write : session.writes) shape.emplace_back(write.bytes.size(), write.sendEnd);
    return shape;
  }
};

TEST_F(BufferWrite, AMessageWithEndGetsTheTerminatorOnce) {
  struct Row {
    const char* name;
    const char* terminator;
    const char* text;
    const char* sent;
  };
  // Only the whole terminator counts as already present. In "half of it is not enough", "*RST\n"
  // ends with "\n" but not with "\r\n", so "\r\n" is still appended, giving "*RST\n\r\n".
  const Row rows[] = {
      {"terminator added", "\n", "*CLS", "*CLS\n"},
      {"already terminated", "\n", "*CLS\n", "*CLS\n"},
      {"two-byte terminator", "\r\n", "*RST", "*RST\r\n"},
      {"half of it is not enough", "\r\n", "*RST\n", "*RST\n\r\n"},
      {"empty terminator", "", "*RST", "*RST"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row clears the record so its message is always writes[0].
    session.writes.clear();
    buffer.SetWriteTerminatorBytes(row.terminator);
    LONG written = -1;
    ASSERT_EQ(buffer.WriteText(row.text, &written, /*flushEnd=*/true), S_OK);
    // written counts only the caller's bytes, not the appended terminator: "*CLS" reports 4 even
    // though 5 bytes go out.
    EXPECT_EQ(written, static_cast<LONG>(std::string(row.text).size()));
    ASSERT_EQ(session.writes.size(), 1u);
    EXPECT_EQ(session.writes[0].bytes, row.sent);
    EXPECT_TRUE(session.writes[0].sendEnd);
  }
}

TEST_F(BufferWrite, WithoutEndNothingIsSentUntilAFlush) {
  ASSERT_EQ(buffer.WriteText(":TRIG:LEV ", nullptr, false), S_OK);
  ASSERT_EQ(buffer.WriteChar('1', false), S_OK);
  EXPECT_TRUE(session.writes.empty());
  ASSERT_EQ(buffer.FlushWrite(true), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, ":TRIG:LEV 1\n");
}

TEST_F(BufferWrite, AnEmptyBufferSendsNothingNotEvenTheTerminator) {
  EXPECT_EQ(buffer.FlushWrite(true), S_OK);
  EXPECT_EQ(buffer.WriteText("", nullptr, true), S_OK);
  EXPECT_TRUE(session.writes.empty());
}

TEST_F(BufferWrite, AFullBufferGoesOutWithoutEnd) {
  ASSERT_EQ(Write(std::string(10000, 'a'), false), S_OK);
  EXPECT_EQ(Shape(), (std::vector<std::pair<std::size_t, bool>>{{4096, false}, {4096, false}}));
  // Send-END is switched off around those writes only.
  EXPECT_TRUE(session.sendEndEnabled);
  ASSERT_EQ(buffer.FlushWrite(true), S_OK);
  ASSERT_EQ(session.writes.size(), 3u);
  // Two full buffers took 8192 of the 10000 bytes, so 10000 - 8192 = 1808 bytes stay buffered
  // until this flush adds "\n" and sends END.
  EXPECT_EQ(session.writes[2].bytes, std::string(1808, 'a') + "\n");
  EXPECT_TRUE(session.writes[2].sendEnd);
}

TEST_F(BufferWrite, AnExactMultipleOfTheBufferStillEndsWithEndAndTheTerminator) {
  for (const std::size_t length : {std::size_t{4096}, std::size_t{8192}}) {
    SCOPED_TRACE(length);
    session.writes.clear();
    LONG written = 0;
    ASSERT_EQ(Write(std::string(length, 'b'), true, &written), S_OK);
    EXPECT_EQ(written, static_cast<LONG>(length));
    ASSERT_FALSE(session.writes.empty());
    // A full last chunk is held back so that the terminator can join it. For 8192 bytes this gives
    // 4096 bytes without END, then 4096 + 1 with END, for 8193 in total.
    EXPECT_EQ(session.writes.back().bytes, std::string(4096, 'b') + "\n");
    EXPECT_TRUE(session.writes.back().sendEnd);
    std::size_t sent = 0;
    for (const WriteRecord& write : session.writes) sent += write.bytes.size();
    EXPECT_EQ(sent, length + 1);
  }
}

// A buffer filled to exactly its size is not sent at once; it goes out without END only when more
// bytes arrive, and "d" then leaves with the terminator and END.
TEST_F(BufferWrite, ABufferFilledExactlyIsSentWhenTheMessageGoesOn) {
  ASSERT_EQ(Write(std::string(4096, 'c'), false), S_OK);
  EXPECT_TRUE(session.writes.empty());
  ASSERT_EQ(Write("d", true), S_OK);
  EXPECT_EQ(Shape(), (std::vector<std::pair<std::size_t, bool>>{{4096, false}, {2, true}}));
  EXPECT_EQ(session.writes[1].bytes, "d\n");
}

TEST_F(BufferWrite, SmallBuffersSplitAMessage) {
  // With a 3-byte buffer, "ABCDEFG" leaves as "ABC" and "DEF" without END, and the last "G" goes
  // with "\n" and END.
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoWriteBuffer, 3), S_OK);
  ASSERT_EQ(buffer.WriteText("ABCDEFG", nullptr, true), S_OK);
  std::vector<std::string> sent;
  for (const WriteRecord& write : session.writes) sent.push_back(write.bytes);
  EXPECT_EQ(sent, (std::vector<std::string>{"ABC", "DEF", "G\n"}));
  EXPECT_EQ(Shape().back().second, true);
  EXPECT_EQ(Shape().front().second, false);
}

TEST_F(BufferWrite, AShortDeviceWriteIsReportedAndTheBufferEmptied) {
  // shortWriteBy makes the device report 2 bytes fewer than asked: "*CLS\n" is 5 bytes, so 3 are
  // reported, which gives the message below.
  session.shortWriteBy = 2;
  EXPECT_EQ(buffer.WriteText("*CLS", nullptr, true), kIoGeneral);
  EXPECT_NE(TakePublished().description.find(
                u"Flush of formatted I/O write buffer only successfully sent 3 of 5 bytes to the device."),
            std::u16string::npos);
  session.shortWriteBy = 0;
  // The failed flush emptied the buffer, so this flush sends nothing and the short write stays the
  // only record.
  EXPECT_EQ(buffer.FlushWrite(true), S_OK);
  EXPECT_EQ(session.writes.size(), 1u);
}

TEST_F(BufferWrite, AFailedDeviceWriteKeepsTheDataForTheNextFlush) {
  // failWritesAfter 0 fails the first device write and -1 stops the failures; a failed write
  // leaves no record, so the later flush is the only one and still carries "*RST\n".
  session.failWritesAfter = 0;
  EXPECT_EQ(buffer.WriteText("*RST", nullptr, true), ScriptedSession::kDeviceFailure);
  session.failWritesAfter = -1;
  ASSERT_EQ(buffer.FlushWrite(true), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, "*RST\n");
}

// A 2-byte buffer and failWritesAfter 1: "ab" goes out, and the next intermediate write fails. The
// call then stops with written untouched at -1, and send-END is switched back on even on this
// path.
TEST_F(BufferWrite, AFailedIntermediateFlushEndsTheWrite) {
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoWriteBuffer, 2), S_OK);
  session.failWritesAfter = 1;
  LONG written = -1;
  EXPECT_EQ(buffer.WriteText("abcdef", &written, true), ScriptedSession::kDeviceFailure);
  EXPECT_EQ(written, -1);
  EXPECT_EQ(Shape(), (std::vector<std::pair<std::size_t, bool>>{{2, false}}));
  EXPECT_TRUE(session.sendEndEnabled);
}

// Resizing first sends what is pending, with terminator and END, and only then takes the new size.
TEST_F(BufferWrite, SetBufferSizeSendsPendingOutputWithEnd) {
  ASSERT_EQ(buffer.WriteText("*OPC", nullptr, false), S_OK);
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoWriteBuffer, 64), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, "*OPC\n");
  EXPECT_TRUE(session.writes[0].sendEnd);
  LONG size = 0;
  ASSERT_EQ(buffer.GetWriteBufferSize(&size), S_OK);
  EXPECT_EQ(size, 64);
}

// "wxyz" fills the 4-byte buffer and is held. The terminator grown to 4 bytes still goes in the
// same write, 8 bytes, twice the buffer size.
TEST_F(BufferWrite, ALongerTerminatorKeepsPendingOutputAndAlwaysFits) {
  ASSERT_EQ(buffer.SetBufferSize(kd::kIoWriteBuffer, 4), S_OK);
  ASSERT_EQ(buffer.WriteText("wxyz", nullptr, false), S_OK);
  buffer.SetWriteTerminatorBytes("\r\n\r\n");
  ASSERT_EQ(buffer.FlushWrite(true), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, "wxyz\r\n\r\n");
}

TEST_F(BufferWrite, BadCountsAndArraysAreRefused) {
  const BYTE bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(buffer.WriteBytes(bytes, -1, nullptr, true), kInvalidValue);
  EXPECT_EQ(buffer.WriteBytes(nullptr, 1, nullptr, true), fmtio_test::kNullPointer);

  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_UI1, 0, 4));
  // Counts above the array's 4 elements, or negative counts, are invalid values, as are arrays of
  // the wrong element type or with a lower bound other than 0.
  EXPECT_EQ(buffer.WriteSafeArray(array.Get(), 5, nullptr, true), kInvalidValue);
  EXPECT_EQ(buffer.WriteSafeArray(array.Get(), -1, nullptr, true), kInvalidValue);
  SafeArrayHolder wide = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_I2, 0, 4));
  EXPECT_EQ(buffer.WriteSafeArray(wide.Get(), 4, nullptr, true), kInvalidValue);
  EXPECT_NE(TakePublished().description.find(u"SAFEARRAY was not of the expected type."), std::u16string::npos);
  SafeArrayHolder shifted = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_UI1, 1, 4));
  EXPECT_EQ(buffer.WriteSafeArray(shifted.Get(), 4, nullptr, true), kInvalidValue);
  EXPECT_NE(TakePublished().description.find(u"SAFEARRAY is not zero-based."), std::u16string::npos);
  EXPECT_EQ(buffer.WriteSafeArray(nullptr, 4, nullptr, true), fmtio_test::kNullPointer);
  EXPECT_TRUE(session.writes.empty());
}

TEST_F(BufferWrite, WriteSafeArraySendsItsBytes) {
  SafeArrayHolder array = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_UI1, 0, 4));
  {
    SafeArrayAccess access(array.Get());
    // copy_n takes 4 chars, so the literal's closing NUL is not copied.
    std::copy_n("wxyz", 4, static_cast<char*>(access.Data()));
  }
  LONG written = 0;
  // A count below the array's length sends only that many leading elements: 3 gives "wxy".
  ASSERT_EQ(buffer.WriteSafeArray(array.Get(), 3, &written, true), S_OK);
  EXPECT_EQ(written, 3);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, "wxy\n");
}

TEST_F(BufferWrite, WriteBstrSendsTheConvertedText) {
  // The UTF-16 text is sent as UTF-8, so U+00E9 becomes the two bytes C3 A9. A null BSTR is taken
  // as empty text and, like an empty buffer, sends nothing.
  BStr text(u"V\u00e9");
  ASSERT_EQ(buffer.WriteBstr(text.Get(), nullptr, true), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, "V\xC3\xA9\n");
  EXPECT_EQ(buffer.WriteBstr(nullptr, nullptr, true), S_OK);
  EXPECT_EQ(session.writes.size(), 1u);
}

}  // namespace
