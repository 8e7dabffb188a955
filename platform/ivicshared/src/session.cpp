/*
 * Holds the session's out-of-line parts: the data pointer store, the wait for a held lock, the
 * wake-up of waiters, the error record under its own mutex, and the dispose. Each refuses work
 * with IVICSHARED_ERROR_INVALID_SESSION once disposed_ is set. Dispose sets that flag before
 * waking every waiter, so a thread in WaitAndAcquire sees it on its next check and returns.
 */
#include "session.h"

#include <utility>

namespace kd::ivic {

// Only its address is used, as the lock holder's token; its value never matters.
[[gnu::tls_model("initial-exec")]] constinit thread_local char t_threadToken = 0;

ViStatus Session::SetDataPtr(ViAddr value) {
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  data_ptr_.store(value, std::memory_order_release);
  return VI_SUCCESS;
}

ViStatus Session::WaitAndAcquire(const void* self) {
  std::unique_lock guard(wait_mutex_);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  ViStatus status = VI_SUCCESS;
  // Dispose and Unlock notify only after taking wait_mutex_, which this
  // thread holds from its last check until it sleeps: no wake-up is lost.
  while (true) {
    if (Disposed()) {
      status = IVICSHARED_ERROR_INVALID_SESSION;
      break;
    }
    // On success the status stays VI_SUCCESS, and Lock sets depth_ to 1 after the return.
    if (TryAcquire(self)) break;
    lock_released_.wait(guard);
  }
  waiters_.fetch_sub(1, std::memory_order_relaxed);
  return status;
}

void Session::WakeWaiter() {
  { const std::lock_guard guard(wait_mutex_); }
  lock_released_.notify_one();
}

ViStatus Session::SetError(ErrorRecord error) {
  // The error mutex makes the disposed check and the write one step against GetError, which may
  // clear the record.
  const std::lock_guard guard(error_mutex_);
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  error_ = std::move(error);
  return VI_SUCCESS;
}

ViStatus Session::GetError(ViInt32 bufferSize, ViStatus* code, ViChar* description) {
  const std::lock_guard guard(error_mutex_);
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  return HandOutError(error_, bufferSize, code, description);
}

ViStatus Session::ClearError() {
  const std::lock_guard guard(error_mutex_);
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  error_ = ErrorRecord{};
  return VI_SUCCESS;
}

void Session::Dispose() {
  disposed_.store(true, std::memory_order_seq_cst);
  { const std::lock_guard guard(wait_mutex_); }
  lock_released_.notify_all();
}

}  // namespace kd::ivic
