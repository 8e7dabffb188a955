#include "session.h"

#include <utility>

namespace kd::ivic {

ViStatus Session::SetDataPtr(ViAddr value) {
  const std::lock_guard guard(mutex_);
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;
  data_ptr_ = value;
  return VI_SUCCESS;
}

ViStatus Session::GetDataPtr(ViAddr* value) {
  const std::lock_guard guard(mutex_);
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;
  *value = data_ptr_;
  return VI_SUCCESS;
}

bool Session::LockAvailableTo(std::thread::id thread) const {
  return lock_owner_ == std::thread::id() || lock_owner_ == thread;
}

ViStatus Session::Lock(ViBoolean* callerHasLock) {
  std::unique_lock guard(mutex_);
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;
  if (callerHasLock != nullptr && *callerHasLock) return VI_SUCCESS;

  const std::thread::id self = std::this_thread::get_id();
  lock_released_.wait(guard, [&] { return disposed_ || LockAvailableTo(self); });
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;

  lock_owner_ = self;
  ++lock_depth_;
  if (callerHasLock != nullptr) *callerHasLock = VI_TRUE;
  return VI_SUCCESS;
}

ViStatus Session::Unlock(ViBoolean* callerHasLock) {
  std::unique_lock guard(mutex_);
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;
  if (callerHasLock != nullptr && !*callerHasLock) return VI_SUCCESS;
  if (lock_owner_ != std::this_thread::get_id()) return IVICSHARED_ERROR_NOT_LOCK_OWNER;

  if (callerHasLock != nullptr) *callerHasLock = VI_FALSE;
  if (--lock_depth_ > 0) return VI_SUCCESS;
  lock_owner_ = std::thread::id();
  guard.unlock();
  lock_released_.notify_one();
  return VI_SUCCESS;
}

ViStatus Session::SetError(ErrorRecord error) {
  const std::lock_guard guard(mutex_);
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;
  error_ = std::move(error);
  return VI_SUCCESS;
}

ViStatus Session::GetError(ViInt32 bufferSize, ViStatus* code, ViChar* description) {
  const std::lock_guard guard(mutex_);
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;
  return HandOutError(error_, bufferSize, code, description);
}

ViStatus Session::ClearError() {
  const std::lock_guard guard(mutex_);
  if (disposed_) return IVICSHARED_ERROR_INVALID_SESSION;
  error_ = ErrorRecord{};
  return VI_SUCCESS;
}

void Session::Dispose() {
  {
    const std::lock_guard guard(mutex_);
    disposed_ = true;
  }
  lock_released_.notify_all();
}

}  // namespace kd::ivic
