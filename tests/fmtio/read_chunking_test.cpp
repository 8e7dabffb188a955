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

#include "support/cut_reading.h"

namespace {

using fmtio_test::kKeep;
using kd::S_IO_MORE_DATA;

using fmtio_test::BlockArrayStep;
using fmtio_test::BufferStep;
using fmtio_test::ScriptedSession;
using fmtio_test::StepKind;
using fmtio_test::Sweep;
using fmtio_test::WriteStep;
using fmtio_test::BlockStep;
using fmtio_test::CutRow;
using fmtio_test::NumberStep;
using fmtio_test::ReadStep;
using fmtio_test::ScanStep;
using fmtio_test::TargetShape;

class ReadChunking : public fmtio_test::CutReadingTest {};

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
    const Variant variants[] = {{"\n", response}, {"\r\n", text + "\r\n"}, {"!", text + "!"}, {"", text}};
    for (const Variant& variant : variants) {
      SCOPED_TRACE(testing::Message() << c.format << " on " << testing::PrintToString(variant.response)
                                      << ", terminator " << testing::PrintToString(variant.terminator));
      CutRow row{variant.response, variant.terminator, {ScanStep(c.format, c.shape)}};
      // The custom terminator at the seams only.
      if (variant.terminator == "!") row.sweep = Sweep::Seams;
      // Without a terminator, or with another one, "\n" and "\r\n" are
      // text: only the first variant's outcome is written down.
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
      // The data asked for ends with the terminator: END right after it
      // (maybe in a read of its own) cut the block short.
      {"#15abc\n", "\n", {BlockStep(4, false)}, {"S_OK count=3 n=3 616263..616263"}},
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

// The read terminators the rows run under: the texts of the tables end
// with each in turn.
constexpr const char* kTerminators[] = {"\n", "\r\n", "!"};

using fmtio_test::kReadKinds;
using fmtio_test::ReadKind;

class ReadsInARow : public fmtio_test::CutReadingTest {
 protected:
  // `steps` over `first` and then the `later` responses, each ended with
  // `terminator`, checked at the seams of the first.
  void Check(const std::string& terminator, std::vector<ReadStep> steps, const std::string& first,
             const std::vector<std::string>& later, std::vector<std::string> expected = {}) {
    CutRow row{first + terminator, terminator, std::move(steps), std::move(expected)};
    for (const std::string& response : later) row.later.push_back(response + terminator);
    row.sweep = Sweep::Seams;
    CheckEveryCut(row);
  }

  // What `step` gives as the first read of `response`.
  fmtio_test::StepOutcome Alone(const ReadStep& step, const std::string& response, const std::string& terminator) {
    const CutRow row{response + terminator, terminator, {step}};
    return ReadCut(row, {4096, {}, ScriptedSession::EndComes::WithLastByte}).steps[0];
  }
};

// Two reads of every kind, with and without a write between them; a read
// after a write gets what it would get as the first read of the new
// response.
TEST_F(ReadsInARow, TwoReadsReadAsAfterOneWholeRead) {
  for (const std::string terminator : kTerminators) {
    for (const ReadKind& a : kReadKinds) {
      for (const ReadKind& b : kReadKinds) {
        for (const bool write : {false, true}) {
          SCOPED_TRACE(testing::Message() << a.name << (write ? ", write, " : ", ") << b.name << ", terminator "
                                          << testing::PrintToString(terminator));
          std::vector<ReadStep> steps = {a.step};
          if (write) steps.push_back(WriteStep());
          steps.push_back(b.step);
          Check(terminator, steps, a.first, {b.later});
          if (write) {
            const fmtio_test::StepOutcome alone = Alone(b.step, b.later, terminator);
            const fmtio_test::StepOutcome after =
                ReadCut(CutRow{a.first + terminator, terminator, steps, {}, 0, false, {b.later + terminator}},
                        {4096, {}, ScriptedSession::EndComes::WithLastByte})
                    .steps[2];
            EXPECT_EQ(fmtio_test::StatusName(after.status) + " " + after.text,
                      fmtio_test::StatusName(alone.status) + " " + alone.text);
            EXPECT_EQ(after.targets, alone.targets);
          }
        }
      }
      // A caller that reads on while told more data, then writes its next
      // query.
      for (const ReadKind& c : kReadKinds) {
        SCOPED_TRACE(testing::Message() << a.name << ", the rest, write, " << c.name << ", terminator "
                                        << testing::PrintToString(terminator));
        Check(terminator, {a.step, BufferStep(StepKind::Rest), WriteStep(), c.step}, a.first, {c.later});
      }
      // Three queries, each answer read with the same kind.
      SCOPED_TRACE(testing::Message() << a.name << " three times, terminator " << testing::PrintToString(terminator));
      Check(terminator, {a.step, WriteStep(), a.step, WriteStep(), a.step}, a.first, {a.later, a.first});
    }
  }
}

// An answer as long as the read buffer (the default and a small one): the
// read of all of it says more data, and the answer to the next query is
// read whole, whatever reads it.
TEST_F(ReadsInARow, AnAnswerAsLongAsTheReadBufferLeavesNothingForTheNextQuery) {
  const std::string data = Letters(4096);
  for (const std::string terminator : kTerminators) {
    for (const ReadKind& next : kReadKinds) {
      SCOPED_TRACE(testing::Message() << "4096 bytes, write, " << next.name << ", terminator "
                                      << testing::PrintToString(terminator));
      Check(terminator, {BufferStep(StepKind::Bytes, 4096), WriteStep(), next.step}, data, {next.later});
    }
    SCOPED_TRACE(testing::Message() << "terminator " << testing::PrintToString(terminator));
    Check(terminator,
          {BufferStep(StepKind::Bytes, 4096), WriteStep(), ScanStep("%lf", TargetShape::Reals), WriteStep(),
           ScanStep("%lf", TargetShape::Reals)},
          data, {"2.5", "3.5"}, {"S_OK " + data, "S_OK ", "S_OK 2.5 ?", "S_OK ", "S_OK 3.5 ?"});
    Check(terminator, {BufferStep(StepKind::Bytes, 4), WriteStep(), NumberStep(false)}, "abcd", {"2.5"},
          {"S_OK abcd", "S_OK ", "S_OK 2.5"});
  }
}

// A transport that sends END in an empty read after each answer's last
// byte: every answer stays with its query.
TEST_F(ReadsInARow, EndInAnEmptyReadKeepsEveryAnswerWithItsQuery) {
  for (const std::string terminator : kTerminators) {
    SCOPED_TRACE(testing::Message() << "terminator " << testing::PrintToString(terminator));
    Check(terminator,
          {ScanStep("%d", TargetShape::Ints), WriteStep(), ScanStep("%d", TargetShape::Ints),
           fmtio_test::QueryStep("%d", TargetShape::Ints)},
          "12", {"34", "56"}, {"S_OK 12 ? ?", "S_OK ", "S_OK 34 ? ?", "S_OK 56 ? ?"});
    // String items store no terminator.
    Check(terminator,
          {ScanStep("%15t", TargetShape::Texts), WriteStep(), ScanStep("%15[a-z]", TargetShape::Texts),
           WriteStep(), BufferStep(StepKind::String)},
          "ab", {"cd", "ef"}, {"S_OK ab|?", "S_OK ", "S_OK cd|?", "S_OK ", "S_OK ef"});
  }
}

// Reading "the rest" after a read said more data stops at the response's
// end, whichever read said it, and never reads the next response.
TEST_F(ReadsInARow, ReadingTheRestAfterMoreDataStopsAtTheResponsesEnd) {
  for (const std::string terminator : kTerminators) {
    SCOPED_TRACE(testing::Message() << "terminator " << testing::PrintToString(terminator));
    Check(terminator, {ScanStep("%3c", TargetShape::Texts), BufferStep(StepKind::Rest)}, "abc", {"2.5"},
          {"S_OK abc|?", "S_OK "});
    Check(terminator, {ScanStep("%2c", TargetShape::Texts), BufferStep(StepKind::Rest)}, "abc", {"2.5"},
          {"MORE ab|?", "S_OK c"});
    Check(terminator, {BufferStep(StepKind::Bytes, 3), BufferStep(StepKind::Rest)}, "abc", {"2.5"},
          {"S_OK abc", "S_OK "});
  }
}

// A caller that reads "1.5" byte by byte and keeps each byte a call gives
// with more data or S_OK, until S_OK: it gets "1.5" however the device cuts
// the response. A read that finds the end with no byte left says so with a
// status of its own and stores 0; the checked read too.
TEST_F(ReadChunking, AByteReadThatFindsTheEndWithoutAByteSaysSo) {
  struct Row {
    const char* terminator;
    LONG size;
    std::vector<std::size_t> cuts;
    ScriptedSession::EndComes end;
  };
  constexpr auto kLast = ScriptedSession::EndComes::WithLastByte;
  constexpr auto kEmpty = ScriptedSession::EndComes::InEmptyRead;
  const Row rows[] = {
      {"\n", 4096, {}, kLast},    {"\n", 4096, {3}, kLast},   {"\n", 4096, {}, kEmpty},
      {"\n", 1, {}, kLast},       {"\n", 3, {}, kLast},       {"\r\n", 2, {}, kLast},
      {"\r\n", 4, {}, kLast},     {"\r\n", 4096, {4}, kLast}, {"\r\n", 4096, {3}, kEmpty},
  };
  for (const bool checked : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(row.terminator) << ", device reads of at most "
                                      << row.size << ", cut at " << testing::PrintToString(row.cuts)
                                      << (row.end == kEmpty ? ", END in an empty read" : "")
                                      << (checked ? ", the checked read last" : ""));
      ASSERT_EQ(session.SetBufferSize(kd::kIoReadBuffer, row.size), S_OK);
      session.SetReadTerminator(fmtio_test::Wide(row.terminator));
      session.Respond(std::string("1.5") + row.terminator, row.cuts, row.end);
      std::string kept;
      HRESULT status = S_IO_MORE_DATA;
      for (int reads = 0; reads < 8 && status == S_IO_MORE_DATA; ++reads) {
        BYTE c = 0xA5;
        status = checked && kept.size() == 3 ? session.ReadByteChecked(&c, kKeep) : session.ReadByte(&c, kKeep);
        if (status == S_IO_MORE_DATA || status == S_OK) {
          kept.push_back(static_cast<char>(c));
        } else {
          EXPECT_EQ(status, kd::S_IO_END_NO_CHAR);
          EXPECT_EQ(c, 0);
        }
      }
      EXPECT_EQ(kept, "1.5");
      EXPECT_TRUE(status == S_OK || status == kd::S_IO_END_NO_CHAR) << fmtio_test::StatusName(status);
      EXPECT_EQ(session.PendingResponses(), 0u);
    }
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
