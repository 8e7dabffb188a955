// Holds a caller's time-out on an I/O session for one operation.
#pragma once

#include "fmtio/io_status.h"
#include "platform/windows.h"

namespace kd {

struct IIoSession;

// kKeepSessionTimeout (or less) touches nothing. Any other value is set when
// the session can tell its current time-out, and that value is restored when
// the scope ends, on every path.
class TimeoutScope {
 public:
  TimeoutScope(IIoSession& session, LONG timeout);
  ~TimeoutScope();

  TimeoutScope(const TimeoutScope&) = delete;
  TimeoutScope& operator=(const TimeoutScope&) = delete;

 private:
  IIoSession& session_;
  LONG saved_ = kKeepSessionTimeout;
};

}  // namespace kd
