// One IVI-C session: its data pointer, its recursive lock and its last error.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "error_record.h"

namespace kd::ivic {

// Every driver call locks the session, reads the data pointer and unlocks
// it again, so those three take no mutex when nobody else wants the lock:
// the lock is one atomic owner word, and only a thread that has to wait
// goes through the mutex and the condition variable. Once disposed, a
// session refuses every call with IVICSHARED_ERROR_INVALID_SESSION: callers
// that found it just before the dispose still hold a reference, so they get
// a status instead of freed memory.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ViStatus SetDataPtr(ViAddr value);
  ViStatus GetDataPtr(ViAddr* value) const;

  // Blocks while another thread holds the lock, until it is released or the
  // session is disposed.
  ViStatus Lock(ViBoolean* callerHasLock);
  ViStatus Unlock(ViBoolean* callerHasLock);

  ViStatus SetError(ErrorRecord error);
  ViStatus GetError(ViInt32 bufferSize, ViStatus* code, ViChar* description);
  ViStatus ClearError();

  // Refuses every later call and wakes the threads waiting in Lock.
  void Dispose();
  bool Disposed() const { return disposed_.load(std::memory_order_acquire); }

 private:
  bool TryAcquire(std::thread::id self);
  ViStatus WaitAndAcquire(std::thread::id self);

  std::atomic<bool> disposed_{false};
  std::atomic<ViAddr> data_ptr_{nullptr};

  // The holder of the lock; the default id while nobody holds it. Only the
  // holder writes its own id here and takes it out again, so a thread that
  // reads its own id holds the lock.
  std::atomic<std::thread::id> owner_{};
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
