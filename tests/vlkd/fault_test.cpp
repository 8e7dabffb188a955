/*
 * Tests faults added with AddFault. A fault matches a call on every field it sets: device, handle,
 * function, parameter and written value. occurrence counts only matching calls, and and_later
 * makes the fault fire from that count onward. A faulted call returns the fault's code, or
 * kInjected with the text "Injected fault", and has no other effect. ClearFaults and
 * vlkd_sim::Reset remove added faults, and AddFault refuses a code of 0 and faults on Close or
 * GetErrorInfo.
 */
#include <vector>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::SimTest;

class FaultTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    UseLocalCards({CardSpec{}, CardSpec{}});
    first_ = Open("/dev/vlkd0");
    second_ = Open("/dev/vlkd1");
  }
  int32_t first_ = 0;
  int32_t second_ = 0;
};

// The read of memory size counts as match one, so the set is match two and fails with 0x321. The
// value stays at 16384, and the next identical set succeeds.
TEST_F(FaultTest, FaultOnTheNthCallFiresOnceAndHasNoOtherEffect) {
  ASSERT_TRUE(AddFault(Fault{.device = {}, .handle = {}, .function = {}, .parameter = param::kMemorySize,
                             .occurrence = 2, .code = 0x321, .text = "memory broke"})
                  .ok());
  int32_t value = 5;
  EXPECT_EQ(vlkd_dwGetParam_i32(first_, param::kMemorySize, &value), 0u);
  value = 5;
  EXPECT_EQ(vlkd_dwSetParam_i32(first_, param::kMemorySize, 1008), 0x321u);
  EXPECT_EQ(Get32(first_, param::kMemorySize), 16384);
  EXPECT_EQ(ErrorText(first_), "memory broke");
  EXPECT_EQ(vlkd_dwSetParam_i32(first_, param::kMemorySize, 1008), 0u);
  EXPECT_EQ(Get32(first_, param::kMemorySize), 1008);
}

// A fault with only a parameter fails the reads on both handles and leaves the output value at 5.
TEST_F(FaultTest, FaultFailsAReadWithoutTouchingTheValue) {
  ASSERT_TRUE(AddFault(Fault{.parameter = param::kCardType}).ok());
  int32_t value = 5;
  EXPECT_EQ(vlkd_dwGetParam_i32(first_, param::kCardType, &value), error::kInjected);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(vlkd_dwGetParam_i32(second_, param::kCardType, &value), error::kInjected);
  EXPECT_EQ(ErrorText(second_), "Injected fault");
}

