// The simulator lives as long as the library, not only until the exit
// handlers that run before a program's statics: a handle closed at exit, by
// an atexit handler registered before the library was first used, is
// closed. Each case runs in a process of its own, in which nothing used the
// library before.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "vlkd_sim.h"
#include "vlkd_win32.h"

namespace {

int32_t g_handle = 0;

TEST(SimulatorLifetime, AHandleClosedByAnAtExitHandlerIsClosed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          vlkd_vClose(g_handle);
          std::fprintf(stderr, "open after close: %d\n", static_cast<int>(vlkd_sim::OpenHandleCount()));
        });
        vlkd_sim::Topology topology;
        topology.local_cards.push_back(vlkd_sim::CardSpec{});
        if (!vlkd_sim::SetTopology(topology).ok()) std::_Exit(2);
        g_handle = vlkd_hOpen("/dev/vlkd0");
        if (g_handle == 0) std::_Exit(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "open after close: 0");
}

}  // namespace
