// Sessions whose close is under way. Whatever fails on such a session
// meanwhile (a wait on another thread that the close ended, say) is recorded
// as the failing thread's error: the session is gone by the time its caller
// could read the error there.
#pragma once

#include "Keldarion.h"

namespace kd::capi {

// Marks a session as closing for its own lifetime. Should the mark not fit
// in memory, the session is not marked.
class ClosingSession {
 public:
  explicit ClosingSession(ViSession vi);
  ~ClosingSession();
  ClosingSession(const ClosingSession&) = delete;
  ClosingSession& operator=(const ClosingSession&) = delete;

 private:
  ViSession vi_;
  bool marked_ = false;
};

bool IsClosing(ViSession vi);

}  // namespace kd::capi
