/*
 * Exercises the platform layer's Windows-style kernel calls from several threads at once: critical
 * sections (raw and through the kd wrappers), thread-local storage slots, thread identifiers, the
 * per-thread locale, and file handles with share modes. Each test starts its own std::threads and
 * joins them before checking results, so shared vectors and counters are read only after every
 * writer has finished. std::barrier holds threads together where a check needs all of them alive
 * at once, or needs a step in another thread to have happened first.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/critical_section.h"
#include "platform/kernel.h"
#include "platform/text.h"

namespace {

// Runs `body` on another thread and waits for it.
template <class Body>
void OnOtherThread(Body body) {
  // Joining before returning lets callers capture locals by reference and read what the body
  // wrote.
  std::thread(body).join();
}

TEST(CriticalSectionThreads, OwnerHoldsOthersOutUntilTheLastLeave) {
  CRITICAL_SECTION cs{};
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0));
  // A fresh thread is never the owner, so it gets in only when the section is fully released; it
  // leaves at once so the section's count is unchanged.
  const auto otherThreadGetsIn = [&cs] {
    BOOL entered = FALSE;
    OnOtherThread([&] {
      entered = TryEnterCriticalSection(&cs);
      if (entered) LeaveCriticalSection(&cs);
    });
    return entered != FALSE;
  };
  // Entered twice, so two leaves are needed before another thread can get in.
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_FALSE(otherThreadGetsIn());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherThreadGetsIn());  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherThreadGetsIn());
  DeleteCriticalSection(&cs);
}

TEST(CriticalSectionThreads, ScopedLocksSerialiseUpdates) {
  kd::CriticalSection section;
  ASSERT_EQ(section.Init(), S_OK);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  // Lost updates would leave the count below 4 × 20000 = 80000; the nested lock checks that
  // re-entry by the holder does not deadlock.
  long counter = 0;  // deliberately not atomic
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        kd::CriticalSectionLock lock(section);
        kd::CriticalSectionLock nested(section);
        ++counter;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

// The holder knows it holds the section, at any depth; no other thread
// takes itself for the holder, before, during or after.
TEST(CriticalSectionThreads, OnlyTheHolderIsTheHolder) {
  kd::CriticalSection section;
  ASSERT_EQ(section.Init(), S_OK);
  const auto otherThreadHolds = [&section] {
    bool holds = true;
    OnOtherThread([&] { holds = section.IsHeldByCurrentThread(); });
    return holds;
  };
  EXPECT_FALSE(section.IsHeldByCurrentThread());
  {
    kd::CriticalSectionLock outer(section);
    // TryLock succeeds because this thread already holds the section through outer; the depth
    // becomes two.
    ASSERT_TRUE(section.TryLock());
    EXPECT_TRUE(section.IsHeldByCurrentThread());
    EXPECT_FALSE(otherThreadHolds());
    section.Unlock();
    EXPECT_TRUE(section.IsHeldByCurrentThread());  // still held once
  }
  EXPECT_FALSE(section.IsHeldByCurrentThread());
  OnOtherThread([&] {
    kd::CriticalSectionLock lock(section);
    EXPECT_TRUE(section.IsHeldByCurrentThread());
  });
  EXPECT_FALSE(section.IsHeldByCurrentThread());
  // The section itself knows its owner, however it was entered.
  EnterCriticalSection(section.get());
  EXPECT_TRUE(section.IsHeldByCurrentThread());
  EXPECT_FALSE(otherThreadHolds());
  LeaveCriticalSection(section.get());
  EXPECT_FALSE(section.IsHeldByCurrentThread());
}

TEST(ThreadLocalStorageThreads, EachThreadSeesItsOwnValue) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 0;
  ASSERT_TRUE(TlsSetValue(slot, &mine));

  constexpr int kThreads = 4;
  std::vector<int> values(kThreads);
  // seenFirst starts at &mine, so a null there can only come from the thread's own read.
  std::vector<void*> seenFirst(kThreads, &mine), seenLast(kThreads);
  std::barrier allStored(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      seenFirst[t] = TlsGetValue(slot);
      TlsSetValue(slot, &values[t]);
      // Each thread reads back only after all have stored, so a slot shared between threads would
      // show another thread's address.
      allStored.arrive_and_wait();
      seenLast[t] = TlsGetValue(slot);
    });
  for (std::thread& t : threads) t.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seenFirst[t], nullptr);  // a new thread starts empty
    EXPECT_EQ(seenLast[t], &values[t]);
  }
  EXPECT_EQ(TlsGetValue(slot), &mine);
  TlsFree(slot);
}

TEST(ThreadLocalStorageThreads, FreeingClearsTheSlotInEveryThread) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int value = 0;
  std::barrier step(2);
  void* afterReuse = &value;
  std::thread other([&] {
    TlsSetValue(slot, &value);
    step.arrive_and_wait();  // stored
    step.arrive_and_wait();  // freed and handed out again
    afterReuse = TlsGetValue(slot);
  });
  step.arrive_and_wait();
  ASSERT_TRUE(TlsFree(slot));
  // Reallocated before the second barrier, so the other thread reads only after the slot is
  // reused.
  const DWORD again = TlsAlloc();
  step.arrive_and_wait();
  other.join();
  // The same index must come back, or the read above would not test reuse of the slot the other
  // thread had filled.
  ASSERT_EQ(again, slot);
  EXPECT_EQ(afterReuse, nullptr);
  TlsFree(again);
}

TEST(ThreadIdentity, LiveThreadsHaveDistinctIdentifiers) {
  constexpr int kThreads = 8;
  std::vector<DWORD> ids(kThreads);
  // All threads stay alive until every id is taken, so no finished thread's id can be handed to
  // another.
  std::barrier allAlive(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ids[t] = GetCurrentThreadId();
      allAlive.arrive_and_wait();
    });
  for (std::thread& t : threads) t.join();
  std::set<DWORD> distinct(ids.begin(), ids.end());
  distinct.insert(GetCurrentThreadId());
  // 8 workers plus the main thread give 9 distinct ids, and none may be 0.
  EXPECT_EQ(distinct.size(), kThreads + 1u);
  EXPECT_EQ(distinct.count(0), 0u);
}

TEST(ThreadLocaleThreads, EachThreadHasItsOwnLocale) {
  const LCID saved = GetThreadLocale();
  ASSERT_TRUE(SetThreadLocale(0x0407));
  LCID initial = 0, changed = 0;
  OnOtherThread([&] {
    initial = GetThreadLocale();
    SetThreadLocale(0x040C);
    changed = GetThreadLocale();
  });
  // A new thread starts at 0x0409 even though the main thread set 0x0407, and its own change does
  // not reach back.
  EXPECT_EQ(initial, 0x0409u);
  EXPECT_EQ(changed, 0x040Cu);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  SetThreadLocale(saved);
}

TEST(FileThreads, HandlesOpenAndCloseConcurrently) {
  std::string pattern = ::testing::TempDir() + "kernel_mt_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  constexpr int kThreads = 4;
  constexpr int kFiles = 50;
  std::vector<int> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        const std::u16string path = kd::AnsiToWide(dir + "/" + std::to_string(t) + "_" + std::to_string(i));
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        DWORD written = 0;
        const bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, "abcd", 4, &written, nullptr) &&
                        GetFileSize(file, nullptr) == 4 && CloseHandle(file) && !CloseHandle(file);
        if (!ok) ++failures[t];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  std::filesystem::remove_all(dir);
}

TEST(FileThreads, AnExclusiveOpenHasOneHolderAtATime) {
  // Racing openers of one file: the check of the share modes and their
  // recording must be one step, or two could both get in.
  std::string pattern = ::testing::TempDir() + "kernel_share_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  const std::u16string path = kd::AnsiToWide(dir + "/exclusive");
  constexpr int kThreads = 4;
  constexpr int kAttempts = 200;
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> opened{0};
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kAttempts; ++i) {
        // Share mode 0 denies every other open, so at most one thread may hold a handle at a time.
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        // A nonzero result from fetch_add means another thread held a handle at the same moment.
        if (holders.fetch_add(1) != 0) ++overlaps;
        ++opened;
        holders.fetch_sub(1);
        CloseHandle(file);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  // At least one open must succeed, so a zero overlap count cannot come from every attempt
  // failing.
  EXPECT_GT(opened.load(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
