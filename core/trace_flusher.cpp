#include "core/trace_flusher.h"

#include <system_error>

namespace kd {

TraceFlusher::~TraceFlusher() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TraceFlusher::Request() noexcept {
  try {
    if (!thread_.joinable()) thread_ = std::thread(&TraceFlusher::Run, this);
    {
      const std::lock_guard lock(mutex_);
      requested_ = true;
    }
    wake_.notify_one();
  } catch (const std::system_error&) {
    Flush();
  }
}

void TraceFlusher::Run() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    lock.unlock();
    Flush();
    lock.lock();
  }
}

void TraceFlusher::Flush() noexcept {
  if (!flush_(file_)) failed_.store(true, std::memory_order_relaxed);
}

}  // namespace kd
