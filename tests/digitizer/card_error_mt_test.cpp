// The last card errors of two instruments under concurrent failures: a
// reader never sees the text of one failure with the value of another, nor
// the other instrument's error.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "digitizer/card_error.h"
#include "vlkd_sim.h"

namespace {

// Four threads share two logs, one attached to each card: threads 0 and 1 keep copying their own
// card's pending error and clear their log every seventh round, while threads 2 and 3 peek at logs
// 0 and 1 and flag any error whose code or text is not their own card's.
TEST(LastCardErrorThreads, TextAndValueStayTogether) {
  vlkd_sim::Reset();
  vlkd_sim::Topology topology;
  topology.local_cards.resize(2);
  ASSERT_TRUE(vlkd_sim::SetTopology(topology).ok());
  const LONG handles[] = {vlkd_hOpen("/dev/vlkd0"), vlkd_hOpen("/dev/vlkd1")};
  kd::CardErrorLog logs[2];
  logs[0].Attach(handles[0]);
  logs[1].Attach(handles[1]);
  ASSERT_TRUE(vlkd_sim::AddFault({.device = "/dev/vlkd0", .code = 0x1, .text = "first card"}).ok());
  ASSERT_TRUE(vlkd_sim::AddFault({.device = "/dev/vlkd1", .code = 0x2, .text = "second card"}).ok());
  // Each card's read must fail with a nonzero result, leaving the pending error that every later
  // StoreCardErrorFrom copies.
  for (const LONG handle : handles) {
    LONG value = 0;
    ASSERT_NE(vlkd_dwGetParam_i32(handle, 2000, &value), 0u);
  }

  std::atomic<bool> mismatch{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t < 2) {
          kd::StoreCardErrorFrom(handles[t]);
          if (i % 7 == 0) logs[t].Clear();
        } else {
          const std::optional<kd::CardError> error = logs[t - 2].Peek();
          // A peek right after a Clear finds nothing, and that is no mismatch.
          if (!error) continue;
          const bool own = t == 2 ? error->value == 0x1 && error->text == "first card"
                                  : error->value == 0x2 && error->text == "second card";
          if (!own) mismatch = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(mismatch);
  for (const LONG handle : handles) vlkd_vClose(handle);
  vlkd_sim::Reset();
}

}  // namespace
