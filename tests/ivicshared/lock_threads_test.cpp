#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "IviCShared.h"
#include "session_fixture.h"

namespace {

using kd::ivic::testing::SessionTest;
using namespace std::chrono_literals;

// Long enough for a started thread to be blocked in Lock in practice; the
// tests stay correct, only weaker, if it is not yet.
constexpr auto kSettle = 100ms;

// Several threads, so that an unlock often finds waiters and a waiter often
// just misses an unlock: a lost wake-up hangs the test.
TEST_F(SessionTest, LockExcludesTheOtherThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  int counter = 0;  // deliberately unguarded except by the session lock
  auto work = [&] {
    ViBoolean caller_has_lock = VI_FALSE;
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(IviSession_Lock(vi_, &caller_has_lock), VI_SUCCESS);
      ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
      ++counter;
      ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
      ASSERT_EQ(IviSession_Unlock(vi_, &caller_has_lock), VI_SUCCESS);
    }
  };
  std::vector<std::thread> others;
  for (int t = 1; t < kThreads; ++t) others.emplace_back(work);
  work();
  for (std::thread& other : others) other.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST_F(SessionTest, OtherThreadWaitsForTheHolder) {
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  std::atomic<bool> released{false};
  std::atomic<bool> got_lock{false};
  std::thread waiter([&] {
    EXPECT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
    EXPECT_TRUE(released.load()) << "got the lock while the other thread held it";
    got_lock = true;
    EXPECT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(got_lock.load());
  released = true;
  ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  waiter.join();
  EXPECT_TRUE(got_lock.load());
}

TEST_F(SessionTest, UnlockByNonHolderIsRefused) {
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  std::thread other([&] {
    EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVICSHARED_ERROR_NOT_LOCK_OWNER);
    ViBoolean claims_lock = VI_TRUE;
    EXPECT_EQ(IviSession_Unlock(vi_, &claims_lock), IVICSHARED_ERROR_NOT_LOCK_OWNER);
    EXPECT_EQ(claims_lock, VI_TRUE);
  });
  other.join();
  // Still held once by this thread: the refused unlocks took nothing away.
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVICSHARED_ERROR_NOT_LOCK_OWNER);
}

TEST_F(SessionTest, DisposeWakesWaitersWithAnError) {
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  std::atomic<int> started{0};
  std::atomic<int> returned{0};
  ViStatus statuses[2] = {VI_SUCCESS, VI_SUCCESS};
  auto wait_for_lock = [&](ViStatus& status) {
    ++started;
    status = IviSession_Lock(vi_, nullptr);
    ++returned;
  };
  std::thread first(wait_for_lock, std::ref(statuses[0]));
  std::thread second(wait_for_lock, std::ref(statuses[1]));
  while (started.load() < 2) std::this_thread::yield();
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(returned.load(), 0);

  EXPECT_EQ(IviSession_Dispose(vi_), VI_SUCCESS);
  first.join();
  second.join();
  EXPECT_EQ(statuses[0], IVICSHARED_ERROR_INVALID_SESSION);
  EXPECT_EQ(statuses[1], IVICSHARED_ERROR_INVALID_SESSION);
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVICSHARED_ERROR_INVALID_SESSION);
}

// Dispose does not wait for the holder: the handle is gone at once and the
// holder learns it at its next call.
TEST_F(SessionTest, NonHolderMayDisposeALockedSession) {
  std::atomic<bool> locked{false};
  std::atomic<bool> disposed{false};
  std::thread holder([&] {
    ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
    locked = true;
    while (!disposed.load()) std::this_thread::yield();
    EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVICSHARED_ERROR_INVALID_SESSION);
  });
  while (!locked.load()) std::this_thread::yield();
  EXPECT_EQ(IviSession_Dispose(vi_), VI_SUCCESS);
  disposed = true;
  holder.join();
}

}  // namespace
