// The session's typed IEEE 488.2 block members: the exact bytes of a block
// write in both byte orders, block reads with their counts, flushes that
// leave the next response whole, header faults, and hostile lengths.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fmtio/block_items.h"
#include "fmtio/io_session.h"
#include "support/arrays.h"
#include "support/scripted_session.h"

namespace {

using fmtio_test::Bytes;
using fmtio_test::Elements;
using fmtio_test::kInvalidValue;
using fmtio_test::kKeep;
using fmtio_test::kNullPointer;
using fmtio_test::kOutOfMemory;
using fmtio_test::kUnexpectedResponse;
using fmtio_test::MakeArray;
using fmtio_test::TakePublished;
using fmtio_test::TypeOf;

class IeeeBlock : public fmtio_test::SessionFixture {
 protected:
  std::string Description() { return kd::WideToAnsi(TakePublished().description); }
  std::string Next() {
    std::u16string text;
    EXPECT_EQ(session.ReadStringCstr(text, kKeep), S_OK);
    return kd::WideToAnsi(text);
  }
};

TEST_F(IeeeBlock, ABlockWriteSendsHeaderDataAndTerminatorInOneMessage) {
  const SHORT shorts[] = {1, 2};
  EXPECT_EQ(session.WriteIEEEBlockI2(shorts, 2, true, kKeep), S_OK);
  session.SetSwapBytes(false);
  EXPECT_EQ(session.WriteIEEEBlockI2(shorts, 2, true, kKeep), S_OK);
  session.SetSwapBytes(true);
  const BYTE none[] = {0};
  EXPECT_EQ(session.WriteIEEEBlockUI1(none, 0, true, kKeep), S_OK);
  const double one[] = {1.0};
  EXPECT_EQ(session.WriteIEEEBlockR8(one, 1, true, kKeep), S_OK);
  ASSERT_EQ(session.writes.size(), 4u);
  EXPECT_EQ(session.writes[0].bytes, Bytes({'#', '1', '4', 0, 1, 0, 2, '\n'}));
  EXPECT_EQ(session.writes[1].bytes, Bytes({'#', '1', '4', 1, 0, 2, 0, '\n'}));
  EXPECT_EQ(session.writes[2].bytes, "#10\n");
  EXPECT_EQ(session.writes[3].bytes, Bytes({'#', '1', '8', 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, '\n'}));
  for (const auto& write : session.writes) EXPECT_TRUE(write.sendEnd);
}

TEST_F(IeeeBlock, ABlockWriteWithoutFlushEndStaysInTheBuffer) {
  const double values[] = {1.0, 2.0};
  EXPECT_EQ(session.WriteIEEEBlockR8(values, 2, false, kKeep), S_OK);
  EXPECT_TRUE(session.writes.empty());
  EXPECT_EQ(session.WriteStringCstr(u";", true, kKeep), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes.substr(0, 4), "#216");
  EXPECT_EQ(session.writes[0].bytes.size(), 4u + 16u + 2u);

  // A large block goes out in pieces of the buffer's size, swapped or not.
  session.writes.clear();
  std::vector<LONG> many(5000);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<LONG>(i);
  EXPECT_EQ(session.WriteIEEEBlockI4(many.data(), 5000, true, kKeep), S_OK);
  std::string sent;
  for (const auto& write : session.writes) sent += write.bytes;
  ASSERT_EQ(sent.size(), 7u + 20000u + 1u);
  EXPECT_EQ(sent.substr(0, 7), "#520000");
  EXPECT_EQ(sent.substr(7 + 4 * 4999, 4), Bytes({0, 0, 0x13, 0x87}));
}

TEST_F(IeeeBlock, WritesRefuseCountsAndArraysThatDoNotFit) {
  const LONG values[] = {1};
  EXPECT_EQ(session.WriteIEEEBlockI4(values, -1, true, kKeep), kInvalidValue);
  EXPECT_EQ(session.WriteIEEEBlockI4(nullptr, 1, true, kKeep), kNullPointer);
  // A header cannot carry a length beyond nine digits.
  EXPECT_EQ(session.WriteIEEEBlockR8(reinterpret_cast<const double*>(values), 125000000, true, kKeep), kInvalidValue);
  SafeArrayHolder texts = SafeArrayHolder::Attach(SafeArrayCreateVector(VT_BSTR, 0, 1));
  EXPECT_EQ(session.WriteIEEEBlockSafeArray(texts.Get(), true, kKeep), kInvalidValue);
  EXPECT_EQ(Description(),
            "Keldarion: Invalid value (Unknown type of array passed to WriteList function.) for method pszValues, "
            "parameter <Unknown Array Type>.");
  EXPECT_TRUE(session.writes.empty());

  SafeArrayHolder singles = MakeArray<float>(VT_R4, {1.0f});
  EXPECT_EQ(session.WriteCmdIEEEBlockSafeArray(u"DATA ", singles.Get(), true, kKeep), S_OK);
  ASSERT_EQ(session.writes.size(), 1u);
  EXPECT_EQ(session.writes[0].bytes, Bytes({'D', 'A', 'T', 'A', ' ', '#', '1', '4', 0x3F, 0x80, 0, 0, '\n'}));
}

TEST_F(IeeeBlock, AReadStoresWhatFitsAndItsFlushLeavesTheNextResponseWhole) {
  const std::string block = Bytes({'#', '2', '1', '0', 0, 1, 0, 2, 0, 3, 0, 4, 0, 5});
  session.Respond(block + "\n");
  session.Respond("next\n");
  SHORT values[3] = {};
  LONG count = 0;
  EXPECT_EQ(session.ReadIEEEBlockI2(values, 3, &count, false, true, kKeep), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<SHORT>(values, values + 3), (std::vector<SHORT>{1, 2, 3}));
  EXPECT_EQ(Next(), "next");

  // No terminator after the block: the flush stops at the response's END.
  session.Respond(Bytes({'#', '1', '4', 0, 1, 0, 2}));
  session.Respond("next\n");
  EXPECT_EQ(session.ReadIEEEBlockI2(values, 1, &count, false, true, kKeep), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Next(), "next");

  // Without flushRead the rest of the block stays for the next read. With
  // the swap flag on a read gives S_OK all the same; with it off, the
  // status says whether the response goes on.
  for (const bool swap : {true, false}) {
    session.SetSwapBytes(swap);
    session.Respond(Bytes({'#', '1', '4', 0, 1, 0, 2}) + "\n");
    EXPECT_EQ(session.ReadIEEEBlockI2(values, 1, &count, false, false, kKeep), swap ? S_OK : kd::S_IO_MORE_DATA);
    EXPECT_EQ(session.ReadIEEEBlockI2(values, 1, &count, false, false, kKeep), kUnexpectedResponse);
    Description();
    EXPECT_EQ(session.FlushRead(kKeep), S_OK);
    SafeArrayHolder array;
    session.Respond(Bytes({'#', '1', '4', 0, 1, 0, 2}) + ";\n");
    EXPECT_EQ(session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementI2, false, false, kKeep),
              swap ? S_OK : kd::S_IO_MORE_DATA);
    EXPECT_EQ(session.FlushRead(kKeep), S_OK);
  }
  session.SetSwapBytes(true);

