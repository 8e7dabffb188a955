// Files over POSIX descriptors. Share modes are honoured between handles and
// between processes (share_modes.cpp); descriptors are opened close-on-exec
// so a child process never inherits them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "file_handles.h"
#include "native_text.h"
#include "share_modes.h"
#include "platform/kernel.h"
#include "win32_error.h"

using kd::kernel::FailWith;
using kd::kernel::FailWithErrno;
using kd::kernel::FindFile;
using kd::kernel::OpenFile;

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

struct OpenResult {
  int fd = -1;
  int err = 0;
  bool existed = false;
};

int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// CREATE_ALWAYS and OPEN_ALWAYS report whether the file was already there, so
// they first try to create it exclusively. An existing file is not truncated
// here: the handle's share modes are checked first.
OpenResult OpenWithDisposition(const char* path, int accessFlags, DWORD disposition) {
  OpenResult r;
  switch (disposition) {
    case CREATE_NEW:
      r.fd = OpenRetrying(path, accessFlags | O_CREAT | O_EXCL);
      break;
    case OPEN_EXISTING:
      r.fd = OpenRetrying(path, accessFlags);
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      r.fd = OpenRetrying(path, accessFlags | O_CREAT | O_EXCL);
      if (r.fd < 0 && errno == EEXIST) {
        r.existed = true;
        r.fd = OpenRetrying(path, accessFlags | O_CREAT);
      }
      break;
  }
  if (r.fd < 0) r.err = errno;
  return r;
}

// A handle with write access holds its share locks through a descriptor that
// can also read (the handle still refuses ReadFile); a file that cannot be
// read is opened as asked and takes no part in sharing.
OpenResult OpenForAccess(const char* path, bool readable, bool writable, DWORD disposition) {
  if (!writable) return OpenWithDisposition(path, O_RDONLY, disposition);
  OpenResult r = OpenWithDisposition(path, O_RDWR, disposition);
  if (r.fd < 0 && r.err == EACCES && !readable) r = OpenWithDisposition(path, O_WRONLY, disposition);
  return r;
}

