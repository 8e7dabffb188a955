#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "IviCShared.h"
#include "session_fixture.h"

namespace {

using kd::ivic::testing::ErrorCalls;
using kd::ivic::testing::SessionCall;
using kd::ivic::testing::SessionCalls;

TEST(IviSessionHandles, ConcurrentNewGivesDistinctHandles) {
  constexpr int kPerThread = 500;
  auto make = [](std::vector<ViSession>& handles) {
    for (int i = 0; i < kPerThread; ++i) {
      ViSession vi = VI_NULL;
      ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
      handles.push_back(vi);
      // Disposing half of them keeps the table changing under the other thread.
      if (i % 2 == 0) {
        ASSERT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
      }
    }
  };
  std::vector<ViSession> first;
  std::vector<ViSession> second;
  std::thread other(make, std::ref(second));
  make(first);
  other.join();

  std::vector<ViSession> all = first;
  all.insert(all.end(), second.begin(), second.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(std::count(all.begin(), all.end(), ViSession{VI_NULL}), 0);
  for (const ViSession vi : all) IviSession_Dispose(vi);  // the disposed half just fails
}

// A thread keeps the last session it used; one disposed meanwhile by another
// thread must still be refused here.
TEST(IviSessionHandles, ASessionDisposedByAnotherThreadIsRefusedHere) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  int data = 0;
  ASSERT_EQ(IviSession_SetDataPtr(vi, &data), VI_SUCCESS);
  ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
  ASSERT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);

  std::thread([vi] { EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS); }).join();

  EXPECT_EQ(IviSession_GetDataPtr(vi, nullptr), IVICSHARED_ERROR_INVALID_SESSION);
  std::vector<SessionCall> rows = SessionCalls();
  for (SessionCall& row : ErrorCalls()) rows.push_back(std::move(row));
  for (const SessionCall& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(vi), IVICSHARED_ERROR_INVALID_SESSION);
  }
}

// Calls made while a thread ends, from the destructor of a thread-local
// object made before the thread's first call: that destructor runs after the
// library's own per-thread state is gone.
struct CallsAtThreadExit {
  ViSession vi = VI_NULL;
  ViAddr* seen = nullptr;
  ViStatus* statuses = nullptr;
  ~CallsAtThreadExit() {
    statuses[0] = IviSession_Lock(vi, nullptr);
    statuses[1] = IviSession_GetDataPtr(vi, seen);
    statuses[2] = IviSession_Unlock(vi, nullptr);
    statuses[3] = IviSession_Dispose(vi);
    statuses[4] = IviSession_Lock(vi, nullptr);
  }
};

TEST(IviSessionHandles, ASessionIsUsableFromThreadExit) {
  ViSession vi = VI_NULL;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  int data = 0;
  ASSERT_EQ(IviSession_SetDataPtr(vi, &data), VI_SUCCESS);
  ViAddr seen = nullptr;
  ViStatus statuses[5] = {-1, -1, -1, -1, -1};
  std::thread([&] {
    thread_local CallsAtThreadExit atExit;
    atExit.vi = vi;
    atExit.seen = &seen;
    atExit.statuses = statuses;
    // The thread's first calls, so that its library state is made after
    // atExit and destroyed before it.
    EXPECT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
  }).join();

  EXPECT_EQ(statuses[0], VI_SUCCESS);
  EXPECT_EQ(statuses[1], VI_SUCCESS);
  EXPECT_EQ(seen, &data);
  EXPECT_EQ(statuses[2], VI_SUCCESS);
  EXPECT_EQ(statuses[3], VI_SUCCESS);
  EXPECT_EQ(statuses[4], IVICSHARED_ERROR_INVALID_SESSION);
}

}  // namespace
