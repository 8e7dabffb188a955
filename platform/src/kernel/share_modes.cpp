// Share modes as advisory locks on the file itself, so that they hold between
// processes as well as between the handles of one process: open file
// description locks (F_OFD_*), which belong to one descriptor and go when it
// is closed, so they last exactly as long as the handle. Each handle holds a
// shared lock on one byte for each access it has and one for each access it
// denies others; a new handle is refused when it wants an access that a
// holder denies, or denies an access that a holder has.
#include "share_modes.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/kernel.h"

namespace kd::kernel {
namespace {

// Far beyond any data a file holds: a lock past the end of a file is allowed
// and changes nothing in it.
constexpr off_t kLockBase = off_t{1} << 62;
constexpr off_t kHasRead = kLockBase;
constexpr off_t kHasWrite = kLockBase + 1;
constexpr off_t kDeniesRead = kLockBase + 2;
constexpr off_t kDeniesWrite = kLockBase + 3;

struct flock ByteLock(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

enum class Probe { Free, Held, Unsupported };

// Whether another descriptor holds a lock on `byte`. The probe needs no
// access right on `fd`.
Probe LockOn(int fd, off_t byte) {
  struct flock lock = ByteLock(F_WRLCK, byte);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return Probe::Unsupported;
  return lock.l_type == F_UNLCK ? Probe::Free : Probe::Held;
}

bool Hold(int fd, off_t byte) {
  struct flock lock = ByteLock(F_RDLCK, byte);
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Makes the test and the taking of the locks one step against every other
// opener of the file, in this process or another. flock locks are separate
// from the byte locks and, like them, belong to the descriptor.
class OpenGate {
 public:
  explicit OpenGate(int fd) : fd_(fd) {
    int rc;
    do {
      rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
  }
  ~OpenGate() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;

  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

struct LockByte {
  bool applies;
  off_t byte;
};

}  // namespace

DWORD AcquireShareModes(int fd, const ShareModes& modes) {
  if (!modes.read && !modes.write) return ERROR_SUCCESS;
  const bool deniesRead = (modes.share & FILE_SHARE_READ) == 0;
  const bool deniesWrite = (modes.share & FILE_SHARE_WRITE) == 0;

  const OpenGate gate(fd);
  if (!gate.held()) return ERROR_SUCCESS;
  const LockByte conflicts[] = {
      {modes.read, kDeniesRead},
      {modes.write, kDeniesWrite},
      {deniesRead, kHasRead},
      {deniesWrite, kHasWrite},
  };
  for (const LockByte& conflict : conflicts) {
    if (!conflict.applies) continue;
    switch (LockOn(fd, conflict.byte)) {
      case Probe::Held:
        return ERROR_SHARING_VIOLATION;
      case Probe::Unsupported:
        return ERROR_SUCCESS;
      case Probe::Free:
        break;
    }
  }
  // Every lock taken states something true of this handle, so one that
  // cannot be taken leaves the others' checks less strict, never wrong.
  const LockByte holds[] = {
      {modes.read, kHasRead},
      {modes.write, kHasWrite},
      {deniesRead, kDeniesRead},
      {deniesWrite, kDeniesWrite},
  };
  for (const LockByte& hold : holds) {
    if (hold.applies && !Hold(fd, hold.byte)) break;
  }
  return ERROR_SUCCESS;
}

}  // namespace kd::kernel
