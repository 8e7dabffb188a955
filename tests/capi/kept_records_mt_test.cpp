// Size queries racing with the close of their session on another thread:
// a record is never kept for a session that is closed or closing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Keldarion.h"
#include "capi/kept_records.h"
#include "tests/capi/support/fake_driver.h"

namespace {

TEST(KeptRecordThreads, ASizeQueryRacingWithCloseKeepsNothingForTheClosedSession) {
  capi_test::FakeDriverRegistration fake;
  int kept = 0;
  for (int round = 0; round < 60; ++round) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
    // Enough records that every query that reaches the driver takes one.
    capi_test::Script().coercionRecords.assign(1000, u"record");
    std::atomic<bool> started{false};
    std::thread asker([&] {
      // Asks until the session is gone; each call keeps the record it took.
      while (Keldarion_GetNextCoercionRecord(vi, 0, nullptr) > 0) started = true;
    });
    while (!started) std::this_thread::yield();
    EXPECT_EQ(Keldarion_close(vi), VI_SUCCESS);
    asker.join();
    if (!kd::capi::TakeKeptRecord(vi, kd::capi::RecordQueue::Coercion).IsNull()) ++kept;
  }
  EXPECT_EQ(kept, 0);
}

}  // namespace
