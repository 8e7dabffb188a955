// Flushes an open trace file to disk on a caller's thread, once that caller
// has given the instrument's lock back. A flush may take long (the disk
// writes out all that the file gained since the last one) and the trace is
// written under the lock: flushed there, it would stall every other caller.
// The driver starts no thread of its own, so the caller whose call asked for
// the flush runs it on its way out.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/windows.h"

namespace kd {

namespace trace_flush_detail {
struct FlushState;
}

// A flush asked for and not yet run. It runs when the holder goes out of
// scope, or at Run; an empty one does nothing.
class PendingTraceFlush {
 public:
  PendingTraceFlush() = default;
  ~PendingTraceFlush() {
    if (state_) Run();
  }
  PendingTraceFlush(PendingTraceFlush&&) noexcept = default;
  PendingTraceFlush& operator=(PendingTraceFlush&& other) noexcept;
  PendingTraceFlush(const PendingTraceFlush&) = delete;
  PendingTraceFlush& operator=(const PendingTraceFlush&) = delete;

  explicit operator bool() const noexcept { return state_ != nullptr; }
  // Flushes the file, once; nothing when the file was closed meanwhile.
  void Run() noexcept;

 private:
  friend class TraceFlusher;
  explicit PendingTraceFlush(std::shared_ptr<trace_flush_detail::FlushState> state) noexcept
      : state_(std::move(state)) {}

  std::shared_ptr<trace_flush_detail::FlushState> state_;
};

// The flushes of one open trace file. Used under the instrument's lock but
// for the flushes it hands out.
class TraceFlusher {
 public:
  // What flushes the file; tests replace it.
  using FlushFunction = BOOL(WINAPI*)(HANDLE file);

  // `file` must stay open for the flusher's life. May throw std::bad_alloc.
  explicit TraceFlusher(HANDLE file, FlushFunction flush = &FlushFileBuffers);
  // Waits for a flush that runs; one handed out and not begun then flushes
  // nothing, so the file can be closed.
  ~TraceFlusher();
  TraceFlusher(const TraceFlusher&) = delete;
  TraceFlusher& operator=(const TraceFlusher&) = delete;

  // Asks for a flush; asking again before it is taken counts once.
  void Request() noexcept { requested_ = true; }
  bool IsRequested() const noexcept { return requested_; }
  // The flush asked for, to run once the lock is given back; empty when
  // none was asked for since the last one was taken.
  PendingTraceFlush Take() noexcept;
  // Whether a flush has failed.
  bool Failed() const noexcept;

 private:
  std::shared_ptr<trace_flush_detail::FlushState> state_;
  bool requested_ = false;
};

}  // namespace kd
