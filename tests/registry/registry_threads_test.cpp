// Threads of one process sharing the registry and its handle table.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "registry_fixture.h"

namespace kd::test {
namespace {

using RegistryThreads = RegistryTest;

std::u16string Number(int n) {
  std::u16string text;
  for (const char c : std::to_string(n)) text += static_cast<char16_t>(c);
  return text;
}

// What `body` returned on a thread of its own, or nullopt when it took
// longer than `limit`. The thread is then left to finish alone, so that a
// call stuck for good fails the test instead of hanging it; `body` must
// therefore own everything it uses.
template <class Body>
auto WithinTime(std::chrono::milliseconds limit, Body body) -> std::optional<decltype(body())> {
  using Result = decltype(body());
  auto result = std::make_shared<std::promise<Result>>();
  std::future<Result> done = result->get_future();
  std::thread([result, body = std::move(body)]() mutable { result->set_value(body()); }).detach();
  if (done.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return done.get();
}

TEST_F(RegistryThreads, ConcurrentCallsKeepEveryChange) {
  constexpr int kThreads = 6;
  constexpr int kEach = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        const std::u16string path = u"Threads\\T" + Number(t) + u"\\K" + Number(i);
        if (SetStringAt(HKEY_CURRENT_USER, path.c_str(), u"v", Number(i)) != ERROR_SUCCESS)
          ++failures;
        if (GetStringAt(HKEY_CURRENT_USER, path.c_str(), u"v") != Number(i)) ++failures;
        ScopedKey threads;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Threads", 0, KEY_READ, threads.out()) !=
            ERROR_SUCCESS)
          ++failures;
        else if (SubkeyNames(threads.get()).empty())
          ++failures;
        // A handle closed by one thread is refused to all.
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegCloseKey(key) != ERROR_SUCCESS || RegCloseKey(key) != ERROR_INVALID_HANDLE)
          ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ScopedKey key;
    const std::u16string path = u"Threads\\T" + Number(t);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.out()),
              ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(key.get()).size(), static_cast<std::size_t>(kEach));
  }
}

// While one thread's update is open, another thread's write waits for its
// end (rather than for the file lock the update holds, which would never
// come), and its reads see the file as it was.
TEST_F(RegistryThreads, AnotherThreadsWriteWaitsForAnOpenUpdate) {
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"first", u"old"), ERROR_SUCCESS);
  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"first", u"new"), ERROR_SUCCESS);
  std::atomic<bool> ended{false};
  std::atomic<bool> wroteAfterTheEnd{false};
  std::optional<std::u16string> seen;
  std::thread other([&] {
    seen = GetStringAt(HKEY_CURRENT_USER, u"Key", u"first");
    const LONG rc = SetStringAt(HKEY_CURRENT_USER, u"Key", u"second", u"other");
    wroteAfterTheEnd = rc == ERROR_SUCCESS && ended.load();
  });
  // Time for the other thread to reach its write; it must be waiting there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ended = true;
  EXPECT_EQ(KdRegEndUpdate(), ERROR_SUCCESS);
  other.join();
  EXPECT_EQ(seen, u"old");
  EXPECT_TRUE(wroteAfterTheEnd);
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Key", u"first"), u"new");
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Key", u"second"), u"other");
}

// A thread that writes while another process holds an update waits for the
// file's lock, and only that thread: the other threads' reads are answered
// meanwhile, with the file as it was.
TEST_F(RegistryThreads, ReadsAreAnsweredWhileAWriterWaitsForAnotherProcess) {
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"old"), ERROR_SUCCESS);
  const std::filesystem::path marker = dir() / "held";
  const int holder = StartProgram({KD_REGISTRY_PROBE, "hold", "HKEY_CURRENT_USER\\Key", "v", "held", marker});
  for (int waited = 0; waited < 5000 && !std::filesystem::exists(marker); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(std::filesystem::exists(marker));

  std::atomic<LONG> written{-1};
  std::thread writer([&] { written = SetStringAt(HKEY_CURRENT_USER, u"Key", u"w", u"mine"); });
  EXPECT_TRUE(WaitUntilWaitingForLock(::getpid(), file().string() + ".lock", std::chrono::seconds(10)));
  const auto read = WithinTime(std::chrono::seconds(1), [] {
    ScopedKey key;
    std::u16string text;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, u"Key", 0, KEY_READ, key.out());
    if (rc == ERROR_SUCCESS) rc = GetString(key.get(), u"v", text);
    return rc == ERROR_SUCCESS && text != u"old" ? ERROR_INVALID_DATA : rc;
  });
  EXPECT_EQ(read, ERROR_SUCCESS);
  EXPECT_EQ(written, -1);

  // Killed with its update open: the update never reaches the file, and the
  // lock goes with the process.
  ::kill(holder, SIGKILL);
  WaitProgram(holder);
  writer.join();
  EXPECT_EQ(written, ERROR_SUCCESS);
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Key", u"v"), u"old");
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Key", u"w"), u"mine");
}

// An update belongs to its thread: a thread that ends without ending its
// update drops it and its lock, and a later thread (which may get the same
// thread id) starts without one.
TEST_F(RegistryThreads, AnUpdateEndsWithItsThread) {
  std::thread([] {
    EXPECT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
    EXPECT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Left", u"v", u"dropped"), ERROR_SUCCESS);
  }).join();
  EXPECT_EQ(WithinTime(std::chrono::seconds(5),
                       [] { return SetStringAt(HKEY_CURRENT_USER, u"Next", u"v", u"written"); }),
            ERROR_SUCCESS);
  EXPECT_EQ(WithinTime(std::chrono::seconds(5),
                       [] {
                         const LONG ended = KdRegEndUpdate();
                         const LONG written = SetStringAt(HKEY_CURRENT_USER, u"Later", u"v", u"written");
                         return ended == ERROR_INVALID_FUNCTION ? written : ERROR_INVALID_FUNCTION;
                       }),
            ERROR_SUCCESS);
  const std::string text = FileText();
  EXPECT_EQ(text.find("Left"), std::string::npos) << text;
  EXPECT_NE(text.find("Next"), std::string::npos) << text;
  EXPECT_NE(text.find("Later"), std::string::npos) << text;
}

}  // namespace
}  // namespace kd::test
