// Transfer buffers: which allocator a size goes to, alignment, zero fill,
// and the session's registry of them, which Close frees.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "digitizer/transfer_buffer.h"
#include "platform/kernel.h"
#include "support/session_fixture.h"

namespace digitizer_test {
namespace {

// A page is 4096 bytes; both allocators are expected to hand back page-aligned addresses, so a
// heap block is checked for this as well as a page-allocator block.
bool IsAligned(const void* address) { return reinterpret_cast<std::uintptr_t>(address) % 4096 == 0; }

// Walks the block one byte at a time up to size; a size of 0 gives true without reading anything.
bool AllZero(const void* address, ULONGLONG size) {
  const auto* bytes = static_cast<const unsigned char*>(address);
  for (ULONGLONG i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(TransferBuffer, BelowAPageComesFromTheHeapFromAPageOnFromThePageAllocator) {
  struct Case {
    ULONGLONG size;
    bool pages;
  };
  // 4095 and 4096 sit on either side of the one-page boundary, and 1 << 20 lies well inside the
  // page allocator's range.
  const Case cases[] = {{1, false}, {4095, false}, {4096, true}, {4097, true}, {1 << 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* buffer = kd::AllocateTransferBuffer(c.size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(IsAligned(buffer));
    EXPECT_TRUE(AllZero(buffer, c.size));
    // Every byte is ours to write (the sanitizer build checks the bounds).
    static_cast<unsigned char*>(buffer)[c.size - 1] = 0xA5;
    // Only a page-allocator buffer is known to VirtualFree.
    if (c.pages) {
      // VirtualFree with size 0 and MEM_RELEASE releases a whole region made by the page
      // allocator, so success here both shows where the buffer came from and frees it.
      EXPECT_TRUE(VirtualFree(buffer, 0, MEM_RELEASE));
    } else {
      // A heap address is not the base of such a region, so VirtualFree fails and leaves the block
      // alone. The buffer is then freed by its size, which is how FreeTransferBuffer picks the
      // allocator.
      EXPECT_FALSE(VirtualFree(buffer, 0, MEM_RELEASE));
      kd::FreeTransferBuffer(buffer, c.size);
    }
  }
}

TEST(TransferBuffer, AHeapBlockIsZeroFilledEvenWhereTheHeapReusesMemory) {
  for (int round = 0; round < 3; ++round) {
    void* buffer = kd::AllocateTransferBuffer(4095);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(AllZero(buffer, 4095));
    // Filling each block with 0xFF before freeing it leaves non-zero bytes for the next round's
    // block of the same size. A zero result in a later round therefore shows the allocator
    // clearing the block.
    std::fill_n(static_cast<unsigned char*>(buffer), 4095, 0xFF);
    kd::FreeTransferBuffer(buffer, 4095);
  }
}

TEST(TransferBuffer, ASizeThatCannotBeHadGivesNull) {
  // Neither size can be met, so both calls are expected to give null.
  EXPECT_EQ(kd::AllocateTransferBuffer(std::numeric_limits<ULONGLONG>::max()), nullptr);
  EXPECT_EQ(kd::AllocateTransferBuffer(ULONGLONG{1} << 62), nullptr);
  // A null buffer is passed once at a page size and once at a heap size, so both free paths see
  // null; the test only needs them to return.
  kd::FreeTransferBuffer(nullptr, 4096);
  kd::FreeTransferBuffer(nullptr, 1);
}

class TransferRegistry : public CardSessionTest {};

TEST_F(TransferRegistry, EntriesArePerHandleAndIndexAndCloseFreesThem) {
  UseTopology(LocalCards({Card(), Card()}));
  ASSERT_EQ(Open(u""), S_OK);
  const LONG first = session.GetCardHandle(0);
  const LONG second = session.GetCardHandle(1);

  // An entry that was never set reads as null with a length of 0.
  EXPECT_EQ(session.GetTransferBuffer(first, 0), nullptr);
  EXPECT_EQ(session.GetTransferBufferLength(first, 0), 0u);

  // Close frees these three, so the test never frees them itself. large is freed once, because its
  // offer at index 2 is never kept.
  void* small = kd::AllocateTransferBuffer(100);
  void* large = kd::AllocateTransferBuffer(8192);
  void* spare = kd::AllocateTransferBuffer(4096);
  session.SetTransferBuffer(first, 0, small, 100);
  session.SetTransferBuffer(second, 0, large, 8192);
  session.SetTransferBuffer(second, 1, spare, 4096);
  EXPECT_EQ(session.GetTransferBuffer(first, 0), small);
  EXPECT_EQ(session.GetTransferBufferLength(first, 0), 100u);
  // Entries are kept per handle: index 1 was set only for second, so first's index 1 is still
  // empty.
  EXPECT_EQ(session.GetTransferBuffer(first, 1), nullptr);
  EXPECT_EQ(session.GetTransferBuffer(second, 1), spare);
  EXPECT_EQ(session.GetTransferBufferLength(second, 1), 4096u);

  // Only indexes 0 and 1 exist.
  session.SetTransferBuffer(first, 2, large, 8192);
  EXPECT_EQ(session.GetTransferBuffer(first, 2), nullptr);
  EXPECT_EQ(session.GetTransferBufferLength(first, 2), 0u);

  // The sanitizer build reports any buffer Close does not free, or frees twice.
  session.Close();
  // After Close, every entry reads as empty again.
  EXPECT_EQ(session.GetTransferBuffer(first, 0), nullptr);
  EXPECT_EQ(session.GetTransferBuffer(second, 0), nullptr);
  EXPECT_EQ(session.GetTransferBufferLength(second, 1), 0u);
}

TEST_F(TransferRegistry, ReplacingAnEntryLeavesTheOldBufferToTheCaller) {
  UseTopology(LocalCards({Card()}));
  ASSERT_EQ(Open(u""), S_OK);
  const LONG card = session.GetCardHandle(0);
  void* old = kd::AllocateTransferBuffer(4096);
  void* replacement = kd::AllocateTransferBuffer(64);
  session.SetTransferBuffer(card, 0, old, 4096);
  // The second set overwrites the entry at the same handle and index without freeing the first
  // buffer.
  session.SetTransferBuffer(card, 0, replacement, 64);
  EXPECT_EQ(session.GetTransferBuffer(card, 0), replacement);

  // Still ours: writing it after the replacement is fine.
  static_cast<unsigned char*>(old)[4095] = 1;
  // The caller frees the replaced buffer with its own size; Close frees only the replacement that
  // the entry now holds.
  kd::FreeTransferBuffer(old, 4096);
  session.Close();
}

}  // namespace
}  // namespace digitizer_test
