#include "file_handles.h"

#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/library_static.h"

namespace kd::kernel {
namespace {

class HandleTable {
 public:
  HANDLE Add(std::shared_ptr<OpenFile> file) {
    const std::lock_guard lock(mutex_);
    // Multiples of 4 as on Windows; the counter cannot realistically reach
    // INVALID_HANDLE_VALUE.
    next_ += 4;
    files_.emplace(next_, std::move(file));
    return reinterpret_cast<HANDLE>(next_);
  }

  std::shared_ptr<OpenFile> Find(HANDLE handle) {
    const std::lock_guard lock(mutex_);
    const auto it = files_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == files_.end() ? nullptr : it->second;
  }

  bool Remove(HANDLE handle) {
    std::shared_ptr<OpenFile> released;  // let go outside the lock
    const std::lock_guard lock(mutex_);
    const auto it = files_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == files_.end()) return false;
    released = std::move(it->second);
    files_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::uintptr_t next_ = 0;
  std::unordered_map<std::uintptr_t, std::shared_ptr<OpenFile>> files_;
};

// Lives as long as the library: static destructors elsewhere may still
// close files.
HandleTable& Handles() {
  static kd::LibraryStatic<HandleTable> table;
  return table.get();
}

}  // namespace

OpenFile::~OpenFile() { ::close(fd_); }

HANDLE RegisterFile(std::shared_ptr<OpenFile> file) { return Handles().Add(std::move(file)); }

std::shared_ptr<OpenFile> FindFile(HANDLE handle) { return Handles().Find(handle); }

bool UnregisterFile(HANDLE handle) { return Handles().Remove(handle); }

}  // namespace kd::kernel
