/*
 * Tests how session handles are issued and refused, and how each session holds its own data
 * pointer. SessionCalls and ErrorCalls, from the fixture header, list named calls that take a
 * handle. Each call must refuse a handle never issued and one already disposed. VI_NULL is refused
 * by the session calls, while for the error calls it names the thread's own record.
 */
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "IviCShared.h"
#include "session_fixture.h"

namespace {

using kd::ivic::testing::ErrorCalls;
using kd::ivic::testing::SessionCall;
using kd::ivic::testing::SessionCalls;
using kd::ivic::testing::SessionTest;

TEST(IviSessionHandles, NewHandlesAreNonzeroAndNeverReused) {
  std::set<ViSession> seen;
  std::vector<ViSession> live;
  // Five hundred rounds with every even one disposed at once: a table that reused freed handles
  // would hand one back, and the set catches it.
  for (int i = 0; i < 500; ++i) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
    ASSERT_NE(vi, VI_NULL);
    ASSERT_TRUE(seen.insert(vi).second) << "handle " << vi << " handed out twice";
    // Dispose every other one, so that freed handles would be there to reuse.
    if (i % 2 == 0) {
      ASSERT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
    } else {
      live.push_back(vi);
    }
  }
  for (const ViSession vi : live) EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
}

TEST(IviSessionHandles, NullPointersAreRefused) {
  EXPECT_EQ(IviSession_New(nullptr), IVI_ERROR_NULL_POINTER);

  ViSession vi = VI_NULL;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  EXPECT_EQ(IviSession_GetDataPtr(vi, nullptr), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
}

TEST_F(SessionTest, DataPtrIsKeptPerSession) {
  ViSession other = VI_NULL;
  ASSERT_EQ(IviSession_New(&other), VI_SUCCESS);
  int first = 0;
  int second = 0;

  // Preset to a non-null address, so reading null back proves the call wrote it.
  ViAddr value = &first;
  ASSERT_EQ(IviSession_GetDataPtr(vi_, &value), VI_SUCCESS);
  EXPECT_EQ(value, nullptr) << "a new session holds no data pointer";

  ASSERT_EQ(IviSession_SetDataPtr(vi_, &first), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetDataPtr(other, &second), VI_SUCCESS);
  ASSERT_EQ(IviSession_GetDataPtr(vi_, &value), VI_SUCCESS);
  EXPECT_EQ(value, &first);
  ASSERT_EQ(IviSession_GetDataPtr(other, &value), VI_SUCCESS);
  EXPECT_EQ(value, &second);

  EXPECT_EQ(IviSession_Dispose(other), VI_SUCCESS);
}

TEST(IviSessionHandles, UnknownAndDisposedHandlesAreRefused) {
  ViSession disposed = VI_NULL;
  ASSERT_EQ(IviSession_New(&disposed), VI_SUCCESS);
  ASSERT_EQ(IviSession_Dispose(disposed), VI_SUCCESS);
  // The largest 32-bit value, taken here as a handle this process has not issued.
  const ViSession never_handed_out = 0xFFFFFFFFu;

  for (const SessionCall& row : SessionCalls()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(VI_NULL), IVICSHARED_ERROR_INVALID_SESSION);
    EXPECT_EQ(row.call(never_handed_out), IVICSHARED_ERROR_INVALID_SESSION);
    EXPECT_EQ(row.call(disposed), IVICSHARED_ERROR_INVALID_SESSION);
  }
  // VI_NULL is left out here because for the error calls it names the thread's record, not a
  // session.
  for (const SessionCall& row : ErrorCalls()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(never_handed_out), IVICSHARED_ERROR_INVALID_SESSION);
    EXPECT_EQ(row.call(disposed), IVICSHARED_ERROR_INVALID_SESSION);
  }
}

}  // namespace
