// One IVI-C session: its data pointer, its recursive lock and its last error.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "error_record.h"

namespace kd::ivic {

// Every member works under the session's own mutex. Once disposed, a session
// refuses every call with IVICSHARED_ERROR_INVALID_SESSION: callers that
// found it just before the dispose still hold a reference, so they get a
// status instead of freed memory.
class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ViStatus SetDataPtr(ViAddr value);
  ViStatus GetDataPtr(ViAddr* value);

  // Blocks while another thread holds the lock, until it is released or the
  // session is disposed.
  ViStatus Lock(ViBoolean* callerHasLock);
  ViStatus Unlock(ViBoolean* callerHasLock);

  ViStatus SetError(ErrorRecord error);
  ViStatus GetError(ViInt32 bufferSize, ViStatus* code, ViChar* description);
  ViStatus ClearError();

  // Refuses every later call and wakes the threads waiting in Lock.
  void Dispose();

 private:
  bool LockAvailableTo(std::thread::id thread) const;

  std::mutex mutex_;
  std::condition_variable lock_released_;
  bool disposed_ = false;
  ViAddr data_ptr_ = nullptr;
  ErrorRecord error_;
  std::thread::id lock_owner_;  // default id: nobody holds the lock
  std::uint64_t lock_depth_ = 0;  // 64 bits, so that no thread can wrap it
};

}  // namespace kd::ivic
