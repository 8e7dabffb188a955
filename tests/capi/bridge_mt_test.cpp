// Threads that make their first IVI-C calls together, each with a session of
// its own and all with one shared session: every call turns its session
// into the object anew, and the process-wide tables are built once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Keldarion.h"
#include "tests/capi/support/fake_driver.h"

namespace {

TEST(BridgeThreads, SessionsOpenUseAndCloseSideBySide) {
  capi_test::FakeDriverRegistration fake;
  ViSession shared = VI_NULL;
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      auto expect = [&](ViStatus status) {
        if (status != VI_SUCCESS) ++failures;
      };
      ViInt32 id = 0;
      // First calls: the tables of attributes and statuses.
      if (Keldarion_GetAttributeViInt32(VI_NULL, "", 1250000, &id) != IVI_ERROR_INVALID_ATTRIBUTE) ++failures;
      for (int i = 0; i < 25; ++i) {
        ViSession own = VI_NULL;
        expect(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, &own));
        char driver[256];
        char instrument[256];
        expect(Keldarion_revision_query(own, driver, instrument));
        expect(Keldarion_reset(shared));
        if (t == 0) {
          // A caller that holds the shared session across two calls.
          ViBoolean held = VI_FALSE;
          expect(Keldarion_LockSession(shared, &held));
          expect(Keldarion_reset(shared));
          expect(Keldarion_revision_query(shared, driver, instrument));
          expect(Keldarion_UnlockSession(shared, &held));
        }
        expect(Keldarion_close(own));
      }
    });
  }
  ASSERT_EQ(Keldarion_init(const_cast<ViRsrc>("PXI0::1::INSTR"), VI_FALSE, VI_FALSE, &shared), VI_SUCCESS);
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Keldarion_close(shared), VI_SUCCESS);
  EXPECT_EQ(capi_test::Counts().objectsAlive, 0);
  EXPECT_EQ(capi_test::Counts().closeCalls, 101);
}

}  // namespace
