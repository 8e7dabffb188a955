// The registry file on disk: where it lives, reading it, replacing it
// atomically, and the lock that serializes writers across processes.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "platform/wintypes.h"

namespace kd::registry {

// KELDARION_REGISTRY, else $XDG_DATA_HOME/keldarion/registry, else
// $HOME/.local/share/keldarion/registry. The environment is read on every
// call so that a process (a test) can switch files. A symbolic link is
// followed to the file it names, so that the replacement, its temporary
// file and the writers' lock are made beside the real file: writers through
// the link and through the real name exclude each other, and the link stays
// a link. ERROR_CANTOPEN when no location can be found or the links loop.
LONG ResolveRegistryPath(std::string& path);

// What identifies one version of the file for the read cache.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  uid_t owner = 0;

  friend bool operator==(const FileStamp& a, const FileStamp& b);
};

// The largest file accepted: anything bigger is not a registry we wrote.
inline constexpr std::size_t kMaxRegistryFileSize = 64u << 20;

// A missing file reads as empty text with `exists` false. ERROR_CANTREAD for
// an I/O failure or a path that names no regular file (a FIFO is refused
// without blocking), ERROR_BADDB for a file too large to be a registry.
LONG ReadRegistryFile(const std::string& path, std::string& text, FileStamp& stamp, bool& exists);
// The stamp of the file now; false when it cannot be examined.
bool StatRegistryFile(const std::string& path, FileStamp& stamp, bool& exists);

// Whether this process may replace the file that `stamp` describes: a
// replacement belongs to the process's user, so one that would take the file
// from its owner (a registration run with sudo over a user's registry) is
// refused.
bool MayReplace(const FileStamp& stamp);

// Replaces the file with `text`: written to a temporary file beside it,
// flushed and renamed over it, so a crash leaves either the old or the new
// file. ERROR_CANTWRITE on failure (the old file is untouched).
LONG WriteRegistryFile(const std::string& path, std::string_view text);

// An exclusive flock() on path + ".lock", held for one read-modify-write
// or one update. Each holder opens the lock file itself, so holders in one
// process exclude each other as holders in different processes do.
// Creates the registry's folder when missing.
class WriterLock {
 public:
  WriterLock() = default;
  WriterLock(WriterLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WriterLock& operator=(WriterLock&& other) noexcept;
  ~WriterLock();

  // ERROR_CANTWRITE when the folder or the lock file cannot be made.
  LONG Acquire(const std::string& registryPath);

 private:
  int fd_ = -1;
};

}  // namespace kd::registry