TEST_F(FaultTest, FaultsSelectCallsByEveryFieldGiven) {
  uint8_t bytes[16] = {};
  // The same five calls for every row; the row says which of them fail.
  const auto run_calls = [&] {
    int32_t v32 = 0;
    int64_t v64 = 0;
    return std::vector<bool>{
        vlkd_dwGetParam_i32(first_, param::kCardType, &v32) != 0,
        vlkd_dwGetParam_i32(second_, param::kCardType, &v32) != 0,
        vlkd_dwSetParam_i32(first_, param::kMemorySize, 1008) != 0,
        vlkd_dwGetParam_i64(first_, param::kSampleRate, &v64) != 0,
        vlkd_dwDefTransfer_i64(first_, 1000, 1, 0, bytes, 0, sizeof bytes) != 0,
    };
  };
  struct Row {
    const char* what;
    Fault fault;
    std::vector<bool> fails;
  };
  // Every given field must match. A device and a handle that name different cards select nothing,
  // and value compares only against values written, never against values read.
  const Row rows[] = {
      {"device", Fault{.device = "/dev/vlkd1"}, {false, true, false, false, false}},
      {"handle", Fault{.handle = first_}, {true, false, true, true, true}},
      {"function", Fault{.function = Function::kGetParam32}, {true, true, false, false, false}},
      {"parameter", Fault{.parameter = param::kSampleRate}, {false, false, false, true, false}},
      {"transfer", Fault{.function = Function::kDefTransfer}, {false, false, false, false, true}},
      {"function and parameter", Fault{.function = Function::kSetParam32, .parameter = param::kMemorySize},
       {false, false, true, false, false}},
      {"function and other parameter", Fault{.function = Function::kSetParam32, .parameter = param::kCardType},
       {false, false, false, false, false}},
      {"device and handle that disagree", Fault{.device = "/dev/vlkd1", .handle = first_},
       {false, false, false, false, false}},
      {"value written", Fault{.value = 1008}, {false, false, true, false, false}},
      {"other value written", Fault{.value = 1024}, {false, false, false, false, false}},
      // A read's value is no value written, even when it would equal the fault's.
      {"value of a read", Fault{.value = 0x051300}, {false, false, false, false, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Faults are cleared before each row so that earlier rows do not add to the failures.
    ClearFaults();
    ASSERT_TRUE(AddFault(row.fault).ok());
    EXPECT_EQ(run_calls(), row.fails);
  }
}

// Calls on the second card and the set do not match the fault, so they do not count. The third
// matching read fails, and the fourth passes again.
TEST_F(FaultTest, OccurrenceCountsOnlyMatchingCalls) {
  ASSERT_TRUE(AddFault(Fault{.device = "/dev/vlkd0", .function = Function::kGetParam32, .occurrence = 3}).ok());
  int32_t value = 0;
  const auto first_fails = [&] { return vlkd_dwGetParam_i32(first_, param::kCardType, &value) != 0; };
  EXPECT_FALSE(first_fails());
  EXPECT_EQ(vlkd_dwGetParam_i32(second_, param::kCardType, &value), 0u);
  EXPECT_EQ(vlkd_dwSetParam_i32(first_, param::kMemorySize, 1008), 0u);
  EXPECT_FALSE(first_fails());
  EXPECT_TRUE(first_fails());
  EXPECT_FALSE(first_fails());
}

// With and_later, the third matching read and every later one fail.
TEST_F(FaultTest, AndLaterFiresFromTheNthMatchingCallOn) {
  ASSERT_TRUE(
      AddFault(Fault{.device = "/dev/vlkd0", .function = Function::kGetParam32, .occurrence = 3, .and_later = true})
          .ok());
  int32_t value = 0;
  const auto first_fails = [&] { return vlkd_dwGetParam_i32(first_, param::kCardType, &value) != 0; };
  EXPECT_FALSE(first_fails());
  EXPECT_EQ(vlkd_dwGetParam_i32(second_, param::kCardType, &value), 0u);
  EXPECT_FALSE(first_fails());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(first_fails()) << i;
}

// The fault names the start value of the command parameter, so stop and reset writes still succeed
// and the card stays idle.
TEST_F(FaultTest, FaultOnTheStartCommandSparesTheStop) {
  uint8_t bytes[64] = {};
  ASSERT_EQ(vlkd_dwDefTransfer_i64(first_, 1000, 1, 0, bytes, 0, sizeof bytes), 0u);
  ASSERT_TRUE(AddFault(Fault{.parameter = param::kCommand, .value = command::kStart, .text = "no start"}).ok());
  EXPECT_EQ(vlkd_dwSetParam_i32(first_, param::kCommand, command::kStart), error::kInjected);
  EXPECT_EQ(ErrorText(first_), "no start");
  EXPECT_EQ(vlkd_dwSetParam_i32(first_, param::kCommand, command::kStop), 0u);
  EXPECT_EQ(vlkd_dwSetParam_i32(first_, param::kCommand, command::kReset), 0u);
  EXPECT_EQ(Peek("/dev/vlkd0", param::kStatus), status::kIdle);
}

// A faulted open returns handle 0 and records the fault's code in the call log. The count of open
// handles stays at 1, for second_, and the next open of the same device succeeds.
TEST_F(FaultTest, FaultOnOpenGivesZeroAndLeavesTheDeviceFree) {
  vlkd_vClose(first_);
  ASSERT_TRUE(AddFault(Fault{.device = "/dev/vlkd0", .function = Function::kOpen, .occurrence = 1, .code = 0x55}).ok());
  ClearCallLog();
  EXPECT_EQ(vlkd_hOpen("/dev/vlkd0"), 0);
  ASSERT_EQ(CallLog().size(), 1u);
  EXPECT_EQ(CallLog()[0].result, 0x55u);
  EXPECT_EQ(OpenHandleCount(), 1);
  EXPECT_NE(vlkd_hOpen("/dev/vlkd0"), 0);
}

// With no value set, the fault matches the start command, and the card stays idle.
TEST_F(FaultTest, FaultOnStartLeavesTheCardIdle) {
  uint8_t bytes[64] = {};
  ASSERT_EQ(vlkd_dwDefTransfer_i64(first_, 1000, 1, 0, bytes, 0, sizeof bytes), 0u);
  ASSERT_TRUE(AddFault(Fault{.parameter = param::kCommand}).ok());
  EXPECT_EQ(vlkd_dwSetParam_i32(first_, param::kCommand, command::kStart), error::kInjected);
  EXPECT_EQ(Peek("/dev/vlkd0", param::kStatus), status::kIdle);
}

TEST_F(FaultTest, UnusableFaultsAreRefused) {
  EXPECT_FALSE(AddFault(Fault{.code = 0}).ok());
  EXPECT_FALSE(AddFault(Fault{.function = Function::kClose}).ok());
  EXPECT_FALSE(AddFault(Fault{.function = Function::kGetErrorInfo}).ok());
}

// Without the Reset, a fault that matches every call would fail the card-type read.
TEST_F(FaultTest, ResetClearsFaults) {
  ASSERT_TRUE(AddFault(Fault{}).ok());
  vlkd_sim::Reset();
  UseLocalCards({CardSpec{}});
  EXPECT_NE(Get32(Open("/dev/vlkd0"), param::kCardType), -999999);
}

}  // namespace
