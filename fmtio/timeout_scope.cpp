#include "fmtio/timeout_scope.h"

#include "fmtio/io_session.h"

namespace kd {

TimeoutScope::TimeoutScope(IIoSession& session, LONG timeout) : session_(session) {
  if (timeout <= kKeepSessionTimeout) return;
  LONG current = kKeepSessionTimeout;
  if (FAILED(session_.GetTimeout(&current))) return;
  // The call's own value is set even when the current one is unknown; only
  // a known value can be put back.
  session_.SetTimeout(timeout);
  saved_ = current;
}

TimeoutScope::~TimeoutScope() {
  if (saved_ != kKeepSessionTimeout) session_.SetTimeout(saved_);
}

}  // namespace kd
