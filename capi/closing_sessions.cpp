#include "capi/closing_sessions.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/library_static.h"

namespace kd::capi {
namespace {

struct ClosingSessions {
  std::mutex mutex;
  // One entry per close under way; a session closed on two threads at once
  // is in it twice.
  std::vector<ViSession> sessions;
};

// Outlives the program's statics: a close may come from a static destructor.
ClosingSessions& Closing() {
  static LibraryStatic<ClosingSessions> closing;
  return closing.get();
}

}  // namespace

ClosingSession::ClosingSession(ViSession vi) : vi_(vi) {
  ClosingSessions& closing = Closing();
  const std::lock_guard lock(closing.mutex);
  try {
    closing.sessions.push_back(vi);
    marked_ = true;
  } catch (const std::bad_alloc&) {
    // Unmarked, its errors stay the session's, as any session's do.
  }
}

ClosingSession::~ClosingSession() {
  if (!marked_) return;
  ClosingSessions& closing = Closing();
  const std::lock_guard lock(closing.mutex);
  closing.sessions.erase(std::find(closing.sessions.begin(), closing.sessions.end(), vi_));
}

bool IsClosing(ViSession vi) {
  ClosingSessions& closing = Closing();
  const std::lock_guard lock(closing.mutex);
  return std::find(closing.sessions.begin(), closing.sessions.end(), vi) != closing.sessions.end();
}

}  // namespace kd::capi
