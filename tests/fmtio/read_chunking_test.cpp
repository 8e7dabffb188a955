// A read gives what one whole device read of its response gives, however the
// device cuts the response: for every read-buffer size from one byte up, and
// for device reads that end at any position, the same statuses (a read may
// say more data where the whole read said S_OK: success either way), the
// same targets and counts, and the same bytes for the reads after it.
// Nothing of a response is dropped, and nothing of it reaches the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/safearray_holder.h"
#include "support/scripted_session.h"

namespace {

using fmtio_test::kKeep;
using kd::S_IO_MORE_DATA;

// What fills every target before a read: a byte no response of the table
// holds where a target would get it.
constexpr BYTE kUnwritten = 0xA5;

// The targets a format of the table takes, in format order.
enum class TargetShape {
  Ints,           // int, int, int
  Reals,          // double, double
  Texts,          // char[16], char[16]
  TextThenInt,    // char[16], int
  List,           // int[4], int
  CountedList,    // int (the "#"), int[4]
  Bytes,          // BYTE[8], BYTE[8]
  IntThenBytes,   // int, BYTE[8]
  CountThenBytes, // int (the "#"), BYTE[8]
  Array,          // SAFEARRAY*
  IntThenArray,   // int, SAFEARRAY*
  CountThenTexts, // int (the "#"), char[16], char[16]
  TextThenBytes,  // char[16], BYTE[8]
};

enum class StepKind {
  Scan,       // session Scanf(format)
  BlockUI1,   // ReadIEEEBlockUI1(maxCount, flush)
  BlockArray, // ReadIEEEBlockSafeArray of UI1 (flush)
  Number,     // ReadNumberR8(flush)
};

struct ReadStep {
  StepKind kind;
  const char* format = "";
  TargetShape shape = TargetShape::Ints;
  LONG maxCount = 0;
  bool flush = false;
};

ReadStep ScanStep(const char* format, TargetShape shape) { return {StepKind::Scan, format, shape}; }
ReadStep BlockStep(LONG maxCount, bool flush) { return {StepKind::BlockUI1, "", TargetShape::Ints, maxCount, flush}; }
ReadStep BlockArrayStep(bool flush) { return {StepKind::BlockArray, "", TargetShape::Array, 0, flush}; }
ReadStep NumberStep(bool flush) { return {StepKind::Number, "", TargetShape::Ints, 0, flush}; }

struct CutRow {
  std::string response;
  std::string terminator;
  std::vector<ReadStep> steps;
  // What the whole read gives, step by step, as Describe() writes it;
  // empty: only the cuts are compared with it.
  std::vector<std::string> expected = {};
  // The new-array limit; 0 keeps the default.
  std::int64_t limit = 0;
  // A step reads on into the response after this one.
  bool readsNext = false;
};

struct ScanTargets {
  LONG ints[3];
  double reals[2];
  char texts[2][16];
  BYTE bytes[2][8];
  LONG list[4];
  LONG count;
};

// One step's outcome: its status and everything its targets received.
struct StepOutcome {
  HRESULT status = E_FAIL;
  std::string targets;  // every byte, compared exactly
  std::string text;     // the same, readable
};

struct CutReading {
  std::vector<StepOutcome> steps;
  // Every byte left, read raw, response by response ("|" after each END).
  std::string rest;
};

std::string StatusName(HRESULT status) {
  if (status == S_OK) return "S_OK";
  if (status == S_IO_MORE_DATA) return "MORE";
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
  return text;
}

std::string HexBytes(const BYTE* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X", bytes[i]);
    text += bytes[i] == kUnwritten ? std::string("..") : std::string(part);
  }
  return text;
}

std::string IntName(LONG value) {
  LONG fill = 0;
  std::memset(&fill, kUnwritten, sizeof fill);
  return value == fill ? "?" : std::to_string(value);
}

