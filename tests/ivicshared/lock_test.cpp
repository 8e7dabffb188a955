/*
 * Tests the per-session lock. Checks that it is recursive for the thread that holds it, how the
 * optional callerHasLock flag decides whether Lock and Unlock change the depth, that separate
 * sessions do not share a lock, and that a session disposed while locked reports an invalid handle
 * afterwards. HeldDepth measures the calling thread's depth by unlocking until refused and then
 * locking back, so the session ends as it started.
 */
#include <optional>

#include <gtest/gtest.h>

#include "IviCShared.h"
#include "session_fixture.h"

namespace {

using kd::ivic::testing::SessionTest;

// How many times the calling thread holds the lock: unlocks until refused,
// then locks again as often.
int HeldDepth(ViSession vi) {
  // The probe leaves the depth unchanged: each successful unlock is matched by one lock
  // afterwards. Depth 2 ends held twice again, and depth 0 ends unlocked.
  int depth = 0;
  ViStatus status = VI_SUCCESS;
  while ((status = IviSession_Unlock(vi, nullptr)) == VI_SUCCESS) ++depth;
  // The loop ends only on a refusal, and that refusal must be "not owner". Any other status, such
  // as an invalid session, fails here rather than being counted as a depth.
  EXPECT_EQ(status, IVICSHARED_ERROR_NOT_LOCK_OWNER);
  for (int i = 0; i < depth; ++i) EXPECT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
  return depth;
}

enum class Op { kLock, kUnlock };

// One table row gives the depth to build first, the call, the flag passed in (nullopt passes a
// NULL pointer), the expected status, the flag afterwards, and the depth afterwards.
struct CallerHasLockRow {
  const char* name;
  int held_before;
  Op op;
  std::optional<ViBoolean> flag;  // nullopt: callerHasLock is NULL
  ViStatus status;
  std::optional<ViBoolean> flag_after;
  int held_after;
};

// Flag rule shown by the rows: Lock with VI_TRUE takes nothing, and Lock with VI_FALSE takes one
// level and sets TRUE. Unlock with VI_TRUE releases one level and clears the flag. Unlock with
// VI_FALSE does nothing and succeeds even when not held. Only Unlock with VI_TRUE or NULL when not
// held is refused, and the flag is then left TRUE.
constexpr CallerHasLockRow kCallerHasLockRows[] = {
    {"Lock, NULL", 0, Op::kLock, std::nullopt, VI_SUCCESS, std::nullopt, 1},
    {"Lock, VI_FALSE", 0, Op::kLock, VI_FALSE, VI_SUCCESS, VI_TRUE, 1},
    {"Lock, VI_TRUE", 0, Op::kLock, VI_TRUE, VI_SUCCESS, VI_TRUE, 0},
    {"Lock, NULL, held", 1, Op::kLock, std::nullopt, VI_SUCCESS, std::nullopt, 2},
    {"Lock, VI_FALSE, held", 1, Op::kLock, VI_FALSE, VI_SUCCESS, VI_TRUE, 2},
    {"Lock, VI_TRUE, held", 1, Op::kLock, VI_TRUE, VI_SUCCESS, VI_TRUE, 1},
    {"Unlock, NULL, held", 1, Op::kUnlock, std::nullopt, VI_SUCCESS, std::nullopt, 0},
    {"Unlock, VI_TRUE, held", 1, Op::kUnlock, VI_TRUE, VI_SUCCESS, VI_FALSE, 0},
    {"Unlock, VI_FALSE, held", 1, Op::kUnlock, VI_FALSE, VI_SUCCESS, VI_FALSE, 1},
    {"Unlock, VI_TRUE, held twice", 2, Op::kUnlock, VI_TRUE, VI_SUCCESS, VI_FALSE, 1},
    {"Unlock, VI_FALSE, not held", 0, Op::kUnlock, VI_FALSE, VI_SUCCESS, VI_FALSE, 0},
    {"Unlock, VI_TRUE, not held", 0, Op::kUnlock, VI_TRUE, IVICSHARED_ERROR_NOT_LOCK_OWNER, VI_TRUE, 0},
    {"Unlock, NULL, not held", 0, Op::kUnlock, std::nullopt, IVICSHARED_ERROR_NOT_LOCK_OWNER, std::nullopt, 0},
};

// Each row creates and disposes its own session, so no lock depth carries over from one row to the
// next.
TEST(IviSessionLock, CallerHasLockTable) {
  for (const CallerHasLockRow& row : kCallerHasLockRows) {
    SCOPED_TRACE(row.name);
    ViSession vi = VI_NULL;
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
    for (int i = 0; i < row.held_before; ++i) ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);

    ViBoolean flag = row.flag.value_or(VI_FALSE);
    // The local flag is passed only when the row has one; for NULL rows flag_arg is null and the
    // local is never read back.
    ViBoolean* const flag_arg = row.flag ? &flag : nullptr;
    const ViStatus status = row.op == Op::kLock ? IviSession_Lock(vi, flag_arg) : IviSession_Unlock(vi, flag_arg);

    EXPECT_EQ(status, row.status);
    if (row.flag_after) {
      EXPECT_EQ(flag, *row.flag_after);
    }
    EXPECT_EQ(HeldDepth(vi), row.held_after);
    EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
  }
}

