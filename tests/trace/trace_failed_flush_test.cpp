// A flush to disk that fails ends tracing at the next save check that finds
// it; the file then ends well formed, as Close ends it, whatever comes
// before and after: more records, a save check inside a nested record, or
// Close itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/trace_test_support.h"
#include "support/xml_reader.h"
#include "tests/support/flush_probe.h"

namespace {

using kd::CTraceWriter;
using trace_test::TracedCall;

LONGLONG g_flushClockNow = 1'000'000;
LONGLONG FlushTestClock() { return g_flushClockNow; }

enum class FlushStep {
  Call,          // a traced call
  NestingCall,   // a traced call that makes two traced calls inside
  MinutePasses,  // the next save check comes to the flush
  Close,         // Close, whose record ends the file
};

struct FailedFlushCase {
  const char* name;
  bool flushesFail;
  std::vector<FlushStep> steps;
  // The file's top-level records, each with its nested ones in brackets.
  std::string records;
};

// Runs the steps as entry points do: each top-level call runs the flush
// that its save check asked for once it is done. Calls are named c1, c2, ...
// in the order they are made, a nesting call n<k>.
void RunFlushSteps(CTraceWriter& writer, const std::vector<FlushStep>& steps) {
  int made = 0;
  const auto call = [&](std::u16string name, auto&& body) {
    TracedCall(writer, u"IIviScopeChannel", name, {}, [&] {
      body();
      return S_OK;
    });
  };
  const auto plainCall = [&] { call(u"c" + kd::AnsiToWide(std::to_string(++made)), [] {}); };
  for (const FlushStep step : steps) {
    switch (step) {
      case FlushStep::Call:
        plainCall();
        break;
      case FlushStep::NestingCall:
        call(u"n" + kd::AnsiToWide(std::to_string(++made)), [&] {
          plainCall();
          plainCall();
        });
        break;
      case FlushStep::MinutePasses:
        g_flushClockNow += 60;
        continue;
      case FlushStep::Close:
        EXPECT_EQ(TracedCall(writer, u"IIviDriver", u"Close", {},
                             [&] {
                               writer.RequestClose();
                               return S_OK;
                             }),
                  S_OK);
        break;
    }
    writer.TakeRequestedFlush().Run();
  }
}

// "c1 n2(c3 c4) Close"; a record without its HRESULT or Execution is marked
// with "!".
std::string DescribeRecords(const trace_test::XmlElement& parent) {
  std::string text;
  for (const trace_test::XmlElement& child : parent.children) {
    if (child.name != "Method") continue;
    if (!text.empty()) text += ' ';
    text += child.attributes.at("Name");
    const std::string nested = DescribeRecords(child);
    if (!nested.empty()) text += "(" + nested + ")";
    if (trace_test::FindAll(child, "HRESULT").empty() || trace_test::FindAll(child, "Execution").empty())
      text += '!';
  }
  return text;
}

class FailedFlush : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(apartment_.result(), S_OK); }
  void TearDown() override { kd_test::FailFlushes(false); }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
};

TEST_F(FailedFlush, EndsTheFileWellFormedAfterTheRecordWhoseSaveCheckFindsIt) {
  using enum FlushStep;
  // The first call's save check asks for the first flush; the save check of
  // a minute later finds out how it went.
  const FailedFlushCase cases[] = {
      {"flushes that succeed", false, {Call, Call, MinutePasses, Call, NestingCall, Close}, "c1 c2 c3 n4(c5 c6) Close"},
      {"records after the failure", true, {Call, Call, Call, MinutePasses, Call, Call, Close}, "c1 c2 c3 c4"},
      {"found inside a nested record", true, {Call, MinutePasses, NestingCall, Call, Close}, "c1 n2(c3)"},
      {"found by Close's own save check", true, {Call, Call, MinutePasses, Close}, "c1 c2 Close"},
      {"Close before the failure is found", true, {Call, NestingCall, Close}, "c1 n2(c3 c4) Close"},
  };
  for (const FailedFlushCase& test : cases) {
    SCOPED_TRACE(test.name);
    kd_test::FailFlushes(test.flushesFail);
    g_flushClockNow = 1'000'000;
    CTraceWriter writer(&FlushTestClock);
    writer.SetTraceName(u"flush");
    writer.SetTrace(true);
    ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
    RunFlushSteps(writer, test.steps);
    EXPECT_FALSE(writer.IsFileOpen());
    EXPECT_EQ(writer.GetState(), CTraceWriter::State::Idle);

    const std::string text = trace_test::ReadWholeFile(folder_.path() / "flush.xml");
    const trace_test::XmlDocument doc = trace_test::ParseXml(text);
    EXPECT_TRUE(doc.wellFormed) << doc.error;
    EXPECT_TRUE(text.ends_with("\t</Method>\r\n</TraceRecords>\r\n")) << text;
    if (doc.wellFormed) {
      EXPECT_EQ(doc.root.name, "TraceRecords");
      EXPECT_EQ(DescribeRecords(doc.root), test.records);
    }
  }
}

}  // namespace