std::string RealName(double value) {
  double fill = 0;
  std::memset(&fill, kUnwritten, sizeof fill);
  if (std::memcmp(&value, &fill, sizeof value) == 0) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Up to a NUL or the first byte not written.
std::string TextName(const char* text) {
  if (static_cast<BYTE>(text[0]) == kUnwritten) return "?";
  std::size_t n = 0;
  while (n < 16 && text[n] != '\0' && static_cast<BYTE>(text[n]) != kUnwritten) ++n;
  return std::string(text, n);
}

std::vector<BYTE> ArrayContents(SAFEARRAY* array) {
  if (!array) return {};
  LONG upper = -1;
  SafeArrayGetUBound(array, 1, &upper);
  SafeArrayAccess access(array);
  const auto* data = static_cast<const BYTE*>(access.Data());
  return std::vector<BYTE>(data, data + (upper + 1) * static_cast<LONG>(SafeArrayGetElemsize(array)));
}

// A new array as its element count and its first and last bytes.
std::string ArrayName(const std::vector<BYTE>& bytes, bool made) {
  if (!made) return "none";
  std::string text = "n=" + std::to_string(bytes.size());
  if (!bytes.empty()) {
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 4);
    text += " " + HexBytes(bytes.data(), shown) + ".." + HexBytes(bytes.data() + bytes.size() - shown, shown);
  }
  return text;
}

class ReadChunking : public fmtio_test::SessionFixture {
 protected:
  // Every step of `row` over its response cut as `cuts` says, in device
  // reads of at most `size` bytes; then whatever is left, and a next
  // response that must arrive whole.
  CutReading ReadCut(const CutRow& row, LONG size, const std::vector<std::size_t>& cuts) {
    EXPECT_EQ(session.SetBufferSize(kd::kIoReadBuffer, size), S_OK);
    session.SetReadTerminator(fmtio_test::Wide(row.terminator));
    session.Buffer()->LowerNewArrayLimit(row.limit > 0 ? row.limit : kd::kMaxNewArrayBytes);
    session.Respond(row.response, cuts);
    session.Respond("NEXT\n");
    CutReading reading;
    for (const ReadStep& step : row.steps) reading.steps.push_back(RunStep(step));
    reading.rest = RawRest();
    return reading;
  }

