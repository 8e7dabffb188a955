// Threads of one process sharing the registry and its handle table.
#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace kd::test
