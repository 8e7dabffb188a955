#include "registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "kernel/file_descriptor.h"

namespace kd::registry {
namespace {

using kernel::FileDescriptor;

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

FileStamp StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, st.st_uid};
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeDirectories(const std::string& dir) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (std::size_t slash = dir.find('/', 1); ; slash = dir.find('/', slash + 1)) {
    const std::string prefix = dir.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec &&
         a.owner == b.owner;
}

namespace {

// The registry's location as the environment names it.
LONG NamedRegistryPath(std::string& path) {
  if (const char* explicitPath = NonEmptyEnv("KELDARION_REGISTRY")) {
    path = explicitPath;
    return ERROR_SUCCESS;
  }
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
  if (const char* dataHome = NonEmptyEnv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') {
    path = std::string(dataHome) + "/keldarion/registry";
    return ERROR_SUCCESS;
  }
  if (const char* home = NonEmptyEnv("HOME")) {
    path = std::string(home) + "/.local/share/keldarion/registry";
    return ERROR_SUCCESS;
  }
  return ERROR_CANTOPEN;
}

// Follows `path` while it is a symbolic link (one that points nowhere yet
// included); ERROR_CANTOPEN for a loop of links.
LONG FollowLinks(std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  for (int followed = 0; followed < kMaxLinks; ++followed) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return ERROR_SUCCESS;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return ERROR_CANTOPEN;
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : ParentOf(path) + "/" + target;
  }
  return ERROR_CANTOPEN;
}

}  // namespace

LONG ResolveRegistryPath(std::string& path) {
  if (const LONG rc = NamedRegistryPath(path); rc != ERROR_SUCCESS) return rc;
  return FollowLinks(path);
}

bool StatRegistryFile(const std::string& path, FileStamp& stamp, bool& exists) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    exists = false;
    return errno == ENOENT;
  }
  exists = true;
  stamp = StampOf(st);
  return true;
}

LONG ReadRegistryFile(const std::string& path, std::string& text, FileStamp& stamp, bool& exists) {
  text.clear();
  // A FIFO named as the registry is refused below like anything else that is
  // not a regular file.
  FileDescriptor fd = kernel::OpenForReading(path.c_str());
  if (!fd.valid()) {
    exists = false;
    return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
  }
  exists = true;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_CANTREAD;
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxRegistryFileSize) return ERROR_BADDB;
  stamp = StampOf(st);
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERROR_CANTREAD;
    if (n == 0) break;  // shrank under us: a writer that ignores the lock
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return ERROR_SUCCESS;
}

bool MayReplace(const FileStamp& stamp) { return stamp.owner == ::geteuid(); }

LONG WriteRegistryFile(const std::string& path, std::string_view text) {
  if (text.size() > kMaxRegistryFileSize) return ERROR_CANTWRITE;
  // Only the holder of the writer lock gets here, so a temporary file left
  // behind is stale: remove it rather than follow or reuse it.
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());
  FileDescriptor fd(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return ERROR_CANTWRITE;
  const bool written = WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  if (!fd.Close() || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  // Makes the rename itself durable; the new file is already in place, so a
  // failure here is not reported as a failed write.
  FileDescriptor dir(::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return ERROR_SUCCESS;
}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WriterLock::~WriterLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

LONG WriterLock::Acquire(const std::string& registryPath) {
  if (!MakeDirectories(ParentOf(registryPath))) return ERROR_CANTWRITE;
  const std::string lockPath = registryPath + ".lock";
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return ERROR_CANTWRITE;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

}  // namespace kd::registry