  StepOutcome RunStep(const ReadStep& step) {
    switch (step.kind) {
      case StepKind::Scan:
        return RunScan(step);
      case StepKind::BlockUI1: {
        std::vector<BYTE> values(static_cast<std::size_t>(step.maxCount), kUnwritten);
        LONG count = -1;
        StepOutcome outcome;
        outcome.status =
            session.ReadIEEEBlockUI1(values.data(), step.maxCount, &count, false, step.flush, kKeep);
        values.resize(static_cast<std::size_t>(std::clamp<LONG>(count, 0, step.maxCount)));
        outcome.targets = std::to_string(count) + ":" + std::string(values.begin(), values.end());
        outcome.text = "count=" + std::to_string(count) + " " + ArrayName(values, true);
        return outcome;
      }
      case StepKind::BlockArray: {
        SafeArrayHolder array;
        StepOutcome outcome;
        outcome.status = session.ReadIEEEBlockSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementUI1, false,
                                                        step.flush, kKeep);
        const std::vector<BYTE> bytes = ArrayContents(array.Get());
        outcome.targets = std::string(bytes.begin(), bytes.end());
        outcome.text = ArrayName(bytes, array.Get() != nullptr);
        return outcome;
      }
      case StepKind::Number: {
        double value = 0;
        std::memset(&value, kUnwritten, sizeof value);
        StepOutcome outcome;
        outcome.status = session.ReadNumberR8(value, step.flush, kKeep);
        outcome.targets.assign(reinterpret_cast<const char*>(&value), sizeof value);
        outcome.text = RealName(value);
        return outcome;
      }
    }
    return {};
  }

  StepOutcome RunScan(const ReadStep& step) {
    ScanTargets t;
    std::memset(&t, kUnwritten, sizeof t);
    t.count = 4;
    SafeArrayHolder array;
    SAFEARRAY** arrayTarget = array.ReleaseAndGetAddressOf();
    StepOutcome outcome;
    HRESULT& status = outcome.status;
    std::string& text = outcome.text;
    const char* format = step.format;
    switch (step.shape) {
      case TargetShape::Ints:
        status = session.Scanf(format, &t.ints[0], &t.ints[1], &t.ints[2]);
        text = IntName(t.ints[0]) + " " + IntName(t.ints[1]) + " " + IntName(t.ints[2]);
        break;
      case TargetShape::Reals:
        status = session.Scanf(format, &t.reals[0], &t.reals[1]);
        text = RealName(t.reals[0]) + " " + RealName(t.reals[1]);
        break;
      case TargetShape::Texts:
        status = session.Scanf(format, t.texts[0], t.texts[1]);
        text = TextName(t.texts[0]) + "|" + TextName(t.texts[1]);
        break;
      case TargetShape::TextThenInt:
        status = session.Scanf(format, t.texts[0], &t.ints[0]);
        text = TextName(t.texts[0]) + "|" + IntName(t.ints[0]);
        break;
      case TargetShape::List:
        status = session.Scanf(format, t.list, &t.ints[0]);
        text = IntName(t.list[0]) + "," + IntName(t.list[1]) + "," + IntName(t.list[2]) + "," + IntName(t.list[3]) +
               " " + IntName(t.ints[0]);
        break;
      case TargetShape::CountedList:
        status = session.Scanf(format, &t.count, t.list);
        text = IntName(t.count) + ": " + IntName(t.list[0]) + "," + IntName(t.list[1]) + "," + IntName(t.list[2]) +
               "," + IntName(t.list[3]);
        break;
      case TargetShape::Bytes:
        status = session.Scanf(format, t.bytes[0], t.bytes[1]);
        text = HexBytes(t.bytes[0], 8) + "|" + HexBytes(t.bytes[1], 8);
        break;
      case TargetShape::IntThenBytes:
        status = session.Scanf(format, &t.ints[0], t.bytes[0]);
        text = IntName(t.ints[0]) + "|" + HexBytes(t.bytes[0], 8);
        break;
      case TargetShape::CountThenBytes:
        status = session.Scanf(format, &t.count, t.bytes[0]);
        text = IntName(t.count) + "|" + HexBytes(t.bytes[0], 8);
        break;
      case TargetShape::CountThenTexts:
        status = session.Scanf(format, t.texts[0], &t.count, t.texts[1]);
        text = IntName(t.count) + ": " + TextName(t.texts[0]) + "|" + TextName(t.texts[1]);
        break;
      case TargetShape::TextThenBytes:
        status = session.Scanf(format, t.texts[0], t.bytes[0]);
        text = TextName(t.texts[0]) + "|" + HexBytes(t.bytes[0], 8);
        break;
      case TargetShape::Array:
        status = session.Scanf(format, arrayTarget);
        break;
      case TargetShape::IntThenArray:
        status = session.Scanf(format, &t.ints[0], arrayTarget);
        text = IntName(t.ints[0]) + "|";
        break;
    }
    const std::vector<BYTE> elements = ArrayContents(array.Get());
    if (step.shape == TargetShape::Array || step.shape == TargetShape::IntThenArray) {
      text += ArrayName(elements, array.Get() != nullptr);
    }
    outcome.targets.assign(reinterpret_cast<const char*>(&t), sizeof t);
    outcome.targets.append(elements.begin(), elements.end());
    return outcome;
  }

  // The bytes left, read raw (binary reads take buffered bytes first, a
  // hidden terminator included), up to the END of the last response.
  std::string RawRest() {
    std::string rest;
    for (int reads = 0; reads < 100000; ++reads) {
      BYTE piece[64];
      LONG got = 0;
      const HRESULT status = session.Buffer()->ReadDirect(piece, sizeof piece, &got, false);
      if (FAILED(status)) return rest + "!" + StatusName(status);
      rest.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
      if (status == S_OK) {
        rest += "|";
        if (session.PendingResponses() == 0) return rest;
      }
    }
    return rest + "...";
  }

  // Whole, then every cut: read-buffer sizes from 1 up, a device read
  // ending at each position, and at every position at once.
  void CheckEveryCut(const CutRow& row) {
    const std::string_view response(row.response);
    const auto n = static_cast<LONG>(response.size());
    const CutReading whole = ReadCut(row, std::max<LONG>(n + 1, 4096), {});
    for (std::size_t i = 0; i < row.expected.size() && i < whole.steps.size(); ++i) {
      EXPECT_EQ(StatusName(whole.steps[i].status) + " " + whole.steps[i].text, row.expected[i]) << "step " << i;
    }
    if (!row.readsNext) {
      EXPECT_EQ(whole.rest.substr(whole.rest.size() - std::min<std::size_t>(whole.rest.size(), 6)), "NEXT\n|")
          << "the next response did not arrive whole: " << testing::PrintToString(whole.rest);
    }

    std::vector<LONG> sizes;
    std::vector<std::size_t> positions;
    if (n <= 64) {
      for (LONG size = 1; size <= n + 1; ++size) sizes.push_back(size);
      for (std::size_t at = 1; at < response.size(); ++at) positions.push_back(at);
    } else {
      // Long responses: the sizes and cuts near their edges and seams.
      sizes = {1, 2, 3, 5, 7, 64, 1000, 4095, 4096, 4097, n - 1, n, n + 1};
      for (std::size_t at = 1; at < response.size(); ++at) {
        const bool nearSeam = at <= 8 || at + 8 >= response.size() ||
                              std::any_of(row.response.begin() + static_cast<std::ptrdiff_t>(at) - 1,
                                          row.response.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                          [](char c) { return c == ';' || c == '#'; });
        if (nearSeam) positions.push_back(at);
      }
    }
    std::vector<std::vector<std::size_t>> cutSets = {{}};
    for (const std::size_t at : positions) cutSets.push_back({at});
    if (n <= 4096) {
      std::vector<std::size_t> everywhere;
      for (std::size_t at = 1; at < response.size(); ++at) everywhere.push_back(at);
      cutSets.push_back(everywhere);
    }
    if (n <= 64) {
      // Cuts at several positions at once, drawn the same way every run.
      std::uint32_t draw = 12345;
      for (int set = 0; set < 16; ++set) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 1; at < response.size(); ++at) {
          draw = draw * 1103515245u + 12345u;
          if ((draw >> 16) % 3 == 0) cuts.push_back(at);
        }
        cutSets.push_back(cuts);
      }
    }
    for (const LONG size : sizes) {
      for (const std::vector<std::size_t>& cuts : cutSets) {
        if (size > 64 && cuts.size() > 1) continue;
        std::string at = cuts.empty() ? "no byte" : "";
        for (const std::size_t cut : cuts) at += (at.empty() ? "" : ",") + std::to_string(cut);
        SCOPED_TRACE(testing::Message() << "device reads of at most " << size << " bytes, cut at " << at);
        const CutReading cut = ReadCut(row, size, cuts);
        bool same = cut.rest == whole.rest;
        for (std::size_t i = 0; i < whole.steps.size(); ++i) {
          const StepOutcome& a = whole.steps[i];
          const StepOutcome& b = cut.steps[i];
          const bool statusAllowed = b.status == a.status || (a.status == S_OK && b.status == S_IO_MORE_DATA);
          same = same && statusAllowed && b.targets == a.targets;
          EXPECT_TRUE(statusAllowed && b.targets == a.targets)
              << "step " << i << ": " << StatusName(b.status) << " " << b.text << "; whole: " << StatusName(a.status)
              << " " << a.text;
        }
        EXPECT_EQ(cut.rest, whole.rest);
        // One failing cut tells enough about a row.
        if (!same) return;
      }
    }
  }
};

