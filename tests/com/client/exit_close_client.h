// What the exit-close clients share: when the kept instrument is closed, and
// the line each prints about the card handles that the card library holds
// open.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace exit_close {

// "static": by the destructor of the program's static object that keeps the
// instrument. "atexit": by a handler registered before the instrument was
// opened. Either runs after the statics that the first open made.
enum class When { kStaticDestructor, kAtExit, kUnknown };

inline When WhenFrom(int argc, char** argv) {
  if (argc != 2) return When::kUnknown;
  const std::string_view when = argv[1];
  if (when == "static") return When::kStaticDestructor;
  if (when == "atexit") return When::kAtExit;
  return When::kUnknown;
}

// The card simulator's open-handle count (vlkd_sim::OpenHandleCount), found
// in the card library that the driver brought in: the program does not link
// that library, so that nothing of it is made before the program's statics.
using HandleCount = std::int32_t (*)();
inline HandleCount g_openHandleCount = nullptr;

inline void PrintOpenHandles(const char* moment) {
  if (!g_openHandleCount) {
    if (void* library = dlopen("libvlkd_win32.so", RTLD_NOW | RTLD_NOLOAD)) {
      g_openHandleCount = reinterpret_cast<HandleCount>(dlsym(library, "_ZN8vlkd_sim15OpenHandleCountEv"));
    }
  }
  if (g_openHandleCount) std::printf("%s: %d card handles open\n", moment, static_cast<int>(g_openHandleCount()));
  else std::printf("%s: no card library\n", moment);
  std::fflush(stdout);
}

}  // namespace exit_close
