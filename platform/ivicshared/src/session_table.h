// The process's sessions by handle.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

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
  std::shared_ptr<Session> Remove(ViSession vi);

 private:
  SessionTable() = default;

  mutable std::mutex mutex_;
  std::unordered_map<ViSession, std::shared_ptr<Session>> sessions_;
  ViSession last_handle_ = VI_NULL;
};

}  // namespace kd::ivic
