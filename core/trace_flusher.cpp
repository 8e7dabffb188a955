#include "core/trace_flusher.h"

#include <atomic>

namespace kd {
namespace trace_flush_detail {

// Shared by the flusher and the flushes it hands out, so that a flush that
// runs after its file was closed finds out and does nothing.
struct FlushState {
  FlushState(HANDLE file, TraceFlusher::FlushFunction flush) : file(file), flush(flush) {}

  const HANDLE file;
  const TraceFlusher::FlushFunction flush;
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;     // under mutex
  bool ended = false;  // under mutex: the file is about to close
};

}  // namespace trace_flush_detail

PendingTraceFlush& PendingTraceFlush::operator=(PendingTraceFlush&& other) noexcept {
  if (this != &other) {
    Run();
    state_ = std::move(other.state_);
  }
  return *this;
}

void PendingTraceFlush::Run() noexcept {
  const std::shared_ptr<trace_flush_detail::FlushState> state = std::move(state_);
  if (!state) return;
  {
    const std::lock_guard lock(state->mutex);
    if (state->ended) return;
    ++state->running;
  }
  const bool flushed = state->flush(state->file) != FALSE;
  if (!flushed) state->failed.store(true, std::memory_order_relaxed);
  const std::lock_guard lock(state->mutex);
  if (--state->running == 0) state->idle.notify_all();
}

TraceFlusher::TraceFlusher(HANDLE file, FlushFunction flush)
    : state_(std::make_shared<trace_flush_detail::FlushState>(file, flush)) {}

TraceFlusher::~TraceFlusher() {
  std::unique_lock lock(state_->mutex);
  state_->ended = true;
  state_->idle.wait(lock, [this] { return state_->running == 0; });
}

PendingTraceFlush TraceFlusher::Take() noexcept {
  if (!requested_) return PendingTraceFlush();
  requested_ = false;
  return PendingTraceFlush(state_);
}

bool TraceFlusher::Failed() const noexcept { return state_->failed.load(std::memory_order_relaxed); }

}  // namespace kd
