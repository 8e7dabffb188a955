/*
 * These tests cover how the simulated vlkd library issues and retires handles. The SimTest fixture
 * declares cards with UseLocalCards, Open takes a handle and vlkd_vClose gives it back. Each API
 * call adds a CallRecord to CallLog holding the function, device, handle, parameter, width, value
 * and result. That record is how the tests see why vlkd_hOpen returned 0, since its return value
 * alone cannot tell a busy device from an unknown name.
 */
#include <set>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::SimTest;

// Inserting into the set returns false for a number already seen, so any closed handle whose
// number came back fails the loop.
TEST_F(SimTest, HandlesAreNonzeroAndNeverReused) {
  UseLocalCards({CardSpec{}});
  std::set<int32_t> seen;
  for (int i = 0; i < 5; ++i) {
    const int32_t handle = Open("/dev/vlkd0");
    EXPECT_TRUE(seen.insert(handle).second) << handle;
    vlkd_vClose(handle);
  }
  // Not even across a reset of the simulator.
  vlkd_sim::Reset();
  // The cards are declared again after the reset before the next Open.
  UseLocalCards({CardSpec{}});
  EXPECT_FALSE(seen.contains(Open("/dev/vlkd0")));
  // Zero is excluded separately because vlkd_hOpen returns 0 for a failed open.
  EXPECT_FALSE(seen.contains(0));
}

TEST_F(SimTest, DeviceOpensThroughOneHandleAtATime) {
  // Passing sync0=true adds the "sync0" device, so the loop checks both a card path and the sync
  // name.
  UseLocalCards({CardSpec{}}, /*sync0=*/true);
  for (const char* name : {"/dev/vlkd0", "sync0"}) {
    SCOPED_TRACE(name);
    const int32_t handle = Open(name);
    // Clearing the log first makes the refused open its only entry, so the busy reason can be
    // checked even though the call just returns 0.
    ClearCallLog();
    EXPECT_EQ(vlkd_hOpen(name), 0);
    ASSERT_EQ(CallLog().size(), 1u);
    EXPECT_EQ(CallLog()[0].result, error::kDeviceBusy);
    vlkd_vClose(handle);
    // Once the holder closes, the same name opens again.
    EXPECT_NE(vlkd_hOpen(name), 0);
  }
}

TEST_F(SimTest, OpenHandleCountFollowsOpenAndClose) {
  UseLocalCards({CardSpec{}, CardSpec{}}, /*sync0=*/true);
  EXPECT_EQ(OpenHandleCount(), 0);
  const int32_t a = Open("/dev/vlkd0");
  const int32_t b = Open("/dev/vlkd1");
  Open("sync0");
  EXPECT_EQ(OpenHandleCount(), 3);
  vlkd_vClose(a);
  vlkd_vClose(a);  // a second close of the same handle changes nothing
  EXPECT_EQ(OpenHandleCount(), 2);
  // DeviceOf gives nullopt for a closed handle and the device name for an open one.
  EXPECT_EQ(DeviceOf(a), std::nullopt);
  EXPECT_EQ(DeviceOf(b), "/dev/vlkd1");
  vlkd_sim::Reset();
  EXPECT_EQ(OpenHandleCount(), 0);
}

TEST_F(SimTest, UnknownAndClosedHandlesFailEveryCall) {
  UseLocalCards({CardSpec{}});
  const int32_t closed = Open("/dev/vlkd0");
  vlkd_vClose(closed);
  char buffer[16] = {};
  // The handles are 0 and -1, a handle that was closed, and 999999, which was never issued. The
  // outputs start at 7 and are checked afterwards, so a rejected getter must not write through its
  // pointer.
  for (const int32_t handle : {0, -1, closed, 999999}) {
    SCOPED_TRACE(handle);
    int32_t v32 = 7;
    int64_t v64 = 7;
    EXPECT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, 1008), error::kInvalidHandle);
    EXPECT_EQ(vlkd_dwSetParam_i64(handle, param::kSampleRate, 1000), error::kInvalidHandle);
    EXPECT_EQ(vlkd_dwGetParam_i32(handle, param::kCardType, &v32), error::kInvalidHandle);
    EXPECT_EQ(vlkd_dwGetParam_i64(handle, param::kSampleRate, &v64), error::kInvalidHandle);
    EXPECT_EQ(vlkd_dwDefTransfer_i64(handle, 1000, 1, 0, buffer, 0, sizeof buffer), error::kInvalidHandle);
    EXPECT_EQ(v32, 7);
    EXPECT_EQ(v64, 7);
  }
}

