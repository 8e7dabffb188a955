#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::SimTest;

// Each thread drives a card of its own while another reads the simulator's
// bookkeeping; every acquisition must still deliver its own samples.
TEST_F(SimTest, ThreadsDriveTheirOwnCardsConcurrently) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  constexpr int32_t kRecord = 32;
  UseLocalCards(std::vector<CardSpec>(kThreads, CardSpec{.channel_factor_b = 2, .polls_to_complete = 3}));

  std::atomic<bool> done{false};
  std::thread observer([&] {
    while (!done) {
      (void)CallLog();
      (void)OpenHandleCount();
      (void)Peek("/dev/vlkd0", param::kStatus);
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<int16_t> buffer(kRecord * 2);
      const std::string device = LocalDeviceName(static_cast<uint32_t>(t));
      const auto expected = static_cast<int16_t>(SampleCode(device, 1, 5).value_or(0));
      for (int round = 0; round < kRounds; ++round) {
        const int32_t handle = vlkd_hOpen(device.c_str());
        bool ok = handle != 0 && vlkd_dwSetParam_i32(handle, param::kMemorySize, kRecord) == 0 &&
                  vlkd_dwDefTransfer_i64(handle, 1000, 1, 0, buffer.data(), 0, buffer.size() * 2) == 0 &&
                  vlkd_dwSetParam_i32(handle, param::kCommand, command::kStart) == 0;
        int32_t status = 0;
        while (ok && status != status::kComplete) ok = vlkd_dwGetParam_i32(handle, param::kStatus, &status) == 0;
        ok = ok && buffer[2 * 5 + 1] == expected;
        vlkd_vClose(handle);
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  done = true;
  observer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(OpenHandleCount(), 0);
}

// A driver's wait polls without end on its own thread; the test ends the run
// from another, as a wait with no time limit needs.
TEST_F(SimTest, TestSideCompletionEndsAWaitOnAnotherThread) {
  UseLocalCards({CardSpec{.polls_to_complete = kNeverCompletes}});
  const int32_t handle = Open("/dev/vlkd0");
  std::vector<int16_t> buffer(16384 * 4);
  ASSERT_EQ(vlkd_dwDefTransfer_i64(handle, 1000, 1, 0, buffer.data(), 0, buffer.size() * 2), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::kCommand, command::kStart), 0u);

  std::atomic<int> polls{0};
  std::atomic<bool> ended{false};
  std::atomic<int32_t> seen{0};
  std::thread waiter([&] {
    int32_t status = 0;
    while (status != status::kComplete && vlkd_dwGetParam_i32(handle, param::kStatus, &status) == 0) ++polls;
    seen = status;
    ended = true;
  });
  while (polls < 100 && !ended) std::this_thread::yield();
  const Status completed = CompleteAcquisition("/dev/vlkd0");
  // A failed completion would leave the waiter polling: closing fails its next read.
  if (!completed.ok()) vlkd_vClose(handle);
  waiter.join();
  ASSERT_TRUE(completed.ok()) << completed.error;
  EXPECT_EQ(seen, status::kComplete);
  EXPECT_GE(polls, 100);
  EXPECT_EQ(buffer[4 * 16383 + 3], SampleCode("/dev/vlkd0", 3, 16383));
  vlkd_vClose(handle);
}

}  // namespace
