// Flushes an open trace file to disk on a thread of its own. A flush may
// take long (the disk writes out all that the file gained since the last
// one), and the trace is written under the instrument's lock: the caller
// only asks for the flush and goes on, and no other caller waits for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows.h"

namespace kd {

class TraceFlusher {
 public:
  // What flushes the file; tests replace it.
  using FlushFunction = BOOL(WINAPI*)(HANDLE file);

  // `file` must stay open for the flusher's life. The thread starts with
  // the first request.
  explicit TraceFlusher(HANDLE file, FlushFunction flush = &FlushFileBuffers) noexcept
      : file_(file), flush_(flush) {}
  // Waits for a flush that is running and ends the thread; a request that
  // has not begun is dropped.
  ~TraceFlusher();
  TraceFlusher(const TraceFlusher&) = delete;
  TraceFlusher& operator=(const TraceFlusher&) = delete;

  // Asks for a flush and returns; requests made while one waits count
  // once. When no thread can be started, the caller flushes.
  void Request() noexcept;
  // Whether a flush has failed.
  bool Failed() const noexcept { return failed_.load(std::memory_order_relaxed); }

 private:
  void Run() noexcept;
  void Flush() noexcept;

  const HANDLE file_;
  const FlushFunction flush_;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kd
