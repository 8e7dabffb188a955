#include "session.h"

#include <utility>

namespace kd::ivic {

ViStatus Session::SetDataPtr(ViAddr value) {
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  data_ptr_.store(value, std::memory_order_release);
  return VI_SUCCESS;
}

ViStatus Session::GetDataPtr(ViAddr* value) const {
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  *value = data_ptr_.load(std::memory_order_acquire);
  return VI_SUCCESS;
}

// Sequentially consistent, like the release in Unlock and the waiter count:
// a waiter counts itself before it tries, and an Unlock clears the owner
// before it looks at the count, so one of the two always sees the other.
bool Session::TryAcquire(std::thread::id self) {
  std::thread::id nobody;
  return owner_.compare_exchange_strong(nobody, self, std::memory_order_seq_cst, std::memory_order_seq_cst);
}

ViStatus Session::WaitAndAcquire(std::thread::id self) {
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
    if (TryAcquire(self)) break;
    lock_released_.wait(guard);
  }
  waiters_.fetch_sub(1, std::memory_order_relaxed);
  return status;
}

ViStatus Session::Lock(ViBoolean* callerHasLock) {
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  if (callerHasLock != nullptr && *callerHasLock) return VI_SUCCESS;

  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
  } else {
    if (!TryAcquire(self)) {
      if (const ViStatus status = WaitAndAcquire(self)) return status;
    }
    depth_ = 1;
  }
  if (callerHasLock != nullptr) *callerHasLock = VI_TRUE;
  return VI_SUCCESS;
}

ViStatus Session::Unlock(ViBoolean* callerHasLock) {
  if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
  if (callerHasLock != nullptr && !*callerHasLock) return VI_SUCCESS;
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return IVICSHARED_ERROR_NOT_LOCK_OWNER;

  if (callerHasLock != nullptr) *callerHasLock = VI_FALSE;
  if (--depth_ > 0) return VI_SUCCESS;
  owner_.store(std::thread::id(), std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) != 0) {
    { const std::lock_guard guard(wait_mutex_); }
    lock_released_.notify_one();
  }
  return VI_SUCCESS;
}

ViStatus Session::SetError(ErrorRecord error) {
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
