// The page-aligned, zero-filled memory that a card delivers its samples into.
#pragma once

#include "platform/wintypes.h"

namespace kd {

// Sizes from here on come from the system's page allocator; smaller ones from
// the heap, aligned the same way.
inline constexpr ULONGLONG kTransferPageThreshold = 4096;
inline constexpr ULONGLONG kTransferBufferAlignment = 4096;

// Null when memory cannot be had or `size` does not fit the address space.
void* AllocateTransferBuffer(ULONGLONG size);

// `size` must be the size the buffer was allocated with: it picks the
// allocator to give it back to. A null address does nothing.
void FreeTransferBuffer(void* address, ULONGLONG size);

}  // namespace kd
