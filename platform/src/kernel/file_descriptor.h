// A POSIX descriptor that closes on every path out, and the one way the
// stand-ins open a file they are about to read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kd::kernel {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so that a failing close (a late write error) can be seen.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Opens `path` for reading without blocking: a FIFO someone named as a file
// must not hang the open (the caller then refuses what fstat says is not a
// regular file). Reads of a regular file are not affected by the flag.
inline FileDescriptor OpenForReading(const char* path) {
  return FileDescriptor(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

}  // namespace kd::kernel