// Bytes 0..n-1 cycling through the values that are neither the fill nor a
// terminator character.
std::string Letters(std::size_t n) {
  std::string data;
  for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<char>('A' + i % 26));
  return data;
}

// The text formats, each on a response that ends with "\n": read with the
// read terminator "\n", "\r\n" (the response's "\n" becomes "\r\n") and
// none (the response without it).
struct TextCase {
  const char* format;
  const char* response;
  TargetShape shape;
  const char* expected;
};

constexpr TextCase kTextCases[] = {
    {"%d,%d", "5,\n", TargetShape::Ints, "S_OK 5 ? ?"},
    {"%1d%d", "7\n", TargetShape::Ints, "S_OK 7 ? ?"},
    {"ab", "a\n", TargetShape::Ints, "S_OK ? ? ?"},
    {"%d,%d", "5,6\n", TargetShape::Ints, "S_OK 5 6 ?"},
    {"%d;", "123;\n", TargetShape::Ints, "S_OK 123 ? ?"},
    {"%2d%d", "12\n", TargetShape::Ints, "S_OK 12 ? ?"},
    {"%d %d", "1 \n", TargetShape::Ints, "S_OK 1 ? ?"},
    {"%d = %d", "1 =\n", TargetShape::Ints, "S_OK 1 ? ?"},
    {"%d = %d", "1 = 2;\n", TargetShape::Ints, "MORE 1 2 ?"},
    {"%x%d", "0\n", TargetShape::Ints, "S_OK 0 ? ?"},
    {"%x,%x", "0x1f,0\n", TargetShape::Ints, "S_OK 31 0 ?"},
    {"%@Hd,%d", "#HFF,\n", TargetShape::Ints, "S_OK 255 ? ?"},
    {"%{Mode}[A-Z],%{Mode}[A-Z]", "NORM,\n", TargetShape::Ints, ""},
    {"%*15,3s%d", "ab,cd,\n", TargetShape::Ints, "S_OK ? ? ?"},
    {"%lf;%lf", "1.5;\n", TargetShape::Reals, "S_OK 1.5 ?"},
    {"%lf%lf", "-2.5e1\n", TargetShape::Reals, "S_OK -25 ?"},
    {"%15s %15s", "ab \n", TargetShape::Texts, "S_OK ab|?"},
    {"%15s%15s", "ab   cd\n", TargetShape::Texts, "S_OK ab|cd"},
    {"%3s%15s", "abcd ef\n", TargetShape::Texts, "S_OK ab|ef"},
    {"%15[a-z],%15[a-z]", "ab,\n", TargetShape::Texts, "S_OK ab|?"},
    {"%2[a-z]%2[a-z]", "abcd\n", TargetShape::Texts, "S_OK ab|cd"},
    {"%15T%15t", "ab\ncd\n", TargetShape::Texts, ""},
    {"%3c%3c", "abc\n", TargetShape::Texts, ""},
    {"%3[a-z]%d", "abc\n", TargetShape::TextThenInt, "S_OK abc|?"},
    {"%,4d%d", "1,2,\n", TargetShape::List, "S_OK 1,2,?,? ?"},
    {"%,4d;%d", "1,2;\n", TargetShape::List, "S_OK 1,2,?,? ?"},
    {"%(s)4d%d", "1 2 \n", TargetShape::List, "S_OK 1,2,?,? ?"},
    {"%,#d", "4,5,\n", TargetShape::CountedList, "S_OK 2: 4,5,?,?"},
    {"%,#d", "4,5,6,7,8\n", TargetShape::CountedList, "MORE 4: 4,5,6,7"},
    {"%4b%d", "#13abc\n", TargetShape::TextThenInt, ""},
    {"%d", "12\n", TargetShape::Ints, "S_OK 12 ? ?"},
    {"%2d", "12\n", TargetShape::Ints, "S_OK 12 ? ?"},
    {"%15s", "a\tb\n", TargetShape::Texts, "S_OK a\tb|?"},
    {"%15t", "line\n", TargetShape::Texts, "S_OK line|?"},
    {"%2c", "ab\n", TargetShape::Texts, ""},
    // A terminator that came with END stays consumed.
    {"%5[$B]%#[$C]", "$B$C$x\n", TargetShape::CountThenTexts, "S_OK 2: $B$|C$"},
    {"%15[a-z]", "ab,\n", TargetShape::Texts, "S_OK ab|?"},
    {"%15[a-z]%d", "ab,\n", TargetShape::TextThenInt, "S_OK ab|?"},
    {"%15[a-z]%1y", "ab,\n", TargetShape::TextThenBytes, "S_OK ab|................"},
    {"%15s", "ab x\n", TargetShape::Texts, "MORE ab|?"},
};

