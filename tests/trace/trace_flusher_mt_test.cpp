// The trace file's flush to disk runs beside the callers: asking for one
// never waits for it, requests made while one waits count once, and the
// flusher's end waits for the flush that runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/trace_flusher.h"

namespace {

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

TEST_F(TraceFlusherTest, ARequestReturnsWhileTheFlushRunsAndRequestsMeanwhileCountOnce) {
  {
    TraceFlusher flusher(file_, &SlowFlush);
    flusher.Request();
    ASSERT_TRUE(WaitForStarts(1));
    // The flush holds; these return all the same, and ask for one more.
    flusher.Request();
    flusher.Request();
    flusher.Request();
    Open();
    ASSERT_TRUE(WaitForStarts(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Started(), 2);
  }
  EXPECT_EQ(disk_.finished, 2);
}

TEST_F(TraceFlusherTest, TheEndWaitsForTheFlushThatRuns) {
  auto flusher = std::make_unique<TraceFlusher>(file_, &SlowFlush);
  flusher->Request();
  ASSERT_TRUE(WaitForStarts(1));
  auto ended = std::async(std::launch::async, [&] { flusher.reset(); });
  EXPECT_EQ(ended.wait_for(100ms), std::future_status::timeout) << "the file would close under the flush";
  Open();
  ended.get();
  EXPECT_EQ(disk_.finished, 1);
}

TEST_F(TraceFlusherTest, AFailedFlushIsKept) {
  disk_.fails = true;
  Open();
  TraceFlusher flusher(file_, &SlowFlush);
  EXPECT_FALSE(flusher.Failed());
  flusher.Request();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!flusher.Failed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(flusher.Failed());
}

}  // namespace
