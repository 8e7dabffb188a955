// What the library keeps lives as long as the library, not only until the
// exit handlers that run before a program's statics: a session disposed at
// exit, by an atexit handler registered before the library was first used,
// is found. Each case runs in a process of its own, in which nothing used
// the library before.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "IviCShared.h"

namespace {

ViSession g_vi = VI_NULL;

TEST(IviSessionLifetime, ASessionDisposedByAnAtExitHandlerIsFound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          std::fprintf(stderr, "dispose: 0x%08X\n", static_cast<unsigned>(IviSession_Dispose(g_vi)));
        });
        if (IviSession_New(&g_vi) != VI_SUCCESS) std::_Exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "dispose: 0x00000000");
}

}  // namespace
