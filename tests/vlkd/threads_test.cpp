#include <atomic>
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
      for (int round = 0; round < kRounds; ++round) {
        const int32_t handle = vlkd_hOpen(LocalDeviceName(static_cast<uint32_t>(t)).c_str());
        bool ok = handle != 0 && vlkd_dwSetParam_i32(handle, param::kMemorySize, kRecord) == 0 &&
                  vlkd_dwDefTransfer_i64(handle, 1000, 1, 0, buffer.data(), 0, buffer.size() * 2) == 0 &&
                  vlkd_dwSetParam_i32(handle, param::kCommand, command::kStart) == 0;
        int32_t status = 0;
        while (ok && status != status::kComplete) ok = vlkd_dwGetParam_i32(handle, param::kStatus, &status) == 0;
        ok = ok && buffer[2 * 5 + 1] == static_cast<int16_t>((1 << 12) | 5);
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

}  // namespace
