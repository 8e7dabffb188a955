// The process's sessions by handle.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/library_static.h"
#include "session.h"

namespace kd::ivic {

// Handles count up from 1 and are never reused, so a stale handle can never
// reach a later session. The table holds one reference to each session; a
// caller that found one keeps it alive until its call returns.
class SessionTable {
 public:
  static SessionTable& Instance();

  // May throw std::bad_alloc; the table is unchanged then.
  ViStatus Create(ViSession* vi);
  // Null for VI_NULL, a handle never handed out or a disposed one.
  std::shared_ptr<Session> Find(ViSession vi) const;
  // As Find, for one call of the calling thread, in two steps: the session
  // the thread keeps, when it is vi's and not disposed (else null), and
  // when it is not, FindAndKeep. The session stays alive until this
  // thread's next FindAndKeep or Remove, or while `hold` holds it. The
  // thread keeps the last session it found, so that a run of calls on one
  // session takes neither the table's mutex nor a reference count; handles
  // are never reused, so a kept session is the right one while it is not
  // disposed.
  static Session* KeptForCall(ViSession vi);
  static Session* FindAndKeep(ViSession vi, std::shared_ptr<Session>& hold);
  std::shared_ptr<Session> Remove(ViSession vi);

 private:
  friend class LibraryStatic<SessionTable>;
  SessionTable() = default;

  mutable std::mutex mutex_;
  std::unordered_map<ViSession, std::shared_ptr<Session>> sessions_;
  ViSession last_handle_ = VI_NULL;
};

}  // namespace kd::ivic
