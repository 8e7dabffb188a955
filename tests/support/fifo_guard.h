// Checks that a call given a FIFO where it expects a file returns on its
// own. Opening a FIFO for reading waits for a writer, so a call that does
// would hang the test; after a time limit the guard opens the FIFO for
// writing to set the call free and reports that it blocked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <utility>

namespace kd_test {

// Makes a FIFO at `path`; false when it cannot.
inline bool MakeFifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs `call` on another thread; true when it returned by itself within a
// few seconds. The call's result is left in `result`.
template <class Call, class Result>
bool ReturnsWithoutBlocking(const std::filesystem::path& fifo, Call&& call, Result& result) {
  auto pending = std::async(std::launch::async, std::forward<Call>(call));
  if (pending.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    result = pending.get();
    return true;
  }
  // A writer that comes and goes gives the blocked reader an end of file.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  result = pending.get();
  return false;
}

}  // namespace kd_test