// As O_TRUNC would: only a regular file has a length to cut (a device such as
// /dev/full is written as it is).
bool Truncate(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  int rc;
  do {
    rc = ::ftruncate(fd, 0);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// With O_CREAT a missing file is created, so ENOENT there means a missing
// directory, which Windows reports differently from a missing file.
DWORD OpenError(int err, DWORD disposition) {
  if (err == ENOENT && disposition != OPEN_EXISTING) return ERROR_PATH_NOT_FOUND;
  return kd::kernel::Win32ErrorFromErrno(err, ERROR_ACCESS_DENIED);
}

bool IsDirectory(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

HANDLE CreateFileImpl(LPCWSTR path, DWORD access, DWORD share, DWORD disposition) {
  if (disposition < CREATE_NEW || disposition > OPEN_ALWAYS)
    return FailWith(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  const auto native = kd::kernel::NativeName(path);
  if (!native) return INVALID_HANDLE_VALUE;

  const bool readable = (access & GENERIC_READ) != 0;
  const bool writable = (access & GENERIC_WRITE) != 0;

  const OpenResult opened = OpenForAccess(native->c_str(), readable, writable, disposition);
  if (opened.fd < 0) return FailWith(INVALID_HANDLE_VALUE, OpenError(opened.err, disposition));
  std::shared_ptr<OpenFile> file;
  try {
    file = std::make_shared<OpenFile>(opened.fd, readable, writable);
  } catch (...) {
    ::close(opened.fd);
    throw;
  }
  // Windows opens no directory through CreateFileW without backup semantics.
  if (IsDirectory(opened.fd)) return FailWith(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
  const DWORD shared = kd::kernel::AcquireShareModes(opened.fd, {readable, writable, share});
  if (shared != ERROR_SUCCESS) return FailWith(INVALID_HANDLE_VALUE, shared);
  if (disposition == CREATE_ALWAYS && opened.existed && !Truncate(opened.fd))
    return FailWithErrno(INVALID_HANDLE_VALUE, errno, ERROR_ACCESS_DENIED);

  const HANDLE handle = kd::kernel::RegisterFile(std::move(file));
  const bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  SetLastError(reportsExisting && opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

std::shared_ptr<OpenFile> LiveFile(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

bool StatFile(HANDLE handle, LONGLONG& size) {
  const auto file = LiveFile(handle);
  if (!file) return false;
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0) return FailWithErrno(false, errno, ERROR_ACCESS_DENIED);
  size = st.st_size;
  return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD /*flags*/, HANDLE templateFile) {
  if (security || templateFile) return FailWith(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  return kd::kernel::GuardAllocation(INVALID_HANDLE_VALUE,
                                     [&] { return CreateFileImpl(path, access, share, disposition); });
}

// Writes everything or fails; *written tells how much reached the file
// before a failure.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytes, DWORD* written, void* overlapped) {
  if (written) *written = 0;
  if (overlapped || (!buffer && bytes != 0)) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  return kd::kernel::GuardAllocation(FALSE, [&]() -> BOOL {
    const auto file = LiveFile(handle);
    if (!file) return FALSE;
    if (!file->writable()) return FailWith(FALSE, ERROR_ACCESS_DENIED);
    const auto* data = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    while (done < bytes) {
      const ssize_t n = ::write(file->fd(), data + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FailWithErrno(FALSE, errno, ERROR_WRITE_FAULT);
      if (n == 0) return FailWith(FALSE, ERROR_WRITE_FAULT);  // no progress: never spin
      done += static_cast<DWORD>(n);
      if (written) *written = done;
    }
    return TRUE;
  });
}

// Reads until `bytes` are in or the end of the file; reading at the end
// succeeds with *read 0, as on Windows.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, DWORD* read, void* overlapped) {
  if (read) *read = 0;
  if (overlapped || (!buffer && bytes != 0)) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  return kd::kernel::GuardAllocation(FALSE, [&]() -> BOOL {
    const auto file = LiveFile(handle);
    if (!file) return FALSE;
    if (!file->readable()) return FailWith(FALSE, ERROR_ACCESS_DENIED);
    auto* data = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    while (done < bytes) {
      const ssize_t n = ::read(file->fd(), data + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FailWithErrno(FALSE, errno, ERROR_READ_FAULT);
      if (n == 0) break;
      done += static_cast<DWORD>(n);
      if (read) *read = done;
    }
    return TRUE;
  });
}

BOOL FlushFileBuffers(HANDLE handle) {
  return kd::kernel::GuardAllocation(FALSE, [&]() -> BOOL {
    const auto file = LiveFile(handle);
    if (!file) return FALSE;
    if (!file->writable()) return FailWith(FALSE, ERROR_ACCESS_DENIED);
    if (::fsync(file->fd()) != 0) return FailWithErrno(FALSE, errno, ERROR_WRITE_FAULT);
    return TRUE;
  });
}

// A size whose low part is INVALID_FILE_SIZE is told apart from a failure by
// the last error, which is therefore cleared on success.
DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  return kd::kernel::GuardAllocation(INVALID_FILE_SIZE, [&] {
    LONGLONG size = 0;
    if (!StatFile(handle, size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
  });
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  if (!size) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  return kd::kernel::GuardAllocation(FALSE, [&]() -> BOOL {
    LONGLONG value = 0;
    if (!StatFile(handle, value)) return FALSE;
    size->QuadPart = value;
    return TRUE;
  });
}

BOOL CloseHandle(HANDLE handle) {
  if (!kd::kernel::UnregisterFile(handle)) return FailWith(FALSE, ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  return kd::kernel::GuardAllocation(FALSE, [&]() -> BOOL {
    const auto native = kd::kernel::NativeName(path);
    if (!native) return FALSE;
    if (::unlink(native->c_str()) != 0) return FailWithErrno(FALSE, errno, ERROR_ACCESS_DENIED);
    return TRUE;
  });
}