TEST_F(SimTest, NewTopologyInvalidatesOpenHandles) {
  UseLocalCards({CardSpec{}});
  const int32_t handle = Open("/dev/vlkd0");
  // Declaring the cards again, even unchanged, drops the open handle: the count falls to 0, reads
  // through it fail, and the next Open hands out a new number.
  UseLocalCards({CardSpec{}});
  EXPECT_EQ(OpenHandleCount(), 0);
  EXPECT_EQ(Get32(handle, param::kCardType), -999999);
  EXPECT_NE(Open("/dev/vlkd0"), handle);
}

TEST_F(SimTest, NullOrUnknownNameGivesZero) {
  UseLocalCards({CardSpec{}});
  // Names must match exactly. Null, empty, an extra digit and a different letter case all fail,
  // and each attempt is still logged with the name as given.
  EXPECT_EQ(vlkd_hOpen(nullptr), 0);
  EXPECT_EQ(vlkd_hOpen(""), 0);
  EXPECT_EQ(vlkd_hOpen("/dev/vlkd00"), 0);
  EXPECT_EQ(vlkd_hOpen("/DEV/VLKD0"), 0);
  const std::vector<CallRecord> log = CallLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].device, "/DEV/VLKD0");
  for (const CallRecord& record : log) EXPECT_EQ(record.result, error::kNoDevice);
}

// All five calls are logged in order with the device and handle, close included. Width is 32 or 64
// for parameter calls and 0 otherwise. The failed 32-bit read records value 0.
TEST_F(SimTest, CallLogRecordsEachCall) {
  UseLocalCards({CardSpec{}});
  const int32_t handle = Open("/dev/vlkd0");
  int64_t rate = 0;
  ASSERT_EQ(vlkd_dwSetParam_i64(handle, param::kSampleRate, 50'000'000), 0u);
  ASSERT_EQ(vlkd_dwGetParam_i64(handle, param::kSampleRate, &rate), 0u);
  int32_t ignored = 0;
  EXPECT_EQ(vlkd_dwGetParam_i32(handle, param::kSampleRate, &ignored), error::kWrongWidth);
  vlkd_vClose(handle);

  const std::vector<CallRecord> log = CallLog();
  ASSERT_EQ(log.size(), 5u);
  struct Expected {
    Function function;
    int32_t parameter;
    int32_t width;
    int64_t value;
    uint32_t result;
  };
  const Expected expected[] = {
      {Function::kOpen, 0, 0, 0, 0},
      {Function::kSetParam64, param::kSampleRate, 64, 50'000'000, 0},
      {Function::kGetParam64, param::kSampleRate, 64, 50'000'000, 0},
      {Function::kGetParam32, param::kSampleRate, 32, 0, error::kWrongWidth},
      {Function::kClose, 0, 0, 0, 0},
  };
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].function, expected[i].function);
    EXPECT_EQ(log[i].device, "/dev/vlkd0");
    EXPECT_EQ(log[i].handle, handle);
    EXPECT_EQ(log[i].parameter, expected[i].parameter);
    EXPECT_EQ(log[i].width, expected[i].width);
    EXPECT_EQ(log[i].value, expected[i].value);
    EXPECT_EQ(log[i].result, expected[i].result);
  }
  // ClearCallLog empties the log.
  ClearCallLog();
  EXPECT_TRUE(CallLog().empty());
}

}  // namespace
