// A scan ends where its response ends, however the device cuts the
// response into reads: for every read-buffer size, from one byte up, a scan
// stores what one whole read lets it store, returns the same status and
// leaves the same rest, and the next response stays untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "support/format_fixture.h"

namespace {

// The targets a format of the table takes, by kind, in format order.
enum class TargetShape { Ints, Reals, Texts, TextThenInt, List, CountedList };

struct ChunkTargets {
  LONG ints[3];
  double reals[2];
  char texts[2][16];
  LONG list[4];
  LONG count;
};

struct ScanResult {
  HRESULT status = E_FAIL;
  ChunkTargets targets;
  std::string rest;
};

class ReadChunking : public fmtio_test::FormatFixture {
 protected:
  // One scan of `response` with device reads of at most `size` bytes, then
  // the rest of the response; the response after it must stay untouched.
  ScanResult ScanCut(const char* format, TargetShape shape, std::string_view response, LONG size) {
    EXPECT_EQ(buffer.SetBufferSize(kd::kIoReadBuffer, size), S_OK);
    session.Respond(response);
    session.Respond("next\n");
    ScanResult outcome;
    ChunkTargets& t = outcome.targets;
    std::memset(&t, 0x5A, sizeof t);
    t.count = 4;
    switch (shape) {
      case TargetShape::Ints:
        outcome.status = Scanf(format, &t.ints[0], &t.ints[1], &t.ints[2]);
        break;
      case TargetShape::Reals:
        outcome.status = Scanf(format, &t.reals[0], &t.reals[1]);
        break;
      case TargetShape::Texts:
        outcome.status = Scanf(format, t.texts[0], t.texts[1]);
        break;
      case TargetShape::TextThenInt:
        outcome.status = Scanf(format, t.texts[0], &t.ints[0]);
        break;
      case TargetShape::List:
        outcome.status = Scanf(format, t.list, &t.ints[0]);
        break;
      case TargetShape::CountedList:
        outcome.status = Scanf(format, &t.count, t.list);
        break;
    }
    if (outcome.status == kd::S_IO_MORE_DATA) outcome.rest = RestOfResponse();
    EXPECT_EQ(session.PendingResponses(), 1u) << "the next response was read";
    EXPECT_EQ(RestOfResponse(), "next");
    return outcome;
  }

  std::string RestOfResponse() {
    std::string rest;
    HRESULT status = kd::S_IO_MORE_DATA;
    while (status == kd::S_IO_MORE_DATA) {
      char piece[8] = {};
      LONG got = 0;
      status = buffer.ReadBytes(reinterpret_cast<BYTE*>(piece), sizeof piece, &got, false);
      rest.append(piece, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(status, S_OK);
    return rest;
  }
};

TEST_F(ReadChunking, EveryReadSizeGivesTheResultOfOneWholeRead) {
  const struct {
    const char* format;
    const char* response;
    TargetShape shape;
    HRESULT status = S_OK;  // of the whole read
  } cases[] = {
      {"%d,%d", "5,\n", TargetShape::Ints},
      {"%1d%d", "7\n", TargetShape::Ints},
      {"ab", "a\n", TargetShape::Ints},
      {"%d,%d", "5,6\n", TargetShape::Ints},
      {"%d;", "123;\n", TargetShape::Ints},
      {"%2d%d", "12\n", TargetShape::Ints},
      {"%d %d", "1 \n", TargetShape::Ints},
      {"%d = %d", "1 =\n", TargetShape::Ints},
      {"%d = %d", "1 = 2;\n", TargetShape::Ints, kd::S_IO_MORE_DATA},
      {"%x%d", "0\n", TargetShape::Ints},
      {"%x,%x", "0x1f,0\n", TargetShape::Ints},
      {"%@Hd,%d", "#HFF,\n", TargetShape::Ints},
      {"%{Mode}[A-Z],%{Mode}[A-Z]", "NORM,\n", TargetShape::Ints},
      {"%*15,3s%d", "ab,cd,\n", TargetShape::Ints},
      {"%lf;%lf", "1.5;\n", TargetShape::Reals},
      {"%lf%lf", "-2.5e1\n", TargetShape::Reals},
      {"%15s %15s", "ab \n", TargetShape::Texts},
      {"%15s%15s", "ab   cd\n", TargetShape::Texts},
      {"%3s%15s", "abcd ef\n", TargetShape::Texts},
      {"%15[a-z],%15[a-z]", "ab,\n", TargetShape::Texts},
      {"%2[a-z]%2[a-z]", "abcd\n", TargetShape::Texts},
      {"%15T%15t", "ab\ncd\n", TargetShape::Texts},
      {"%3c%3c", "abc\n", TargetShape::Texts},
      {"%3[a-z]%d", "abc\n", TargetShape::TextThenInt},
      {"%,4d%d", "1,2,\n", TargetShape::List},
      {"%,4d;%d", "1,2;\n", TargetShape::List},
      {"%(s)4d%d", "1 2 \n", TargetShape::List},
      {"%,#d", "4,5,\n", TargetShape::CountedList},
      {"%,#d", "4,5,6,7,8\n", TargetShape::CountedList, kd::S_IO_MORE_DATA},
      {"%4b%d", "#13abc\n", TargetShape::TextThenInt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " on " << testing::PrintToString(std::string(c.response)));
    const std::string_view response(c.response);
    const ScanResult whole = ScanCut(c.format, c.shape, response, 4096);
    EXPECT_EQ(whole.status, c.status);
    for (LONG size = 1; size <= static_cast<LONG>(response.size()); ++size) {
      SCOPED_TRACE(testing::Message() << "device reads of " << size << " bytes");
      const ScanResult cut = ScanCut(c.format, c.shape, response, size);
      EXPECT_EQ(cut.status, whole.status);
      EXPECT_EQ(std::memcmp(&cut.targets, &whole.targets, sizeof(ChunkTargets)), 0)
          << "ints " << cut.targets.ints[0] << "," << cut.targets.ints[1] << " texts "
          << std::string(cut.targets.texts[0], 3) << "," << std::string(cut.targets.texts[1], 3);
      EXPECT_EQ(cut.rest, whole.rest);
    }
  }
}

}  // namespace
