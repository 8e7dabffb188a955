#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "IviCShared.h"

namespace {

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

}  // namespace
