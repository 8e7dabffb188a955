/*
 * Tests the BSTR functions and the BStr holder. A BSTR carries its byte length in a UINT stored
 * just before its first character; that prefix, not the terminator, gives the length, and odd byte
 * counts are kept. Also covered: allocation from null sources, reallocation from a string's own
 * text, ownership hand-over in BStr, and CoTaskMem reallocation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bstr.h"
#include "platform/oleauto.h"

namespace {

// Reads the byte count from the UINT immediately before the string. memcpy avoids assuming that
// address is aligned for a UINT load.
UINT PrefixOf(BSTR b) {
  UINT bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(b) - sizeof(UINT), sizeof bytes);
  return bytes;
}

struct ByteLenCase {
  UINT bytes;
  UINT chars;
};

TEST(Bstr, ByteLengthStringsKeepOddLengthsAndEndInAZeroCharacter) {
  const char payload[] = "\x41\x42\x43\x44\x45\x46\x47";
  // The character count is the byte count halved and rounded down: 5 bytes give 2 whole
  // characters, and the fifth byte fills half of a third.
  const ByteLenCase cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {5, 2}, {7, 3}};
  for (const ByteLenCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    BStr b = BStr::Attach(SysAllocStringByteLen(payload, c.bytes));
    ASSERT_FALSE(b.IsNull());
    EXPECT_EQ(SysStringByteLen(b.Get()), c.bytes);
    EXPECT_EQ(SysStringLen(b.Get()), c.chars);
    EXPECT_EQ(PrefixOf(b.Get()), c.bytes);
    const auto* bytes = reinterpret_cast<const unsigned char*>(b.Get());
    EXPECT_EQ(std::memcmp(bytes, payload, c.bytes), 0);
    // Two zero bytes follow the payload even for odd lengths.
    EXPECT_EQ(bytes[c.bytes], 0);
    EXPECT_EQ(bytes[c.bytes + 1], 0);
    // Read as text, the string stops at a whole zero character right after
    // the last (possibly half-filled) one.
    EXPECT_EQ(b.Get()[(c.bytes + 1) / 2], 0);
  }
}

TEST(Bstr, NullSourcesGiveZeroFilledContent) {
  // With a null source the 5 content bytes are zero, and with the two terminator bytes that makes
  // the 7 zero bytes checked below.
  BStr bytes = BStr::Attach(SysAllocStringByteLen(nullptr, 5));
  ASSERT_FALSE(bytes.IsNull());
  EXPECT_EQ(SysStringByteLen(bytes.Get()), 5u);
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.Get());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(raw[i], 0) << i;

  BStr chars = BStr::Attach(SysAllocStringLen(nullptr, 3));
  ASSERT_FALSE(chars.IsNull());
  EXPECT_EQ(chars.View(), std::u16string_view(u"\0\0\0", 3));

  // Unlike the length-taking forms, SysAllocString gives null for a null source, not an empty
  // string.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(Bstr, LengthsComeFromThePrefixNotTheTerminator) {
  // An embedded zero does not end the string: the length is 3 characters and 6 bytes.
  BStr embedded = BStr::Attach(SysAllocStringLen(u"a\0b", 3));
  EXPECT_EQ(SysStringLen(embedded.Get()), 3u);
  EXPECT_EQ(SysStringByteLen(embedded.Get()), 6u);
  EXPECT_EQ(embedded.View(), std::u16string_view(u"a\0b", 3));

  BStr empty = BStr::Attach(SysAllocString(u""));
  ASSERT_FALSE(empty.IsNull());
  EXPECT_EQ(SysStringLen(empty.Get()), 0u);
  EXPECT_EQ(empty.Get()[0], 0);
}

TEST(Bstr, NullReadsAsEmpty) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  const BStr none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(none.View(), u"");
  EXPECT_EQ(none.Length(), 0u);
}

// The source points into b itself: b + 2 must be copied as "cdef" before the old buffer is
// released.
TEST(Bstr, ReallocationMayReadFromTheStringItReplaces) {
  BSTR b = SysAllocString(u"abcdef");
  ASSERT_TRUE(SysReAllocString(&b, b + 2));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"cdef");
  ASSERT_TRUE(SysReAllocStringLen(&b, b, 2));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"cd");
  ASSERT_TRUE(SysReAllocString(&b, b));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"cd");
  // A null source makes b a non-null empty string rather than null.
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 0u);
  SysFreeString(b);

  // A null address for the string to replace is refused.
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
  EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
}

TEST(BstrHolder, OwnsAndHandsOver) {
  BStr text(u"hello");
  EXPECT_EQ(text.View(), u"hello");

  BStr moved = std::move(text);
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(moved.View(), u"hello");

  // Detach hands ownership to the caller and leaves the holder null; Attach takes it back without
  // copying, so Get returns the same pointer.
  BSTR raw = moved.Detach();
  EXPECT_TRUE(moved.IsNull());
  BStr again = BStr::Attach(raw);
  EXPECT_EQ(again.Get(), raw);

  // Out-parameter use frees what was held before (LeakSanitizer checks).
  *again.ReleaseAndGetAddressOf() = SysAllocString(u"next");
  EXPECT_EQ(again.View(), u"next");

  EXPECT_FALSE(BStr(u"").IsNull());
}

TEST(BstrHolder, CopyToKeepsOddByteLengthsAndNull) {
  const BStr odd = BStr::Attach(SysAllocStringByteLen("xyz", 3));
  BSTR out = nullptr;
  ASSERT_EQ(odd.CopyTo(&out), S_OK);
  EXPECT_NE(out, odd.Get());
  EXPECT_EQ(SysStringByteLen(out), 3u);
  EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
  SysFreeString(out);

  // out is preset to a non-null marker (its own address) so the test can see CopyTo write null for
  // a null holder.
  out = reinterpret_cast<BSTR>(&out);
  EXPECT_EQ(BStr().CopyTo(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  // A null destination is refused with E_POINTER.
  EXPECT_EQ(odd.CopyTo(nullptr), E_POINTER);
}

// Realloc from null allocates, growing keeps the old contents (byte 7 still 0x5A), and size 0
// frees and returns null. Alloc(0) still returns a non-null block.
TEST(TaskMemory, ReallocCoversAllocateAndFree) {
  void* p = CoTaskMemRealloc(nullptr, 8);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, 8);
  p = CoTaskMemRealloc(p, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(p)[7], 0x5A);
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // freed; LeakSanitizer checks
  void* zero = CoTaskMemAlloc(0);
  EXPECT_NE(zero, nullptr);
  CoTaskMemFree(zero);
  CoTaskMemFree(nullptr);
}

}  // namespace
