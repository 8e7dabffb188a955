// What the library keeps lives as long as the library, not only until the
// exit handlers that run before a program's statics: a session disposed at
// exit, by an atexit handler registered before the library was first used,
// is found. The calling thread's own error goes with the thread's objects,
// which at exit go first: an error the thread records later is not kept,
// and asking for it is safe. Each case runs in a process of its own, in
// which nothing used the library before.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "IviCShared.h"

namespace {

ViSession g_vi = VI_NULL;
// Longer than a string keeps in place, so that a record used after it was
// destroyed shows.
const std::string kLongText(100, 'e');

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

TEST(IviSessionLifetime, AThreadErrorRecordedAtExitIsNotKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          const ViStatus set = IviSession_SetError(VI_NULL, 0x3FFA0001, kLongText.c_str());
          ViStatus code = -1;
          char text[8] = "x";
          const ViStatus got = IviSession_GetError(VI_NULL, sizeof text, &code, text);
          std::fprintf(stderr, "set 0x%08X, get %d: 0x%08X \"%s\"\n", static_cast<unsigned>(set),
                       static_cast<int>(got), static_cast<unsigned>(code), text);
        });
        // An error the thread still holds when its objects go.
        if (IviSession_SetError(VI_NULL, 0x3FFA0002, kLongText.c_str()) != VI_SUCCESS) std::_Exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "set 0x00000000, get 0: 0x00000000 \"\"");
}

}  // namespace