TEST_F(ReadChunking, EveryCutOfATextResponseReadsAsOneWholeRead) {
  for (const TextCase& c : kTextCases) {
    const std::string response(c.response);
    const std::string text = response.substr(0, response.size() - 1);
    struct Variant {
      std::string terminator;
      std::string response;
    };
    const Variant variants[] = {{"\n", response}, {"\r\n", text + "\r\n"}, {"", text}};
    for (const Variant& variant : variants) {
      SCOPED_TRACE(testing::Message() << c.format << " on " << testing::PrintToString(variant.response)
                                      << ", terminator " << testing::PrintToString(variant.terminator));
      CutRow row{variant.response, variant.terminator, {ScanStep(c.format, c.shape)}};
      // Without a terminator, "\n" and "\r\n" are text: only the first
      // variant's outcome is written down.
      if (variant.terminator == "\n" && *c.expected) row.expected = {c.expected};
      CheckEveryCut(row);
    }
  }
}

// Several reads of one response, and raw data: what one read leaves is
// what the next one finds.
TEST_F(ReadChunking, EveryCutOfAResponseLeavesTheSameForTheNextRead) {
  const std::string raw4("\x01\x02\x03\n", 4);
  const std::string raw4r("\x01\x02\x03\r", 4);
  const CutRow rows[] = {
      // Raw bytes are data, terminator bytes too, with or without a
      // terminator after them.
      {raw4, "\n", {ScanStep("%3y%1y", TargetShape::Bytes)}, {"S_OK 010203..........|0A.............."}},
      {raw4r, "\r", {ScanStep("%3y%1y", TargetShape::Bytes)}, {"S_OK 010203..........|0D.............."}},
      {raw4 + "\n", "\n", {ScanStep("%3y%2y", TargetShape::Bytes)}, {"S_OK 010203..........|0A0A............"}},
      {raw4 + "\n", "\n", {ScanStep("%3y%1y", TargetShape::Bytes)}, {"MORE 010203..........|0A.............."}},
      {"\n\n\n", "\n", {ScanStep("%2y%2y", TargetShape::Bytes)}, {"S_OK 0A0A............|0A.............."}},
      {"\r\n\r\n", "\r\n", {ScanStep("%1y%3y", TargetShape::Bytes)}, {"S_OK 0D..............|0A0D0A.........."}},
      {"AB\n", "\n", {ScanStep("%2y", TargetShape::Bytes)}, {"MORE 4142............|................"}},
      {"AB\n", "\n", {ScanStep("%#y", TargetShape::CountThenBytes)}, {"S_OK 3|41420A.........."}},
      {"AB\nCD\n", "\n", {ScanStep("%3y", TargetShape::Bytes), ScanStep("%3y", TargetShape::Bytes)}},
      // A number, then raw bytes: the terminator that ends the number's
      // response is no data of the item after it.
      {"5\n", "\n", {ScanStep("%1d%1y", TargetShape::IntThenBytes)}, {"S_OK 5|................"}},
      {"56\n", "\n", {ScanStep("%1d%1y", TargetShape::IntThenBytes)}, {"MORE 5|36.............."}},
      {"56\n", "\n", {ScanStep("%1d%1y%d", TargetShape::IntThenBytes)}, {"S_OK 5|36.............."}},
      {"56\n", "\n", {ScanStep("%1d%2y", TargetShape::IntThenBytes)}, {"S_OK 5|360A............"}},
      {"5\r\n", "\r\n", {ScanStep("%1d%2y", TargetShape::IntThenBytes)}, {"S_OK 5|................"}},
      {"56\r\n", "\r\n", {ScanStep("%1d%1y", TargetShape::IntThenBytes)}, {"MORE 5|36.............."}},
      {"5\r", "\r\n", {ScanStep("%1d%1y", TargetShape::IntThenBytes)}, {"S_OK 5|0D.............."}},
      // What one scan leaves, the next one takes.
      {"12\n", "\n", {ScanStep("%1d", TargetShape::Ints), ScanStep("%1d", TargetShape::Ints)}, {"MORE 1 ? ?", "S_OK 2 ? ?"}},
      {"12\n", "\n", {ScanStep("%2d", TargetShape::Ints), ScanStep("%d", TargetShape::Ints)}, {"S_OK 12 ? ?"}},
      {"1,2\r\n", "\r\n", {ScanStep("%d,", TargetShape::Ints), ScanStep("%d", TargetShape::Ints)}, {"MORE 1 ? ?", "S_OK 2 ? ?"}},
      {"abc\n", "\n", {ScanStep("%3c", TargetShape::Texts), ScanStep("%1y", TargetShape::Bytes)}, {"S_OK abc|?", "MORE 4E..............|................"}, 0, true},
      {"12\n", "\n", {ScanStep("%2d", TargetShape::Ints), ScanStep("%4c", TargetShape::Texts)}, {"S_OK 12 ? ?", "S_OK NEXT|?"}, 0, true},
      // Blocks: the data is what the length says, terminator bytes
      // included; a block cut short by the response's end holds what came.
      {"#13abc\n", "\n", {ScanStep("%4b%d", TargetShape::TextThenInt)}},
      {"#11\n", "\n", {ScanStep("%1b", TargetShape::Texts)}, {"S_OK \n|?"}},
      // An item after a block that ended the response is not run, not even
      // to refuse its arguments.
      {"#13abc\n", "\n", {ScanStep("%*b%y", TargetShape::Bytes)}, {"S_OK ................|................"}},
      {"#11\n\n", "\n", {ScanStep("%1b", TargetShape::Texts)}, {"S_OK \n|?"}},
      {"#10\n", "\n", {ScanStep("%1b", TargetShape::Texts)}, {"S_OK ?|?"}},
      {"#0\n", "\n", {ScanStep("%$Sb", TargetShape::Array)}, {"S_OK n=0"}},
      {"#0ab\ncd\n", "\n", {ScanStep("%$Sb", TargetShape::Array)}, {"S_OK n=5 61620A63..620A6364"}},
      {"#15abc\n", "\n", {ScanStep("%$Sb", TargetShape::Array)}, {"S_OK n=3 616263..616263"}},
      {"#15abc\n", "\n", {BlockStep(8, false)}, {"S_OK count=3 n=3 616263..616263"}},
      {"#14WXYZ\n", "\n", {BlockStep(2, true)}, {"S_OK count=2 n=2 5758..5758"}},
      {"#14WXYZ\r\n", "\r\n", {BlockStep(2, true)}, {"S_OK count=2 n=2 5758..5758"}},
      {"#14WXYZ", "\n", {BlockStep(2, true)}, {"S_OK count=2 n=2 5758..5758"}},
      {"#14WXYZ\n", "\n", {BlockStep(4, false)}, {"S_OK count=4 n=4 5758595A..5758595A"}},
      {"#14WXYZ\n", "\n", {BlockArrayStep(true)}},
      {"#13abc;1.5\n", "\n", {BlockStep(3, true), NumberStep(false)}, {"S_OK count=3 n=3 616263..616263", "S_OK 1.5"}},
      {"#13abc;1.5\n", "\n", {BlockArrayStep(true), NumberStep(false)}, {"S_OK n=3 616263..616263", "S_OK 1.5"}},
      {"#13abc\n#12de\n", "\n", {BlockStep(3, true), BlockStep(3, true)}},
      {"#3100" + Letters(100) + ";1.5\n", "\n", {BlockStep(100, true), NumberStep(false)},
       {"S_OK count=100 n=100 41424344..53545556", "S_OK 1.5"}},
      {"#45000" + Letters(5000) + ";1.5\n", "\n", {BlockStep(5000, true), NumberStep(false)},
       {"S_OK count=5000 n=5000 41424344..45464748", "S_OK 1.5"}},
      {"#45000" + Letters(5000) + ";1.5\n", "\n", {BlockStep(10, true), NumberStep(false)},
       {"S_OK count=10 n=10 41424344..4748494A", "S_OK 1.5"}},
      // Growing arrays: the count does not depend on the cuts, nor does
      // what the new-array limit takes.
      {"5,#0" + Letters(65536) + "\n", "\n", {ScanStep("%d,%$Sb", TargetShape::IntThenArray)}, {"S_OK 5|n=65536 41424344..4D4E4F50"}},
      {"#9100000000" + Letters(65536) + "\n", "\n", {ScanStep("%$Sb", TargetShape::Array)}, {"S_OK n=65536 41424344..4D4E4F50"}},
      {"#0" + Letters(64) + "\n", "\n", {ScanStep("%$Sb", TargetShape::Array)}, {"S_OK n=64 41424344..494A4B4C"}, 64},
      {"#0" + Letters(63) + "\n", "\n", {ScanStep("%$Sb", TargetShape::Array)}, {"S_OK n=63 41424344..48494A4B"}, 64},
      {"#0" + Letters(65) + "\n", "\n", {ScanStep("%$Sb", TargetShape::Array)}, {"8007000E none"}, 64},
      {Letters(64) + "\n", "\n", {ScanStep("%$Sy", TargetShape::Array)}, {"8007000E none"}, 64},
      {Letters(63) + "\n", "\n", {ScanStep("%$Sy", TargetShape::Array)}, {"S_OK n=64 41424344..494A4B0A"}, 64},
      {"1,2,3,4\n", "\n", {ScanStep("%,$Sbd", TargetShape::Array)}, {"8007000E none"}, 3},
  };
  for (const CutRow& row : rows) {
    std::string steps;
    for (const ReadStep& step : row.steps) steps += std::string(step.format) + "/";
    SCOPED_TRACE(testing::Message() << steps << " on "
                                    << testing::PrintToString(row.response.substr(0, 24) +
                                                              (row.response.size() > 24 ? "..." : ""))
                                    << ", terminator " << testing::PrintToString(row.terminator));
    CheckEveryCut(row);
  }
}

// A streaming instrument: its message goes on, but only what it has sent
// so far is there, and a read of more waits and times out. A raw item asks
// the device for its record and nothing more.
TEST_F(ReadChunking, ARawItemAsksAStreamingDeviceOnlyForItsRecord) {
  session.Respond(Letters(4096));
  for (int record = 0; record < 3; ++record) {
    SCOPED_TRACE(record);
    session.ready = 4;
    BYTE bytes[4] = {};
    EXPECT_EQ(session.Scanf("%4y", bytes), S_IO_MORE_DATA);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), Letters(4096).substr(4 * record, 4));
    EXPECT_EQ(session.deviceReads, record + 1);
  }
}

}  // namespace
