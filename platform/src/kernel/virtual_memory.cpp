// Page-aligned, zero-filled memory from anonymous mappings. Only what the
// card transfer buffers need is supported: commit a new region anywhere, and
// release a whole region. The length of each mapping is kept because
// VirtualFree, unlike munmap, is not told it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/kernel.h"
#include "platform/library_static.h"
#include "win32_error.h"

using kd::kernel::FailWith;

namespace {

class MappingTable {
 public:
  // May throw std::bad_alloc.
  void Add(void* address, std::size_t length) {
    const std::lock_guard lock(mutex_);
    lengths_.emplace(address, length);
  }

  // The length of the mapping that starts at `address`, removed from the
  // table; 0 when no mapping starts there.
  std::size_t Take(void* address) {
    const std::lock_guard lock(mutex_);
    const auto it = lengths_.find(address);
    if (it == lengths_.end()) return 0;
    const std::size_t length = it->second;
    lengths_.erase(it);
    return length;
  }

 private:
  std::mutex mutex_;
  std::map<void*, std::size_t> lengths_;
};

// Lives as long as the library: buffers may be released from static
// destructors.
MappingTable& Mappings() {
  static kd::LibraryStatic<MappingTable> table;
  return table.get();
}

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  // MEM_COMMIT alone commits a new region as MEM_COMMIT | MEM_RESERVE does.
  const bool commits = (type & MEM_COMMIT) != 0 && (type & ~(MEM_COMMIT | MEM_RESERVE)) == 0;
  if (address || size == 0 || !commits || protect != PAGE_READWRITE)
    return FailWith<LPVOID>(nullptr, ERROR_INVALID_PARAMETER);
  const std::size_t page = PageSize();
  if (size > SIZE_MAX - (page - 1)) return FailWith<LPVOID>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
  const std::size_t length = (size + page - 1) / page * page;

  void* region = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return FailWith<LPVOID>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
  return kd::kernel::GuardAllocation<LPVOID>(nullptr, [&]() -> LPVOID {
    try {
      Mappings().Add(region, length);
    } catch (...) {
      ::munmap(region, length);
      throw;
    }
    return region;
  });
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  if (type != MEM_RELEASE || size != 0) return FailWith(FALSE, ERROR_INVALID_PARAMETER);
  const std::size_t length = Mappings().Take(address);
  if (length == 0) return FailWith(FALSE, ERROR_INVALID_ADDRESS);
  ::munmap(address, length);
  return TRUE;
}
