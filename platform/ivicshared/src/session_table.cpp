#include "session_table.h"

#include <limits>
#include <utility>

namespace kd::ivic {
namespace {

// The calling thread's last session found. The hit path reads only these
// two plain words (initial-exec: no call to find the thread's block; when
// this library comes in later with a loaded driver module, glibc's room for
// such late static TLS holds these few bytes); the reference that keeps the
// session alive sits in t_keeper, touched only on a miss.
struct LastFound {
  ViSession handle;
  Session* session;
};
[[gnu::tls_model("initial-exec")]] constinit thread_local LastFound t_lastFound{VI_NULL, nullptr};
// Set once the thread's keeper is destroyed at thread exit: a call made
// later, from another thread-local destructor, must not touch it again.
[[gnu::tls_model("initial-exec")]] constinit thread_local bool t_keeperGone = false;

struct Keeper {
  std::shared_ptr<Session> session;
  ~Keeper() {
    t_lastFound = LastFound{VI_NULL, nullptr};
    t_keeperGone = true;
  }
};
thread_local Keeper t_keeper;

void ForgetLastFound() {
  t_lastFound = LastFound{VI_NULL, nullptr};
  if (!t_keeperGone) t_keeper.session = nullptr;
}

// The library's unload: freed with the driver module that brought it in, it
// frees its sessions; the process's end (after the program's statics and
// atexit handlers) leaves them to the threads still inside.
[[gnu::destructor]] void UnloadLibrary() { UnloadLibraryStatics(); }

}  // namespace

// Lives as long as the library: a session closed from a static destructor
// or an atexit handler is still found.
SessionTable& SessionTable::Instance() {
  static LibraryStatic<SessionTable> table;
  return table.get();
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

Session* SessionTable::KeptForCall(ViSession vi) {
  const LastFound last = t_lastFound;
  return vi != VI_NULL && last.handle == vi && !last.session->Disposed() ? last.session : nullptr;
}

Session* SessionTable::FindAndKeep(ViSession vi, std::shared_ptr<Session>& hold) {
  std::shared_ptr<Session> found = Instance().Find(vi);
  // Also lets go of a kept session that was disposed meanwhile.
  ForgetLastFound();
  if (!found || t_keeperGone) {
    hold = std::move(found);
    return hold.get();
  }
  t_keeper.session = std::move(found);
  t_lastFound = LastFound{vi, t_keeper.session.get()};
  return t_lastFound.session;
}

std::shared_ptr<Session> SessionTable::Remove(ViSession vi) {
  // The caller holds the session until it is disposed; keeping it past that
  // would only keep its memory.
  if (t_lastFound.handle == vi) ForgetLastFound();
  const std::lock_guard guard(mutex_);
  const auto found = sessions_.find(vi);
  if (found == sessions_.end()) return nullptr;
  std::shared_ptr<Session> session = std::move(found->second);
  sessions_.erase(found);
  return session;
}

}  // namespace kd::ivic
