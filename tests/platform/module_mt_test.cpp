#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "resource_module_path.h"

namespace {

// Loads, counted lookups by address and frees from many threads keep one
// record per library and balance its count.
TEST(ModuleThreads, ConcurrentLoadsShareOneCountedRecord) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  HMODULE anchor = LoadLibraryW(kResourceModulePathW);
  ASSERT_NE(anchor, nullptr);
  const FARPROC answer = GetProcAddress(anchor, "kd_fixture_answer");
  ASSERT_NE(answer, nullptr);

  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        HMODULE loaded = LoadLibraryW(kResourceModulePathW);
        HMODULE found = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(answer), &found))
          ++mismatches[t];
        if (loaded != anchor || found != anchor) ++mismatches[t];
        if (!FreeLibrary(found) || !FreeLibrary(loaded)) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int count : mismatches) EXPECT_EQ(count, 0);
  // Only the anchor's reference is left.
  EXPECT_TRUE(FreeLibrary(anchor));
  EXPECT_FALSE(FreeLibrary(anchor));
}

}  // namespace
