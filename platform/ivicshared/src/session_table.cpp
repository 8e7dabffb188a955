#include "session_table.h"

#include <limits>
#include <utility>

namespace kd::ivic {

SessionTable& SessionTable::Instance() {
  static SessionTable table;
  return table;
}

ViStatus SessionTable::Create(ViSession* vi) {
  auto session = std::make_shared<Session>();
  const std::lock_guard guard(mutex_);
  if (last_handle_ == std::numeric_limits<ViSession>::max()) return IVICSHARED_ERROR_NO_MORE_HANDLES;
  const ViSession handle = last_handle_ + 1;
  sessions_.emplace(handle, std::move(session));
  last_handle_ = handle;
  *vi = handle;
  return VI_SUCCESS;
}

std::shared_ptr<Session> SessionTable::Find(ViSession vi) const {
  const std::lock_guard guard(mutex_);
  const auto found = sessions_.find(vi);
  return found != sessions_.end() ? found->second : nullptr;
}

std::shared_ptr<Session> SessionTable::Remove(ViSession vi) {
  const std::lock_guard guard(mutex_);
  const auto found = sessions_.find(vi);
  if (found == sessions_.end()) return nullptr;
  std::shared_ptr<Session> session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

}  // namespace kd::ivic
