/*
 * Gives out zero-filled transfer buffers, taking 4096 bytes or more from VirtualAlloc and less
 * from the 4096-aligned heap; the size chooses the allocator on both allocation and release.
 */
#include "digitizer/transfer_buffer.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/kernel.h"

namespace kd {
namespace {

constexpr std::align_val_t kHeapAlignment{kTransferBufferAlignment};

bool FromPages(ULONGLONG size) { return size >= kTransferPageThreshold; }

}  // namespace

void* AllocateTransferBuffer(ULONGLONG size) {
  // A size beyond SIZE_T would be truncated by the cast, so null is returned instead.
  if (size > std::numeric_limits<SIZE_T>::max()) return nullptr;
  const auto bytes = static_cast<SIZE_T>(size);
  if (FromPages(size)) {
    // Committed pages come zero-filled.
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  void* block = ::operator new(bytes, kHeapAlignment, std::nothrow);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void FreeTransferBuffer(void* address, ULONGLONG size) {
  if (address == nullptr) return;
  if (FromPages(size)) {
    // Size 0 with MEM_RELEASE releases the whole region that VirtualAlloc reserved.
    VirtualFree(address, 0, MEM_RELEASE);
  } else {
    ::operator delete(address, kHeapAlignment, std::nothrow);
  }
}

}  // namespace kd