// Three nested locks need three unlocks; the fourth is refused because the depth is back at zero.
TEST_F(SessionTest, LockIsRecursiveForItsHolder) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVICSHARED_ERROR_NOT_LOCK_OWNER);
}

// A client holds the session across several driver calls, each of which
// locks and unlocks it again; the client's flag keeps it from locking twice.
TEST_F(SessionTest, CallerFlagSpansNestedDriverCalls) {
  // Trace: the first Lock sees FALSE, takes depth 1 and sets TRUE. The second sees TRUE and takes
  // nothing. Each driver call goes from 1 to 2 and back, leaving 1.
  ViBoolean caller_has_lock = VI_FALSE;
  ASSERT_EQ(IviSession_Lock(vi_, &caller_has_lock), VI_SUCCESS);
  ASSERT_EQ(IviSession_Lock(vi_, &caller_has_lock), VI_SUCCESS);
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
    ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  }
  EXPECT_EQ(HeldDepth(vi_), 1);

  // The flag is TRUE, so this releases the last level and clears the flag. The next Unlock sees
  // FALSE and succeeds without releasing anything.
  ASSERT_EQ(IviSession_Unlock(vi_, &caller_has_lock), VI_SUCCESS);
  EXPECT_EQ(caller_has_lock, VI_FALSE);
  EXPECT_EQ(IviSession_Unlock(vi_, &caller_has_lock), VI_SUCCESS);
  EXPECT_EQ(HeldDepth(vi_), 0);
}

TEST_F(SessionTest, LocksOfTwoSessionsAreIndependent) {
  ViSession other = VI_NULL;
  ASSERT_EQ(IviSession_New(&other), VI_SUCCESS);
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  // Holding vi_ on this thread gives no ownership of another session's lock.
  EXPECT_EQ(IviSession_Unlock(other, nullptr), IVICSHARED_ERROR_NOT_LOCK_OWNER);
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  EXPECT_EQ(IviSession_Dispose(other), VI_SUCCESS);
}

TEST_F(SessionTest, HolderMayDisposeItsLockedSession) {
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  // Dispose succeeds at depth 2. From then on the handle names no session, so calls report invalid
  // session, not "not owner", and the fixture's own dispose in TearDown simply fails.
  EXPECT_EQ(IviSession_Dispose(vi_), VI_SUCCESS);
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVICSHARED_ERROR_INVALID_SESSION);
  EXPECT_EQ(IviSession_Lock(vi_, nullptr), IVICSHARED_ERROR_INVALID_SESSION);
}

}  // namespace