  // A block that claims more than the response holds gives what it holds.
  session.Respond("#15abc");
  session.Respond("next\n");
  BYTE bytes[8] = {};
  EXPECT_EQ(session.ReadIEEEBlockUI1(bytes, 8, &count, false, true, kKeep), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Next(), "next");
}

// A raw read takes what is buffered first: it shows any byte a flushed read
// left of its response.
// A flushed read drops the rest of its block and the terminator after it,
// whatever the buffer holds: what follows that is the rest of a compound
// response and stays; after a block and its terminator, nothing of the
// response is left for a raw read of the next one.
TEST_F(IeeeBlock, AFlushedReadDropsItsBlockAndTheTerminatorAfterIt) {
  const struct {
    const char* terminator;
    const char* response;
    LONG maxCount;
    const char* left;
  } cases[] = {
      {"\n", "#13abc\n", 8, ""},          // the whole block, then its terminator
      {"\n", "#15abcde\n", 2, ""},        // stopped at maxCount
      {"\n", "#13abcXY\n", 8, "Y\n"},     // a compound response: its rest stays
      {"\n", "#13abc", 8, ""},             // no terminator at all
      {"\r\n", "#15abcde\r\n", 2, ""},    // a terminator of two bytes
      {"\r\n", "#13abc;1\r\n", 8, "1\r\n"}, // one byte after a block that the terminator does not follow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    session.SetReadTerminator(fmtio_test::Wide(c.terminator));
    session.Respond(c.response);
    session.Respond("NEXT\n");
    BYTE bytes[8] = {};
    LONG count = 0;
    EXPECT_GE(session.ReadIEEEBlockUI1(bytes, c.maxCount, &count, false, true, kKeep), 0);
    EXPECT_EQ(count, std::min<LONG>(c.maxCount, 3));
    std::string raw;
    for (const std::string_view expected : {std::string_view(c.left), std::string_view("NEXT\n")}) {
      if (expected.empty()) continue;
      char piece[16] = {};
      LONG got = sizeof piece;
      EXPECT_EQ(session.Scanf("%#y", &got, piece), S_OK);
      EXPECT_EQ(std::string(piece, static_cast<std::size_t>(got)), expected);
    }
    EXPECT_EQ(session.PendingResponses(), 0u);
  }
}

