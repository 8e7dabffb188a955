// Threads of one process sharing the registry and its handle table.
#include <atomic>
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

}  // namespace
}  // namespace kd::test
