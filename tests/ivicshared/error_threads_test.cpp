/*
 * Checks that the error reached through VI_NULL belongs to each thread, while a session's error is
 * shared by all threads. An error set under VI_NULL on one thread is neither seen nor replaced by
 * another thread. A session error set on another thread is read back on this one.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "IviCShared.h"
#include "session_fixture.h"

namespace {

using kd::ivic::testing::SessionTest;

constexpr ViStatus kOverrange = IVI_ERROR_BASE + 0x12;
constexpr ViStatus kTimeout = IVI_ERROR_BASE + 0x15;

// Expects the read to succeed, since 64 bytes hold every text used here.
std::string ReadDescription(ViSession vi, ViStatus& code) {
  ViChar buffer[64] = {};
  EXPECT_EQ(IviSession_GetError(vi, sizeof buffer, &code, buffer), VI_SUCCESS);
  return buffer;
}

TEST_F(SessionTest, ThreadErrorBelongsToItsThread) {
  ASSERT_EQ(IviSession_SetError(VI_NULL, kOverrange, "main"), VI_SUCCESS);
  std::thread other([] {
    ViStatus code = -1;
    EXPECT_EQ(ReadDescription(VI_NULL, code), "");
    EXPECT_EQ(code, VI_SUCCESS);
    EXPECT_EQ(IviSession_SetError(VI_NULL, kTimeout, "other"), VI_SUCCESS);
  });
  other.join();

  ViStatus code = -1;
  EXPECT_EQ(ReadDescription(VI_NULL, code), "main");
  EXPECT_EQ(code, kOverrange);
}

TEST_F(SessionTest, SessionErrorIsSharedByThreads) {
  std::thread other([&] { EXPECT_EQ(IviSession_SetError(vi_, kTimeout, "from other"), VI_SUCCESS); });
  other.join();

  ViStatus code = -1;
  EXPECT_EQ(ReadDescription(vi_, code), "from other");
  EXPECT_EQ(code, kTimeout);
}

}  // namespace