TEST_F(IeeeBlock, TheSwapFlagDecidesTheByteOrderOfEachElementRead) {
  session.Respond(Bytes({'#', '1', '8', 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}) + "\n");
  double value = 0;
  LONG count = 0;
  EXPECT_EQ(session.ReadIEEEBlockR8(&value, 1, &count, false, true, kKeep), S_OK);
  EXPECT_EQ(value, 1.5);
  session.SetSwapBytes(false);
  session.Respond(Bytes({'#', '1', '4', 4, 3, 2, 1}) + "\n");
  LONG word = 0;
  EXPECT_EQ(session.ReadIEEEBlockI4(&word, 1, &count, false, true, kKeep), S_OK);
  EXPECT_EQ(word, 0x01020304);
}

// The bytes the C library's heap has handed out and not taken back.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A header may claim up to the new-array limit; a new array takes memory
// only as the data arrives, so a claim costs only what was sent.
TEST_F(IeeeBlock, ANewArrayGrowsWithTheDataNotWithTheHeadersClaim) {
  ASSERT_EQ(session.SetBufferSize(kd::kIoReadBuffer, 12), S_OK);
  const std::size_t before = HeapInUse();
  std::size_t largest = 0;
  session.onRead = [&] { largest = std::max(largest, HeapInUse() - std::min(HeapInUse(), before)); };
  // The header and a first byte come in the first device read, the rest
  // straight into the array.
  session.Respond("#9200000000abc");
  SafeArrayHolder array;
  EXPECT_EQ(session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementUI1, false, true, kKeep),
            S_OK);
  EXPECT_EQ(Elements<BYTE>(array.Get()), (std::vector<BYTE>{'a', 'b', 'c'}));
  session.Respond("#9200000000abc");
  EXPECT_GE(session.Scanf("%$Sb", array.ReleaseAndGetAddressOf()), 0);
  EXPECT_EQ(Elements<BYTE>(array.Get()).size(), 3u);
  session.onRead = nullptr;
  EXPECT_LT(largest, std::size_t{16} << 20);
}

