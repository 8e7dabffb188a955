/*
 * Tests how errors are stored, replaced, read and cleared, both on a session and on the calling
 * thread's own record, which VI_NULL reaches. Read wraps IviSession_GetError with a fresh 256-byte
 * buffer and a code preset to -1. HoldsError does a full read to see whether an error is still
 * held; that read clears it, so it must be the last check in a case. The table tests pin down how
 * the buffer size decides what text is copied, what is returned, and whether the error survives
 * the read.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "IviCShared.h"
#include "session_fixture.h"

namespace {

using kd::ivic::testing::SessionTest;

// Two distinct negative codes, used only to tell one error from another.
constexpr ViStatus kOverrange = IVI_ERROR_BASE + 0x12;
constexpr ViStatus kTimeout = IVI_ERROR_BASE + 0x15;

struct ReadError {
  ViStatus status;
  ViStatus code;
  std::string description;
};

// code starts at -1 so that a call which never writes it can be seen. bufferSize must not exceed
// the 256-byte buffer.
ReadError Read(ViSession vi, ViInt32 bufferSize = 256) {
  ViChar buffer[256] = {};
  ReadError read{};
  read.code = -1;
  read.status = IviSession_GetError(vi, bufferSize, &read.code, buffer);
  // Copies up to the first null, so the zero-filled buffer reads as empty text when nothing was
  // written.
  read.description = buffer;
  return read;
}

// Reading takes the error: a second read finds none.
bool HoldsError(ViSession vi) { return Read(vi).code != VI_SUCCESS; }

TEST_F(SessionTest, NoErrorReadsAsZeroAndEmptyText) {
  // VI_NULL selects the calling thread's error instead of a session's, so each check runs for
  // both.
  for (const ViSession vi : {vi_, ViSession{VI_NULL}}) {
    SCOPED_TRACE(vi == VI_NULL ? "thread" : "session");
    const ReadError read = Read(vi);
    EXPECT_EQ(read.status, VI_SUCCESS);
    EXPECT_EQ(read.code, VI_SUCCESS);
    EXPECT_EQ(read.description, "");
  }
}

// Three separate records: the other session, which was never set, the thread's record, and vi_.
// Each read returns only its own error.
TEST_F(SessionTest, SessionAndThreadErrorsAreSeparate) {
  ViSession other = VI_NULL;
  ASSERT_EQ(IviSession_New(&other), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetError(vi_, kOverrange, "session"), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetError(VI_NULL, kTimeout, "thread"), VI_SUCCESS);

  const ReadError of_other = Read(other);
  EXPECT_EQ(of_other.code, VI_SUCCESS);
  const ReadError of_thread = Read(VI_NULL);
  EXPECT_EQ(of_thread.code, kTimeout);
  EXPECT_EQ(of_thread.description, "thread");
  const ReadError of_session = Read(vi_);
  EXPECT_EQ(of_session.code, kOverrange);
  EXPECT_EQ(of_session.description, "session");

  EXPECT_EQ(IviSession_Dispose(other), VI_SUCCESS);
}

TEST_F(SessionTest, LaterErrorReplacesEarlierOne) {
  ASSERT_EQ(IviSession_SetError(vi_, kOverrange, "first"), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetError(vi_, kTimeout, "second"), VI_SUCCESS);
  const ReadError read = Read(vi_);
  EXPECT_EQ(read.code, kTimeout);
  EXPECT_EQ(read.description, "second");
}

TEST_F(SessionTest, NullDescriptionIsEmptyText) {
  ASSERT_EQ(IviSession_SetError(vi_, kOverrange, nullptr), VI_SUCCESS);
  const ReadError read = Read(vi_);
  EXPECT_EQ(read.status, VI_SUCCESS);
  EXPECT_EQ(read.code, kOverrange);
  EXPECT_EQ(read.description, "");
}

TEST_F(SessionTest, ReadingClearsUnlessBufferSizeIsZero) {
  struct Row {
    ViInt32 buffer_size;
    bool with_buffer;
    bool kept;
  };
  // Size zero keeps the error whether or not a buffer is given; any other size, including -1,
  // clears it.
  constexpr Row kRows[] = {
      {0, true, true}, {0, false, true}, {4, true, false}, {4, false, false}, {256, true, false}, {-1, true, false},
  };
  for (const ViSession vi : {vi_, ViSession{VI_NULL}}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(::testing::Message() << (vi == VI_NULL ? "thread" : "session") << ", size " << row.buffer_size
                                        << (row.with_buffer ? "" : ", no buffer"));
      ASSERT_EQ(IviSession_SetError(vi, kOverrange, "Overload"), VI_SUCCESS);
      ViStatus code = 0;
      ViChar buffer[16];
      // The returned status is ignored here; the next test checks it.
      IviSession_GetError(vi, row.buffer_size, &code, row.with_buffer ? buffer : nullptr);
      EXPECT_EQ(code, kOverrange) << "the code is handed out in every case";
      EXPECT_EQ(HoldsError(vi), row.kept);
    }
  }
}

TEST_F(SessionTest, DescriptionFollowsTheBufferRules) {
  // "Overload" is 8 bytes, so a whole copy needs 9. The buffer is wider than
  // any size given, to show that nothing is written past the size.
  struct Row {
    ViInt32 buffer_size;
    bool with_buffer;
    ViStatus status;
    std::string_view buffer_after;
  };
  using namespace std::string_view_literals;
  // A negative size is taken as enough room, so it copies the whole text and returns VI_SUCCESS,
  // as sizes 9 and 16 do. Smaller sizes copy size - 1 characters plus a null and return 9, the
  // size needed; for example, size 8 leaves "Overloa", a null, then the untouched fill. A null
  // buffer or size zero writes nothing and also returns 9.
  constexpr Row kRows[] = {
      {16, false, 9, ""sv},
      {0, true, 9, "################"sv},
      {-1, true, VI_SUCCESS, "Overload\0#######"sv},
      {9, true, VI_SUCCESS, "Overload\0#######"sv},
      {16, true, VI_SUCCESS, "Overload\0#######"sv},
      {8, true, 9, "Overloa\0########"sv},
      {2, true, 9, "O\0##############"sv},
      {1, true, 9, "\0###############"sv},
  };
  for (const ViSession vi : {vi_, ViSession{VI_NULL}}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(::testing::Message() << (vi == VI_NULL ? "thread" : "session") << ", size " << row.buffer_size
                                        << (row.with_buffer ? "" : ", no buffer"));
      ASSERT_EQ(IviSession_SetError(vi, kOverrange, "Overload"), VI_SUCCESS);
      ViChar buffer[16];
      // Fills the buffer with '#' so that any byte written past the copy shows up in the
      // comparison.
      std::string(sizeof buffer, '#').copy(buffer, sizeof buffer);
      ViStatus code = 0;
      EXPECT_EQ(IviSession_GetError(vi, row.buffer_size, &code, row.with_buffer ? buffer : nullptr), row.status);
      EXPECT_EQ(code, kOverrange);
      if (row.with_buffer) {
        EXPECT_EQ(std::string_view(buffer, sizeof buffer), row.buffer_after);
      }
      // Ensures no row leaves an error held when the loop ends.
      IviSession_ClearError(vi);
    }
  }
}

// With no error held the text is empty, but the size needed is 1 for its null terminator, and the
// code reads as VI_SUCCESS.
TEST_F(SessionTest, EmptyErrorNeedsOneByte) {
  ViStatus code = -1;
  EXPECT_EQ(IviSession_GetError(vi_, 0, &code, nullptr), 1);
  EXPECT_EQ(code, VI_SUCCESS);
}

TEST_F(SessionTest, NullCodeIsRefusedAndKeepsTheError) {
  for (const ViSession vi : {vi_, ViSession{VI_NULL}}) {
    SCOPED_TRACE(vi == VI_NULL ? "thread" : "session");
    ASSERT_EQ(IviSession_SetError(vi, kOverrange, "Overload"), VI_SUCCESS);
    ViChar buffer[16] = "untouched";
    // A null code pointer is refused before anything is touched: the buffer keeps its text and the
    // error stays held, as the next read shows.
    EXPECT_EQ(IviSession_GetError(vi, sizeof buffer, nullptr, buffer), IVI_ERROR_NULL_POINTER);
    EXPECT_STREQ(buffer, "untouched");
    const ReadError read = Read(vi);
    EXPECT_EQ(read.code, kOverrange);
    EXPECT_EQ(read.description, "Overload");
  }
}

TEST_F(SessionTest, ClearErrorForgetsIt) {
  for (const ViSession vi : {vi_, ViSession{VI_NULL}}) {
    SCOPED_TRACE(vi == VI_NULL ? "thread" : "session");
    ASSERT_EQ(IviSession_SetError(vi, kOverrange, "Overload"), VI_SUCCESS);
    EXPECT_EQ(IviSession_ClearError(vi), VI_SUCCESS);
    EXPECT_FALSE(HoldsError(vi));
  }
}

}  // namespace
