// The table of live file handles. A HANDLE is a token that this table hands
// out and never reuses, not a descriptor or an address, so a handle that was
// closed (or never opened) is always recognised as invalid.
#pragma once

#include <memory>

#include "platform/wintypes.h"

namespace kd::kernel {

// An open file. The descriptor closes when the last user lets go, so a
// CloseHandle racing a WriteFile on another thread can never make the write
// land in a descriptor number that a newer file has taken over.
class OpenFile {
 public:
  OpenFile(int fd, bool readable, bool writable) : fd_(fd), readable_(readable), writable_(writable) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  bool readable() const { return readable_; }
  bool writable() const { return writable_; }

 private:
  int fd_;
  bool readable_;
  bool writable_;
};

// May throw std::bad_alloc; the file is then released with the exception.
HANDLE RegisterFile(std::shared_ptr<OpenFile> file);
// Null when `handle` is not a live handle.
std::shared_ptr<OpenFile> FindFile(HANDLE handle);
// False when `handle` is not a live handle.
bool UnregisterFile(HANDLE handle);

}  // namespace kd::kernel