TEST_F(IeeeBlock, AGrowingArrayKeepsEveryElementInOrder) {
  // Large enough to grow the array several times, read in small device
  // reads, most significant byte first.
  ASSERT_EQ(session.SetBufferSize(kd::kIoReadBuffer, 1000), S_OK);
  constexpr LONG kCount = 300000;
  std::string data;
  for (LONG i = 0; i < kCount; ++i) {
    data.push_back(static_cast<char>((i >> 8) & 0xFF));
    data.push_back(static_cast<char>(i & 0xFF));
  }
  std::vector<SHORT> expected(kCount);
  for (LONG i = 0; i < kCount; ++i) expected[static_cast<std::size_t>(i)] = static_cast<SHORT>(i);
  SafeArrayHolder array;
  session.Respond(kd::DefiniteBlockHeader(2 * kCount) + data + "\n");
  EXPECT_EQ(session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementI2, false, true, kKeep),
            S_OK);
  EXPECT_EQ(Elements<SHORT>(array.Get()), expected);
  session.Respond(kd::DefiniteBlockHeader(2 * kCount) + data + "\n");
  // The data came straight from the device, up to the block's end: the
  // terminator after it is not read, so the response may still go on.
  EXPECT_EQ(session.Scanf("%$Shb", array.ReleaseAndGetAddressOf()), kd::S_IO_MORE_DATA);
  EXPECT_EQ(Elements<SHORT>(array.Get()), expected);
  // Raw data to the end of the response.
  session.Respond(data + "\n");
  EXPECT_EQ(session.Scanf("%$Shy", array.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Elements<SHORT>(array.Get()), expected);
}

TEST_F(IeeeBlock, HeaderFaultsAreReportedAndSeekToBlockSkipsTextBeforeIt) {
  const char* const responses[] = {"#0abc\n", "x#13abc\n", "#2x5abcde\n", "#3", "#\n", "\n"};
  for (const char* response : responses) {
    SCOPED_TRACE(response);
    ASSERT_EQ(session.FlushRead(kKeep), S_OK);
    session.Respond(response);
    BYTE bytes[8] = {};
    EXPECT_EQ(session.ReadIEEEBlockUI1(bytes, 8, nullptr, false, true, kKeep), kUnexpectedResponse);
    EXPECT_EQ(Description(), "Keldarion: Unexpected response from the instrument.\r\nBinary block header not found.");
  }
  ASSERT_EQ(session.FlushRead(kKeep), S_OK);
  session.Respond("DATA: #13abc\n");
  BYTE bytes[8] = {};
  LONG count = 0;
  EXPECT_EQ(session.ReadIEEEBlockUI1(bytes, 8, &count, true, true, kKeep), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "abc");
  EXPECT_EQ(session.ReadIEEEBlockUI1(bytes, -1, &count, false, true, kKeep), kInvalidValue);
}

TEST_F(IeeeBlock, ASafeArrayReadIsSizedByTheHeaderWithinTheLimit) {
  SafeArrayHolder array = MakeArray<BYTE>(VT_UI1, {1, 2});
  session.Respond(Bytes({'#', '1', '6', 0, 1, 0, 2, 0, 3}) + "\n");
  EXPECT_EQ(session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementI2, false, true, kKeep), S_OK);
  EXPECT_EQ(TypeOf(array.Get()), VT_I2);
  EXPECT_EQ(Elements<SHORT>(array.Get()), (std::vector<SHORT>{1, 2, 3}));

  // Fewer bytes than the header says: the array is cut to what came.
  session.Respond("#18abcd");
  EXPECT_EQ(session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementUI1, false, true, kKeep),
            S_OK);
  EXPECT_EQ(Elements<BYTE>(array.Get()).size(), 4u);

  // A header that claims more than a new array may take is refused before
  // anything is made.
  session.Respond("#9900000000abc");
  SAFEARRAY* out = nullptr;
  EXPECT_EQ(session.ReadIEEEBlockSafeArray(&out, kd::kIoElementR8, false, true, kKeep), kOutOfMemory);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(session.FlushRead(kKeep), S_OK);

  EXPECT_EQ(session.ReadIEEEBlockSafeArray(&out, kd::kIoElementBstr, false, true, kKeep), kInvalidValue);
  EXPECT_EQ(Description(), "Keldarion: Invalid value (6) for method , parameter eType.");
  EXPECT_EQ(session.ReadIEEEBlockSafeArray(nullptr, kd::kIoElementUI1, false, true, kKeep), kNullPointer);
}

}  // namespace
