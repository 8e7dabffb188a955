// The trace file's flushes to disk: asked for under the instrument's lock,
// run by the caller once it has given the lock back. Asking again before a
// flush is taken counts once, the end of the file waits for a flush that
// runs, and a flush that would begin after the end does nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "core/trace_flusher.h"

namespace {

using kd::PendingTraceFlush;
using kd::TraceFlusher;
using namespace std::chrono_literals;

// A flush that holds until the test opens the gate.
struct SlowDisk {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int started = 0;
  int finished = 0;
  bool fails = false;
};

SlowDisk* g_disk = nullptr;

BOOL WINAPI SlowFlush(HANDLE) {
  std::unique_lock lock(g_disk->mutex);
  ++g_disk->started;
  g_disk->changed.notify_all();
  g_disk->changed.wait(lock, [] { return g_disk->open; });
  ++g_disk->finished;
  g_disk->changed.notify_all();
  return g_disk->fails ? FALSE : TRUE;
}

class TraceFlusherTest : public testing::Test {
 protected:
  void SetUp() override { g_disk = &disk_; }
  void TearDown() override {
    Open();
    g_disk = nullptr;
  }

  void Open() {
    const std::lock_guard lock(disk_.mutex);
    disk_.open = true;
    disk_.changed.notify_all();
  }
  // False when `count` flushes have not started within a few seconds.
  bool WaitForStarts(int count) {
    std::unique_lock lock(disk_.mutex);
    return disk_.changed.wait_for(lock, 5s, [&] { return disk_.started >= count; });
  }
  int Started() {
    const std::lock_guard lock(disk_.mutex);
    return disk_.started;
  }

  // Any value: the slow flush never touches it.
  const HANDLE file_ = reinterpret_cast<HANDLE>(0x1234);
  SlowDisk disk_;
};

TEST_F(TraceFlusherTest, AFlushRunsWhereItIsTakenAndRequestsBeforeCountOnce) {
  Open();
  TraceFlusher flusher(file_, &SlowFlush);
  EXPECT_FALSE(flusher.Take()) << "nothing was asked for";
  flusher.Request();
  flusher.Request();
  PendingTraceFlush flush = flusher.Take();
  EXPECT_TRUE(flush);
  EXPECT_FALSE(flusher.Take()) << "two requests before the take are one flush";
  EXPECT_EQ(Started(), 0) << "asking and taking flush nothing";
  flush.Run();
  EXPECT_EQ(Started(), 1);
  flush.Run();
  { PendingTraceFlush dropped = std::move(flush); }
  EXPECT_EQ(Started(), 1) << "a flush runs once";
  flusher.Request();
  { PendingTraceFlush scoped = flusher.Take(); }
  EXPECT_EQ(Started(), 2) << "a flush runs when its holder goes";
}

TEST_F(TraceFlusherTest, TheEndWaitsForTheFlushThatRuns) {
  auto flusher = std::make_unique<TraceFlusher>(file_, &SlowFlush);
  flusher->Request();
  auto running = std::async(std::launch::async, [flush = flusher->Take()]() mutable { flush.Run(); });
  ASSERT_TRUE(WaitForStarts(1));
  auto ended = std::async(std::launch::async, [&] { flusher.reset(); });
  EXPECT_EQ(ended.wait_for(100ms), std::future_status::timeout) << "the file would close under the flush";
  Open();
  ended.get();
  running.get();
  EXPECT_EQ(disk_.finished, 1);
}

TEST_F(TraceFlusherTest, AFlushTakenBeforeTheEndAndRunAfterItDoesNothing) {
  Open();
  auto flusher = std::make_unique<TraceFlusher>(file_, &SlowFlush);
  flusher->Request();
  PendingTraceFlush late = flusher->Take();
  flusher.reset();
  late.Run();
  EXPECT_EQ(Started(), 0) << "the file may be closed by now";
}

TEST_F(TraceFlusherTest, AFailedFlushIsKept) {
  disk_.fails = true;
  Open();
  TraceFlusher flusher(file_, &SlowFlush);
  EXPECT_FALSE(flusher.Failed());
  flusher.Request();
  flusher.Take().Run();
  EXPECT_TRUE(flusher.Failed());
}

}  // namespace
