// The cut property test's machinery: a caller's reads (and writes) in a row
// over scripted responses, run once over whole device reads and again over
// device reads that end where a transport may end them (buffer sizes, cuts,
// END in an empty read after the last byte), and the comparison of the two.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bstr.h"
#include "platform/safearray_holder.h"
#include "support/scripted_session.h"

namespace fmtio_test {

// What fills every target before a read: a byte no response of the tables
// holds where a target would get it.
inline constexpr BYTE kUnwritten = 0xA5;

// The targets a format of the tables takes, in format order.
enum class TargetShape {
  Ints,            // int, int, int
  Reals,           // double, double
  Texts,           // char[16], char[16]
  TextThenInt,     // char[16], int
  List,            // int[4], int
  CountedList,     // int (the "#"), int[4]
  Bytes,           // BYTE[8], BYTE[8]
  IntThenBytes,    // int, BYTE[8]
  CountThenBytes,  // int (the "#"), BYTE[8]
  Array,           // SAFEARRAY*
  IntThenArray,    // int, SAFEARRAY*
  CountThenTexts,  // int (the "#"), char[16], char[16]
  TextThenBytes,   // char[16], BYTE[8]
};

enum class StepKind {
  Scan,        // Scanf(format)
  Query,       // Query("Q?", format)
  BlockUI1,    // ReadIEEEBlockUI1(count, flush)
  BlockArray,  // ReadIEEEBlockSafeArray of UI1 (flush)
  Number,      // ReadNumberR8(flush)
  ListR8,      // ReadListR8(count, ",")
  Bytes,       // ReadBytes(count)
  Byte,        // ReadByte
  Char,        // the buffer's ReadChar
  Bstr,        // the buffer's ReadBstr(count)
  SafeArray,   // ReadBytesSafeArray(count)
  String,      // ReadStringCstr
  Rest,        // told more data by the read before: ReadBytes until S_OK
  Write,       // WriteStringCstr("Q?") with END: the next query goes out
};

struct ReadStep {
  StepKind kind;
  const char* format = "";
  TargetShape shape = TargetShape::Ints;
  // The block's or list's maxCount, the buffer read's count.
  LONG count = 0;
  bool flush = false;
};

inline ReadStep ScanStep(const char* format, TargetShape shape) { return {StepKind::Scan, format, shape}; }
inline ReadStep QueryStep(const char* format, TargetShape shape) { return {StepKind::Query, format, shape}; }
inline ReadStep BlockStep(LONG maxCount, bool flush) {
  return {StepKind::BlockUI1, "", TargetShape::Ints, maxCount, flush};
}
inline ReadStep BlockArrayStep(bool flush) { return {StepKind::BlockArray, "", TargetShape::Array, 0, flush}; }
inline ReadStep NumberStep(bool flush) { return {StepKind::Number, "", TargetShape::Ints, 0, flush}; }
inline ReadStep ListStep(LONG maxCount) { return {StepKind::ListR8, "", TargetShape::Ints, maxCount}; }
inline ReadStep BufferStep(StepKind kind, LONG count = 0) { return {kind, "", TargetShape::Ints, count}; }
inline ReadStep WriteStep() { return {StepKind::Write}; }

// The reads a caller makes, each on a response of its own: what the first
// of them is given to read, and what a later one is.
struct ReadKind {
  const char* name;
  ReadStep step;
  const char* first;
  const char* later;
};

inline const ReadKind kReadKinds[] = {
    {"scan", ScanStep("%3c", TargetShape::Texts), "abc", "xyz"},
    {"query", QueryStep("%3c", TargetShape::Texts), "abc", "xyz"},
    {"number", NumberStep(false), "2.5", "7.5"},
    {"list", ListStep(2), "1,2", "3,4"},
    {"block", BlockStep(4, false), "#14abcd", "#14wxyz"},
    {"bytes", BufferStep(StepKind::Bytes, 4), "abcd", "wxyz"},
    {"byte", BufferStep(StepKind::Byte), "a", "w"},
    {"char", BufferStep(StepKind::Char), "a", "w"},
    {"bstr", BufferStep(StepKind::Bstr, 4), "abcd", "wxyz"},
    {"safearray", BufferStep(StepKind::SafeArray, 4), "abcd", "wxyz"},
    {"string", BufferStep(StepKind::String), "abcd", "wxyz"},
};

// The buffer's own reads: after a read that said more data, they stop at
// the response's end.
inline bool IsBufferRead(StepKind kind) {
  switch (kind) {
    case StepKind::Bytes:
    case StepKind::Byte:
    case StepKind::Char:
    case StepKind::Bstr:
    case StepKind::SafeArray:
    case StepKind::String:
      return true;
    default:
      return false;
  }
}

// Reads whose S_OK does not say that the response has ended: a buffer
// read into an array (its more-data status is not passed on), and a block
// read with the swap flag on (as every session has it after Open).
inline bool MayHideOpenEnd(const ReadStep& step) {
  return step.kind == StepKind::SafeArray ||
         ((step.kind == StepKind::BlockUI1 || step.kind == StepKind::BlockArray) && !step.flush);
}

// How thoroughly a row's first response is cut with END on its last byte.
// With END in an empty read after it, every row is read at the seams.
enum class Sweep {
  // Every buffer size from one byte up, a cut at each position, at every
  // position at once and at 16 drawn sets of positions (near the edges and
  // seams only, for long responses).
  Full,
  // Device reads of one byte (64 for long responses) and of the visible
  // part before the first terminator, and whole ones cut at the visible end
  // and inside the terminator.
  Seams,
};

struct CutRow {
  std::string response;
  std::string terminator;
  std::vector<ReadStep> steps;
  // What the whole read gives, step by step, as the steps' texts write it;
  // empty: only the cuts are compared with it.
  std::vector<std::string> expected = {};
  // The new-array limit; 0 keeps the default.
  std::int64_t limit = 0;
  // A step reads on into the "NEXT\n" response after the row's own.
  bool readsNext = false;
  // The responses that follow the first one, before "NEXT\n".
  std::vector<std::string> later = {};
  Sweep sweep = Sweep::Full;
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

// How one reading's device behaves.
struct DeviceReads {
  LONG size;                       // the read buffer's size
  std::vector<std::size_t> cuts;   // in the first response
  ScriptedSession::EndComes end;   // for every response
};

inline std::string StatusName(HRESULT status) {
  if (status == S_OK) return "S_OK";
  if (status == kd::S_IO_MORE_DATA) return "MORE";
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
  return text;
}

inline std::string HexBytes(const BYTE* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X", bytes[i]);
    text += bytes[i] == kUnwritten ? std::string("..") : std::string(part);
  }
  return text;
}

inline std::string IntName(LONG value) {
  LONG fill = 0;
  std::memset(&fill, kUnwritten, sizeof fill);
  return value == fill ? "?" : std::to_string(value);
}

inline std::string RealName(double value) {
  double fill = 0;
  std::memset(&fill, kUnwritten, sizeof fill);
  if (std::memcmp(&value, &fill, sizeof value) == 0) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Up to a NUL or the first byte not written.
inline std::string TextName(const char* text) {
  if (static_cast<BYTE>(text[0]) == kUnwritten) return "?";
  std::size_t n = 0;
  while (n < 16 && text[n] != '\0' && static_cast<BYTE>(text[n]) != kUnwritten) ++n;
  return std::string(text, n);
}

inline std::vector<BYTE> ArrayContents(SAFEARRAY* array) {
  if (!array) return {};
  LONG upper = -1;
  SafeArrayGetUBound(array, 1, &upper);
  SafeArrayAccess access(array);
  const auto* data = static_cast<const BYTE*>(access.Data());
  return std::vector<BYTE>(data, data + (upper + 1) * static_cast<LONG>(SafeArrayGetElemsize(array)));
}

// A new array as its element count and its first and last bytes.
inline std::string ArrayName(const std::vector<BYTE>& bytes, bool made) {
  if (!made) return "none";
  std::string text = "n=" + std::to_string(bytes.size());
  if (!bytes.empty()) {
    const std::size_t shown = std::min<std::size_t>(bytes.size(), 4);
    text += " " + HexBytes(bytes.data(), shown) + ".." + HexBytes(bytes.data() + bytes.size() - shown, shown);
  }
  return text;
}

class CutReadingTest : public SessionFixture {
 protected:
  // Every step of `row` over its responses, the first cut as `device`
  // says; then whatever is left, up to the END of "NEXT\n". Steps marked
  // in `skipped` are not made.
  CutReading ReadCut(const CutRow& row, const DeviceReads& device, const std::vector<bool>& skipped = {}) {
    EXPECT_EQ(session.SetBufferSize(kd::kIoReadBuffer, device.size), S_OK);
    session.SetReadTerminator(Wide(row.terminator));
    session.Buffer()->LowerNewArrayLimit(row.limit > 0 ? row.limit : kd::kMaxNewArrayBytes);
    session.Respond(row.response, device.cuts, device.end);
    for (const std::string& response : row.later) session.Respond(response, {}, device.end);
    session.Respond("NEXT\n", {}, device.end);
    CutReading reading;
    HRESULT previous = S_OK;
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      if (i < skipped.size() && skipped[i]) {
        reading.steps.emplace_back();
        continue;
      }
      reading.steps.push_back(RunStep(row.steps[i], previous));
      previous = reading.steps.back().status;
    }
    reading.rest = RawRest();
    return reading;
  }

  StepOutcome RunStep(const ReadStep& step, HRESULT previous) {
    StepOutcome outcome;
    switch (step.kind) {
      case StepKind::Scan:
      case StepKind::Query:
        return RunScan(step);
      case StepKind::BlockUI1: {
        std::vector<BYTE> values(static_cast<std::size_t>(step.count), kUnwritten);
        LONG count = -1;
        outcome.status = session.ReadIEEEBlockUI1(values.data(), step.count, &count, false, step.flush, kKeep);
        values.resize(static_cast<std::size_t>(std::clamp<LONG>(count, 0, step.count)));
        outcome.targets = std::to_string(count) + ":" + std::string(values.begin(), values.end());
        outcome.text = "count=" + std::to_string(count) + " " + ArrayName(values, true);
        return outcome;
      }
      case StepKind::BlockArray: {
        SafeArrayHolder array;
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
        outcome.status = session.ReadNumberR8(value, step.flush, kKeep);
        outcome.targets.assign(reinterpret_cast<const char*>(&value), sizeof value);
        outcome.text = RealName(value);
        return outcome;
      }
      case StepKind::ListR8: {
        double values[4];
        std::memset(values, kUnwritten, sizeof values);
        LONG count = -1;
        outcome.status = session.ReadListR8(values, step.count, &count, u",", kKeep);
        outcome.targets.assign(reinterpret_cast<const char*>(values), sizeof values);
        outcome.targets += "#" + std::to_string(count);
        outcome.text = std::to_string(count) + ":";
        for (const double value : values) outcome.text += " " + RealName(value);
        return outcome;
      }
      case StepKind::Bytes:
      case StepKind::Byte:
      case StepKind::Char:
      case StepKind::Bstr:
      case StepKind::SafeArray:
      case StepKind::String:
        return RunBufferRead(step);
      case StepKind::Rest: {
        // A caller that reads on while told more data, and only then.
        outcome.status = S_OK;
        for (int reads = 0; reads < 64 && previous == kd::S_IO_MORE_DATA; ++reads) {
          BYTE piece[16];
          LONG got = 0;
          previous = session.ReadBytes(piece, sizeof piece, &got, false, kKeep);
          outcome.status = previous;
          if (SUCCEEDED(previous)) outcome.targets.append(reinterpret_cast<const char*>(piece), got);
        }
        outcome.text = outcome.targets;
        return outcome;
      }
      case StepKind::Write:
        outcome.status = session.WriteStringCstr(u"Q?", true, kKeep);
        return outcome;
    }
    return outcome;
  }

  // One read of the buffer's own; nothing received reads "".
  StepOutcome RunBufferRead(const ReadStep& step) {
    StepOutcome outcome;
    std::string& got = outcome.targets;
    switch (step.kind) {
      case StepKind::Bytes: {
        std::vector<BYTE> bytes(static_cast<std::size_t>(step.count) + 1, kUnwritten);
        LONG count = -1;
        outcome.status = session.ReadBytes(bytes.data(), step.count, &count, false, kKeep);
        if (count >= 0) got.assign(bytes.begin(), bytes.begin() + count);
        // Nothing past what it says it read.
        if (count >= 0 && bytes[static_cast<std::size_t>(count)] != kUnwritten) got += "!overwritten";
        break;
      }
      case StepKind::Byte: {
        BYTE c = kUnwritten;
        outcome.status = session.ReadByte(&c, kKeep);
        // Nothing left for it: S_IO_END_NO_CHAR.
        if (outcome.status != kd::S_IO_END_NO_CHAR && c != kUnwritten) got.push_back(static_cast<char>(c));
        break;
      }
      case StepKind::Char: {
        char c = static_cast<char>(kUnwritten);
        outcome.status = session.Buffer()->ReadChar(&c);
        // Nothing left for it: 0 and S_IO_END_NO_CHAR.
        if (outcome.status != kd::S_IO_END_NO_CHAR) got.push_back(c);
        break;
      }
      case StepKind::Bstr: {
        BStr text;
        outcome.status = session.Buffer()->ReadBstr(text.ReleaseAndGetAddressOf(), step.count, false);
        if (!text.IsNull()) got.assign(reinterpret_cast<const char*>(text.Get()), SysStringByteLen(text.Get()));
        break;
      }
      case StepKind::SafeArray: {
        SafeArrayHolder array;
        outcome.status = session.ReadBytesSafeArray(array.ReleaseAndGetAddressOf(), step.count, false, kKeep);
        const std::vector<BYTE> bytes = ArrayContents(array.Get());
        got.assign(bytes.begin(), bytes.end());
        break;
      }
      default: {
        std::u16string text;
        outcome.status = session.ReadStringCstr(text, kKeep);
        got = kd::WideToAnsi(text);
        break;
      }
    }
    outcome.text = got;
    return outcome;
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
    const auto scan = [&](auto&&... targets) {
      return step.kind == StepKind::Query ? session.Query("Q?", format, targets...)
                                          : session.Scanf(format, targets...);
    };
    switch (step.shape) {
      case TargetShape::Ints:
        status = scan(&t.ints[0], &t.ints[1], &t.ints[2]);
        text = IntName(t.ints[0]) + " " + IntName(t.ints[1]) + " " + IntName(t.ints[2]);
        break;
      case TargetShape::Reals:
        status = scan(&t.reals[0], &t.reals[1]);
        text = RealName(t.reals[0]) + " " + RealName(t.reals[1]);
        break;
      case TargetShape::Texts:
        status = scan(t.texts[0], t.texts[1]);
        text = TextName(t.texts[0]) + "|" + TextName(t.texts[1]);
        break;
      case TargetShape::TextThenInt:
        status = scan(t.texts[0], &t.ints[0]);
        text = TextName(t.texts[0]) + "|" + IntName(t.ints[0]);
        break;
      case TargetShape::List:
        status = scan(t.list, &t.ints[0]);
        text = IntName(t.list[0]) + "," + IntName(t.list[1]) + "," + IntName(t.list[2]) + "," + IntName(t.list[3]) +
               " " + IntName(t.ints[0]);
        break;
      case TargetShape::CountedList:
        status = scan(&t.count, t.list);
        text = IntName(t.count) + ": " + IntName(t.list[0]) + "," + IntName(t.list[1]) + "," + IntName(t.list[2]) +
               "," + IntName(t.list[3]);
        break;
      case TargetShape::Bytes:
        status = scan(t.bytes[0], t.bytes[1]);
        text = HexBytes(t.bytes[0], 8) + "|" + HexBytes(t.bytes[1], 8);
        break;
      case TargetShape::IntThenBytes:
        status = scan(&t.ints[0], t.bytes[0]);
        text = IntName(t.ints[0]) + "|" + HexBytes(t.bytes[0], 8);
        break;
      case TargetShape::CountThenBytes:
        status = scan(&t.count, t.bytes[0]);
        text = IntName(t.count) + "|" + HexBytes(t.bytes[0], 8);
        break;
      case TargetShape::CountThenTexts:
        status = scan(t.texts[0], &t.count, t.texts[1]);
        text = IntName(t.count) + ": " + TextName(t.texts[0]) + "|" + TextName(t.texts[1]);
        break;
      case TargetShape::TextThenBytes:
        status = scan(t.texts[0], t.bytes[0]);
        text = TextName(t.texts[0]) + "|" + HexBytes(t.bytes[0], 8);
        break;
      case TargetShape::Array:
        status = scan(arrayTarget);
        break;
      case TargetShape::IntThenArray:
        status = scan(&t.ints[0], arrayTarget);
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
  // hidden terminator included), up to the END of the last response. A
  // first read that gets no byte, finding only the end of a response that
  // a read left open or no response to wait for, finds nothing left.
  std::string RawRest() {
    std::string rest;
    for (int reads = 0; reads < 100000; ++reads) {
      BYTE piece[64];
      LONG got = 0;
      const HRESULT status = session.Buffer()->ReadDirect(piece, sizeof piece, &got, false);
      if (status == ScriptedSession::kDeviceFailure && reads == 0 && got == 0) return rest;
      if (FAILED(status)) return rest + "!" + StatusName(status);
      rest.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
      if (status == S_OK) {
        if (reads > 0 || got > 0) rest += "|";
        if (session.PendingResponses() == 0) return rest;
      }
    }
    return rest + "...";
  }

  // Whole, then cut as the row's sweep says, with END on the last byte and
  // in an empty read after it: the same statuses (a read may say more data
  // where the whole read said S_OK), the same targets and the same bytes
  // left. After such a more-data status a buffer read (the caller reads on
  // without writing) finds the response's end: nothing and S_OK; so may
  // one after a read whose S_OK hides an open end (MayHideOpenEnd). The
  // reads after it are compared with a whole reading that did not make it.
  void CheckEveryCut(const CutRow& row) {
    wholes_.clear();
    const CutReading& whole = Whole(row, {});
    for (std::size_t i = 0; i < row.expected.size() && i < whole.steps.size(); ++i) {
      EXPECT_EQ(StatusName(whole.steps[i].status) + " " + whole.steps[i].text, row.expected[i]) << "step " << i;
    }
    if (!row.readsNext) {
      EXPECT_EQ(whole.rest.substr(whole.rest.size() - std::min<std::size_t>(whole.rest.size(), 6)), "NEXT\n|")
          << "the next response did not arrive whole: " << testing::PrintToString(whole.rest);
    }
    for (const ScriptedSession::EndComes end :
         {ScriptedSession::EndComes::WithLastByte, ScriptedSession::EndComes::InEmptyRead}) {
      for (const DeviceReads& device : DeviceReadsOf(row, end)) {
        std::string at = device.cuts.empty() ? "no byte" : "";
        for (const std::size_t cut : device.cuts) at += (at.empty() ? "" : ",") + std::to_string(cut);
        const std::string described =
            "device reads of at most " + std::to_string(device.size) + " bytes, cut at " + at +
            (end == ScriptedSession::EndComes::InEmptyRead ? ", END in an empty read" : "");
        // One failing reading tells enough about a row.
        if (!SameAsWhole(row, ReadCut(row, device), described)) return;
      }
    }
  }

 private:
  // The readings a row's sweep makes with END coming as `end`. END in an
  // empty read is a reading of its own even without a cut.
  static std::vector<DeviceReads> DeviceReadsOf(const CutRow& row, ScriptedSession::EndComes end) {
    const bool emptyEnd = end == ScriptedSession::EndComes::InEmptyRead;
    const std::string_view response(row.response);
    const auto n = static_cast<LONG>(response.size());
    const LONG whole = std::max<LONG>(n + 1, 4096);
    std::vector<DeviceReads> readings;
    if (row.sweep == Sweep::Seams || emptyEnd) {
      // The visible part ends before the first terminator byte.
      const std::size_t visible =
          row.terminator.empty() ? response.size() : std::min(response.find(row.terminator), response.size());
      const LONG v = std::max<LONG>(static_cast<LONG>(visible), 1);
      // Byte by byte only where that is cheap: every position is a cut.
      readings.push_back({n <= 64 ? 1 : 64, {}, end});
      readings.push_back({v, {}, end});
      if (emptyEnd) readings.push_back({whole, {}, end});
      for (const std::size_t at : {visible, visible + 1}) {
        if (at == 0 || at >= response.size()) continue;
        if (at > visible) readings.push_back({v, {at}, end});
        readings.push_back({whole, {at}, end});
      }
      return readings;
    }
    std::vector<LONG> sizes;
    std::vector<std::vector<std::size_t>> cutSets = {{}};
    std::vector<std::size_t> everywhere;
    for (std::size_t at = 1; at < response.size(); ++at) everywhere.push_back(at);
    if (n <= 64) {
      for (LONG size = 1; size <= n + 1; ++size) sizes.push_back(size);
      for (const std::size_t at : everywhere) cutSets.push_back({at});
      cutSets.push_back(everywhere);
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
    } else {
      // Long responses: the sizes and cuts near their edges and seams.
      sizes = {1, 2, 3, 5, 7, 64, 1000, 4095, 4096, 4097, n - 1, n, n + 1};
      for (std::size_t at = 1; at < response.size(); ++at) {
        const bool nearSeam = at <= 8 || at + 8 >= response.size() ||
                              std::any_of(response.begin() + static_cast<std::ptrdiff_t>(at) - 1,
                                          response.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                          [](char c) { return c == ';' || c == '#'; });
        if (nearSeam) cutSets.push_back({at});
      }
      if (n <= 4096) cutSets.push_back(everywhere);
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (const LONG size : sizes) {
      for (const std::vector<std::size_t>& cuts : cutSets) {
        if (size > 64 && cuts.size() > 1) continue;
        // The whole reading itself.
        if (size > n && cuts.empty()) continue;
        readings.push_back({size, cuts, end});
      }
    }
    return readings;
  }

  // A buffer read got nothing, the response having ended.
  static bool FoundTheEnd(const StepOutcome& read) {
    return read.targets.empty() && (read.status == S_OK || read.status == kd::S_IO_END_NO_CHAR);
  }

  const CutReading& Whole(const CutRow& row, const std::vector<bool>& skipped) {
    auto found = wholes_.find(skipped);
    if (found != wholes_.end()) return found->second;
    std::size_t longest = row.response.size();
    for (const std::string& response : row.later) longest = std::max(longest, response.size());
    const DeviceReads device{std::max<LONG>(static_cast<LONG>(longest) + 1, 4096), {},
                             ScriptedSession::EndComes::WithLastByte};
    return wholes_.emplace(skipped, ReadCut(row, device, skipped)).first->second;
  }

  bool SameAsWhole(const CutRow& row, const CutReading& cut, const std::string& device) {
    SCOPED_TRACE(device);
    std::vector<bool> skipped(row.steps.size(), false);
    const CutReading* whole = &Whole(row, skipped);
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      const StepOutcome& b = cut.steps[i];
      if (skipped[i]) {
        // The caller read on after more data: the response had ended.
        EXPECT_TRUE(FoundTheEnd(b)) << "step " << i << " read on after more data: " << StatusName(b.status) << " "
                                    << testing::PrintToString(b.text);
        if (!FoundTheEnd(b)) return false;
        continue;
      }
      const StepOutcome& a = whole->steps[i];
      const bool allowedMore = a.status == S_OK && b.status == kd::S_IO_MORE_DATA;
      const bool statusAllowed = b.status == a.status || allowedMore;
      EXPECT_TRUE(statusAllowed && b.targets == a.targets)
          << "step " << i << ": " << StatusName(b.status) << " " << testing::PrintToString(b.text)
          << "; whole: " << StatusName(a.status) << " " << testing::PrintToString(a.text);
      if (!statusAllowed || b.targets != a.targets) return false;
      if (i + 1 == row.steps.size() || !IsBufferRead(row.steps[i + 1].kind)) continue;
      const bool endHidden = a.status == S_OK && b.status == S_OK && MayHideOpenEnd(row.steps[i]) &&
                             FoundTheEnd(cut.steps[i + 1]) && !FoundTheEnd(whole->steps[i + 1]);
      if (allowedMore || endHidden) {
        skipped[i + 1] = true;
        whole = &Whole(row, skipped);
      }
    }
    EXPECT_EQ(cut.rest, whole->rest);
    return cut.rest == whole->rest;
  }

  std::map<std::vector<bool>, CutReading> wholes_;
};

}  // namespace fmtio_test
