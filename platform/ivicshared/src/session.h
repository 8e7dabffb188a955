// One IVI-C session: its data pointer, its recursive lock and its last error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "error_record.h"

namespace kd::ivic {

// The calling thread as the session lock knows its holder: the address of
// a thread-local of this library, distinct among the live threads and
// found without a call.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local char t_threadToken;
inline const void* CurrentThreadToken() { return &t_threadToken; }

// Every driver call locks the session, reads the data pointer and unlocks
// it again, so those three take no mutex when nobody else wants the lock:
// the lock is one atomic owner word, and only a thread that has to wait
// goes through the mutex and the condition variable. Their common paths
// are inline: a few tests and, for the lock, one atomic step each way.
// Once disposed, a session refuses every call with
// IVICSHARED_ERROR_INVALID_SESSION: callers that found it just before the
// dispose still hold a reference, so they get a status instead of freed
// memory.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ViStatus SetDataPtr(ViAddr value);
  ViStatus GetDataPtr(ViAddr* value) const {
    if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
    *value = data_ptr_.load(std::memory_order_acquire);
    return VI_SUCCESS;
  }

  // Blocks while another thread holds the lock, until it is released or the
  // session is disposed.
  ViStatus Lock(ViBoolean* callerHasLock) {
    if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
    if (callerHasLock != nullptr && *callerHasLock) return VI_SUCCESS;
    const void* const self = CurrentThreadToken();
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
  ViStatus Unlock(ViBoolean* callerHasLock) {
    if (Disposed()) return IVICSHARED_ERROR_INVALID_SESSION;
    if (callerHasLock != nullptr && !*callerHasLock) return VI_SUCCESS;
    if (owner_.load(std::memory_order_relaxed) != CurrentThreadToken()) return IVICSHARED_ERROR_NOT_LOCK_OWNER;
    if (callerHasLock != nullptr) *callerHasLock = VI_FALSE;
    if (--depth_ > 0) return VI_SUCCESS;
    Release();
    return VI_SUCCESS;
  }

  ViStatus SetError(ErrorRecord error);
  ViStatus GetError(ViInt32 bufferSize, ViStatus* code, ViChar* description);
  ViStatus ClearError();

  // Refuses every later call and wakes the threads waiting in Lock.
  void Dispose();
  bool Disposed() const { return disposed_.load(std::memory_order_acquire); }

 private:
  // Sequentially consistent, like the release and the waiter count: a
  // waiter counts itself before it tries, and a release clears the owner
  // before it looks at the count, so one of the two always sees the other.
  bool TryAcquire(const void* self) {
    const void* nobody = nullptr;
    return owner_.compare_exchange_strong(nobody, self, std::memory_order_seq_cst, std::memory_order_seq_cst);
  }
  ViStatus WaitAndAcquire(const void* self);
  // Gives the lock up and wakes a waiter when there is one.
  void Release() {
    owner_.store(nullptr, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) != 0) WakeWaiter();
  }
  void WakeWaiter();

  std::atomic<bool> disposed_{false};
  std::atomic<ViAddr> data_ptr_{nullptr};

  // The holder of the lock (its CurrentThreadToken); null while nobody
  // holds it. Only the holder writes its own token here and takes it out
  // again, so a thread that reads its own token holds the lock.
  std::atomic<const void*> owner_{nullptr};
  // Touched only by the holder. 64 bits, so that no thread can wrap it.
  std::uint64_t depth_ = 0;
  // Threads in WaitAndAcquire; an Unlock that sees none skips the wake-up.
  std::atomic<std::uint32_t> waiters_{0};
  std::mutex wait_mutex_;
  std::condition_variable lock_released_;

  std::mutex error_mutex_;
  ErrorRecord error_;
};

}  // namespace kd::ivic
