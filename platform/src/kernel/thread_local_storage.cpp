// Thread-local storage slots. As on Windows there is a fixed number of slots
// per process, and a slot that is freed and handed out again reads as null in
// every thread: each slot carries a stamp that changes on every allocation
// and every free, and a thread's value counts only under the stamp it was
// stored with.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/kernel.h"
#include "win32_error.h"

namespace {

// Windows' 64 built-in slots plus its 1024 expansion slots.
constexpr DWORD kSlotCount = 1088;

// Odd while the slot is allocated, even while it is free.
std::array<std::atomic<std::uint64_t>, kSlotCount> g_slot_stamps{};
std::mutex g_allocation_mutex;

bool IsAllocated(std::uint64_t stamp) { return (stamp & 1) != 0; }

struct ThreadValue {
  LPVOID value = nullptr;
  std::uint64_t stamp = 0;
};

// Grown on the first store into a slot, so threads that never use TLS pay
// nothing.
thread_local std::vector<ThreadValue> t_values;

// The slot's current stamp, or 0 (never an allocated stamp) for a bad index.
std::uint64_t AllocatedStamp(DWORD index) {
  if (index >= kSlotCount) return 0;
  const std::uint64_t stamp = g_slot_stamps[index].load(std::memory_order_acquire);
  return IsAllocated(stamp) ? stamp : 0;
}

}  // namespace

DWORD TlsAlloc() {
  const std::lock_guard lock(g_allocation_mutex);
  for (DWORD index = 0; index < kSlotCount; ++index) {
    std::atomic<std::uint64_t>& stamp = g_slot_stamps[index];
    if (!IsAllocated(stamp.load(std::memory_order_relaxed))) {
      stamp.fetch_add(1, std::memory_order_release);
      return index;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  const std::lock_guard lock(g_allocation_mutex);
  if (AllocatedStamp(index) == 0) return kd::kernel::FailWith(FALSE, ERROR_INVALID_PARAMETER);
  g_slot_stamps[index].fetch_add(1, std::memory_order_release);
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  const std::uint64_t stamp = AllocatedStamp(index);
  if (stamp == 0) return kd::kernel::FailWith<LPVOID>(nullptr, ERROR_INVALID_PARAMETER);
  // Windows clears the last error here so that a stored null can be told
  // apart from a failure.
  SetLastError(ERROR_SUCCESS);
  if (index >= t_values.size() || t_values[index].stamp != stamp) return nullptr;
  return t_values[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  const std::uint64_t stamp = AllocatedStamp(index);
  if (stamp == 0) return kd::kernel::FailWith(FALSE, ERROR_INVALID_PARAMETER);
  return kd::kernel::GuardAllocation(FALSE, [&] {
    if (index >= t_values.size()) t_values.resize(index + 1);
    t_values[index] = ThreadValue{value, stamp};
    return TRUE;
  });
}
