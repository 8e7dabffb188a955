// The block items of the format grammars: «%b» and «%B» blocks and "%y"
// raw elements, the exact bytes on the wire in both byte orders, headers
// that are no headers, blocks that claim more than the response holds, and
// what follows a block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmtio/block_items.h"
#include "support/arrays.h"
#include "support/format_fixture.h"

namespace {

using fmtio_test::Bytes;
using fmtio_test::Elements;
using fmtio_test::MakeArray;
using fmtio_test::TypeOf;
using fmtio_test::Unlocked;
using kd::S_IO_MORE_DATA;

using FormatBlock = fmtio_test::FormatFixture;

// ---- Writes -----------------------------------------------------------------------

TEST_F(FormatBlock, WritesDefiniteAndIndefiniteBlocksInTheBufferByteOrder) {
  const SHORT shorts[] = {1, 2, 0x0A0B};
  const BYTE bytes[] = {'a', 'b'};
  const float single[] = {1.0f};
  EXPECT_EQ(Written("%3hb", shorts), Bytes({'#', '1', '6', 0, 1, 0, 2, 0x0A, 0x0B}));
  EXPECT_EQ(Written("%2b", bytes), "#12ab");
  EXPECT_EQ(Written("%0b", bytes), "#10");
  EXPECT_EQ(Written("%1zb", single), Bytes({'#', '1', '4', 0x3F, 0x80, 0, 0}));
  EXPECT_EQ(Written("%2hB", shorts), Bytes({'#', '0', 0, 1, 0, 2, '\n'}));
  buffer.SetSwapBytes(false);
  EXPECT_EQ(Written("%2hb", shorts), Bytes({'#', '1', '4', 1, 0, 2, 0}));
}

TEST_F(FormatBlock, ASafeArrayMustHoldElementsOfTheItemsWidthBeforeAnythingIsSent) {
  SafeArrayHolder longs = MakeArray<LONG>(VT_I4, {0x01020304, 5});
  EXPECT_EQ(Written("%$Slb", longs.Get()), Bytes({'#', '1', '8', 1, 2, 3, 4, 0, 0, 0, 5}));
  EXPECT_EQ(Written("%1$Slb", longs.Get()), Bytes({'#', '1', '4', 1, 2, 3, 4}));
  EXPECT_EQ(Printf("%$Shb", longs.Get()), E_INVALIDARG);
  EXPECT_EQ(Printf("%$SZb", longs.Get()), E_INVALIDARG);
  EXPECT_EQ(Printf("%$Sy", longs.Get()), E_INVALIDARG);
  EXPECT_EQ(Printf("%hb", longs.Get()), E_UNEXPECTED);  // a plain array needs a count
  EXPECT_EQ(Printf("%2hb", static_cast<const SHORT*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(Printf("%*b", -1, "x"), E_INVALIDARG);
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(Unlocked(longs.Get()));
}

TEST_F(FormatBlock, RawElementsGoMostSignificantByteFirstUnlessLittleEndianIsAsked) {
  const LONG value[] = {0x01020304};
  const SHORT shorts[] = {0x0102};
  const LONGLONG wide[] = {0x0102030405060708LL};
  EXPECT_EQ(Written("%1ly", value), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(Written("%1!olly", value), Bytes({4, 3, 2, 1}));
  EXPECT_EQ(Written("%1!obly", value), Bytes({1, 2, 3, 4}));
  EXPECT_EQ(Written("%1hy", shorts), Bytes({1, 2}));
  EXPECT_EQ(Written("%1Iy", wide), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Written("%3!oly", "abc"), "abc");  // the "l" of "!ol" is no size
  // The buffer's swap flag plays no part.
  buffer.SetSwapBytes(false);
  EXPECT_EQ(Written("%1ly", value), Bytes({1, 2, 3, 4}));
}

// ---- Reads ------------------------------------------------------------------------

TEST_F(FormatBlock, ReadsABlockIntoAnArrayAndTheNextItemFindsWhatFollows) {
  Serve(Bytes({'#', '1', '6', 0, 1, 0, 2, 0, 3}) + ",7");
  SHORT values[3] = {};
  LONG after = 0;
  EXPECT_EQ(Scanf("%3hb,%d", values, &after), S_OK);
  EXPECT_EQ(std::vector<SHORT>(values, values + 3), (std::vector<SHORT>{1, 2, 3}));
  EXPECT_EQ(after, 7);

  // An array smaller than the block: the whole block is read, what fits
  // stored, and the count given back.
  Serve(Bytes({'#', '1', '8', 0, 1, 0, 2, 0, 3, 0, 4}) + ";x");
  SHORT two[2] = {};
  LONG count = 2;
  EXPECT_EQ(Scanf("%#hb", &count, two), S_IO_MORE_DATA);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(Rest(), ";x");

  buffer.SetSwapBytes(false);
  Serve(Bytes({'#', '1', '4', 1, 0, 2, 0}));
  EXPECT_EQ(Scanf("%2hb", two), S_OK);
  EXPECT_EQ(two[1], 2);
}

TEST_F(FormatBlock, HeadersThatAreNoDefiniteHeaderFail) {
  const char* const responses[] = {"12", "#x2ab", "#2a5abcde", "#3 12abc", "#21", "#"};
  for (const char* response : responses) {
    SCOPED_TRACE(response);
    Serve(response);
    BYTE values[8] = {};
    EXPECT_EQ(Scanf("%8b", values), E_UNEXPECTED);
  }
  // "#10" is an empty block; "#0" the indefinite one.
  Serve("#10;");
  LONG count = 4;
  BYTE values[4] = {9, 9, 9, 9};
  EXPECT_EQ(Scanf("%#b", &count, values), S_IO_MORE_DATA);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(values[0], 9);
  Serve("#0abc");
  count = 8;
  BYTE rest[8] = {};
  EXPECT_EQ(Scanf("%#b", &count, rest), S_OK);
  EXPECT_EQ(count, 3);
}

TEST_F(FormatBlock, ABlockThatClaimsMoreThanTheResponseHoldsStopsAtItsEnd) {
  Serve("#15abc");
  session.Respond("next");
  BYTE values[8] = {};
  LONG count = 5;
  EXPECT_EQ(Scanf("%#b", &count, values), S_OK);
  EXPECT_EQ(count, 3);
  // The next response was not touched.
  EXPECT_EQ(session.PendingResponses(), 1u);
  EXPECT_EQ(Rest(), "next");

  // A new array is never made larger than the documented limit, whatever
  // the header says.
  Serve("#9999999999abc");
  session.Respond("next");
  SafeArrayHolder array;
  EXPECT_EQ(Scanf("%$Sb", array.ReleaseAndGetAddressOf()), E_OUTOFMEMORY);
  EXPECT_EQ(array.Get(), nullptr);
  EXPECT_EQ(session.PendingResponses(), 1u);
}

TEST_F(FormatBlock, ReadsIntoANewSafeArrayThatReplacesTheOldOne) {
  SafeArrayHolder target = MakeArray<BYTE>(VT_UI1, {1});
  Serve(Bytes({'#', '1', '8', 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}));
  SAFEARRAY* slot = target.Detach();
  EXPECT_EQ(Scanf("%$SZb", &slot), S_OK);
  target = SafeArrayHolder::Attach(slot);
  EXPECT_EQ(TypeOf(target.Get()), VT_R8);
  EXPECT_EQ(Elements<double>(target.Get()), (std::vector<double>{1.5}));

  // The count limits the elements kept; the rest of the block is dropped.
  Serve(Bytes({'#', '1', '6', 0, 1, 0, 2, 0, 3}) + "!");
  EXPECT_EQ(Scanf("%2$Shb%*c", target.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Elements<SHORT>(target.Get()), (std::vector<SHORT>{1, 2}));

  // Indefinite and raw data without a count run to the end of the response.
  Serve("#0abcdefg");
  EXPECT_EQ(Scanf("%$Sb", target.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Elements<BYTE>(target.Get()).size(), 7u);
  Serve(Bytes({0, 1, 0, 2, 0}));
  EXPECT_EQ(Scanf("%$Shy", target.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Elements<SHORT>(target.Get()), (std::vector<SHORT>{1, 2}));
}

TEST_F(FormatBlock, RawReadsAndSuppressedBlocks) {
  Serve(Bytes({1, 2, 3, 4, 5, 6}));
  SHORT big[1] = {};
  SHORT little[1] = {};
  LONG count = 2;
  EXPECT_EQ(Scanf("%1hy%1!olhy%*#y", big, little, &count), S_OK);
  EXPECT_EQ(big[0], 0x0102);
  EXPECT_EQ(little[0], 0x0403);
  EXPECT_EQ(count, 2);

  Serve("#13abc;5");
  LONG after = 0;
  EXPECT_EQ(Scanf("%*b;%d", &after), S_OK);
  EXPECT_EQ(after, 5);
  Serve("#0abc");
  session.Respond("next");
  EXPECT_EQ(Scanf("%*b"), S_OK);
  EXPECT_EQ(session.PendingResponses(), 1u);
}

}  // namespace

namespace {

// Long runs go through the vector paths, their tails and odd addresses
// through the scalar one: every element must come out reversed.
TEST(SwapBytes, ReversesEveryElementOfEveryWidthAtAnyAddress) {
  for (const LONG size : {2, 4, 8}) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{37}, std::size_t{1000}}) {
      SCOPED_TRACE(testing::Message() << size << " x " << count);
      std::vector<BYTE> bytes(count * static_cast<std::size_t>(size) + 1);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
      const std::vector<BYTE> before = bytes;
      kd::SwapBytes(bytes.data() + 1, count, size);
      bool reversed = bytes[0] == before[0];
      for (std::size_t e = 0; e < count; ++e) {
        for (LONG b = 0; b < size; ++b) {
          const std::size_t at = 1 + e * static_cast<std::size_t>(size);
          reversed = reversed &&
                     bytes[at + static_cast<std::size_t>(b)] == before[at + static_cast<std::size_t>(size - 1 - b)];
        }
      }
      EXPECT_TRUE(reversed);
    }
  }
}

}  // namespace
