// A driver object's trace, written through entry-point-shaped calls: its
// exact text, and hostile values read back intact through an XML parser.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/message_ids.h"
#include "platform/bstr.h"
#include "support/trace_test_driver.h"
#include "support/trace_test_support.h"
#include "support/xml_reader.h"

namespace {

using kd::CTraceParameter;
using trace_test::CallMember;

// The contexts that CallMember pushes; their names are what each record's Name and Interface
// attributes show.
const kd::CCallContext kPutLogicalName(IID_IUnknown, u"IIviDriverOperation", u"put_LogicalName");
const kd::CCallContext kGetLogicalName(IID_IUnknown, u"IIviDriverOperation", u"get_LogicalName");
const kd::CCallContext kGetModel(IID_IUnknown, u"IIviDriverIdentity", u"get_InstrumentModel");
const kd::CCallContext kClose(IID_IUnknown, u"IIviDriver", u"Close");

// One hostile string: what the driver is given, and what a parser must read back from the trace.
struct Hostile {
  std::u16string value;
  std::string readBack;  // what a parser must give back (UTF-8)
  // When the error information holds less: its description is a C string.
  std::optional<std::string> messageReadBack = std::nullopt;
};

// Each entry is text that trace XML must escape or replace. The read-backs show lone surrogates,
// controls below 0x20 other than tab, CR and LF, and U+FFFE and U+FFFF each becoming '?', while
// 0x7F passes through. The NUL entry's explicit length of 12 keeps the NUL inside the string.
const Hostile kHostile[] = {
    {u"quote\" apos' <tag attr=\"1\"> & amp;", "quote\" apos' <tag attr=\"1\"> & amp;"},
    {u"line1\r\nline2\n\ttab\r", "line1\r\nline2\n\ttab\r"},
    {u"caf\u00e9 \u20ac \U0001F600 \u00a0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
    {u"lone \xD800 high and \xDC00 low", "lone ? high and ? low"},
    {u"controls \x01\x08\x1F\x7F end", "controls ???\x7F end"},
    {std::u16string(u"nul \0 inside", 12), "nul ? inside", "nul "},
    {u"]]> <!-- x --> <![CDATA[y]]> <?pi?>", "]]> <!-- x --> <![CDATA[y]]> <?pi?>"},
    {u"&#10; &lt; &amp;amp;", "&#10; &lt; &amp;amp;"},
    {u"not a char \xFFFE\xFFFF", "not a char ??"},
    {u"", ""},
};

// Members are built in declaration order, so the scratch folder and its registry exist before the
// apartment and the driver. They are torn down in reverse, so the driver (reset in TearDown) and
// the apartment end before the folder is removed.
class DriverTrace : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.result(), S_OK);
    driver_ = trace_test::TraceTestDriver::Create();
    // Every test talks to this writer, which is the one CallMember traces through.
    writer_ = driver_->GetTraceWriter();
    ASSERT_NE(writer_, nullptr);
  }
  void TearDown() override { driver_.Reset(); }

  // The name is set before enabling and initializing; the first test shows that "driver" gives
  // driver.xml in the scratch folder, which is the current directory.
  void StartTrace(std::u16string_view name) {
    writer_->SetTraceName(name);
    ASSERT_EQ(writer_->SetTrace(true), S_OK);
    ASSERT_EQ(writer_->InitializeTrace(driver_->DriverInfo().identifier), S_OK);
    ASSERT_TRUE(writer_->IsTracing());
  }

  // The Close member: asks for the close, and its own record ends the file.
  void Close() {
    // Runs Close through CallMember, so the Close record is the last one, followed only by the
    // root's end.
    CallMember(*driver_.Get(), kClose, {}, [&] {
      writer_->RequestClose();
      return S_OK;
    });
    EXPECT_FALSE(writer_->IsFileOpen());
  }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
  ComPtr<trace_test::TraceTestDriver> driver_;
  kd::CTraceWriter* writer_ = nullptr;
};

TEST_F(DriverTrace, WritesTheLayoutByteForByte) {
  StartTrace(u"driver");
  // The name carries each character the writer must escape, expected as &lt; &gt; &amp; &quot;
  // &#13; &#10;.
  const BStr name(u"Scope <A> & \"B\"\r\n");
  const auto putRecord = CTraceParameter::InString("val", name.Get());
  EXPECT_EQ(CallMember(*driver_.Get(), kPutLogicalName, {&putRecord}, [] { return S_OK; }), S_OK);

  BSTR model = nullptr;
  // The failing call never sets model, so the record shows "(not set)".
  const auto modelRecord = CTraceParameter::OutString("val", &model);
  const HRESULT failed = CallMember(*driver_.Get(), kGetModel, {&modelRecord},
                                    [&] { return driver_->ReportError(kd::msg::kNotInitialized); });
  // The HRESULT that ReportError gives for kNotInitialized; the trace's Message puts the driver's
  // name, Keldarion, before the text.
  EXPECT_EQ(failed, KD_HR(0x8004701D));
  ComPtr<IErrorInfo> info;
  // GetErrorInfo returns S_OK only while error information is set, so this fails if tracing the
  // call consumed what ReportError left for the caller.
  EXPECT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK) << "the caller lost its error information";
  Close();

  const std::string expected =
      "<?xml version=\"1.0\"?>\r\n"
      "<TraceRecords>\r\n"
      "\t<Method Name=\"put_LogicalName\" Interface=\"IIviDriverOperation\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"val\" Direction=\"In\" Value=\"Scope &lt;A&gt; &amp; &quot;B&quot;&#13;&#10;\" DataType=\"String\"/>\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"get_InstrumentModel\" Interface=\"IIviDriverIdentity\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"(not set)\" DataType=\"String\"/>\r\n"
      "\t\t<HRESULT Value=\"0x8004701D\" Message=\"Keldarion: A connection to the instrument has not been established.\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "\t<Method Name=\"Close\" Interface=\"IIviDriver\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "</TraceRecords>\r\n";
  const std::string text = trace_test::ReadWholeFile(folder_.path() / "driver.xml");
  // Masking first keeps the comparison exact for everything except the four volatile values.
  EXPECT_EQ(trace_test::MaskVolatileValues(text), expected);

  // A later call writes nothing; the next Initialize opens a new file.
  CallMember(*driver_.Get(), kPutLogicalName, {&putRecord}, [] { return S_OK; });
  EXPECT_EQ(trace_test::ReadWholeFile(folder_.path() / "driver.xml"), text);
}

TEST_F(DriverTrace, HostileValuesReadBackIntact) {
  // A stylesheet whose path is hostile too.
  const std::filesystem::path stylesheet = folder_.path() / "st\"y<l>e & 'sheet'\t\xC3\xA9\n.xslt";
  // The stylesheet is a real file; its path holds quotes, <, >, &, a tab, é and a newline.
  std::ofstream(stylesheet) << "<xsl/>";
  // Set before the trace starts, so that the file carries an xml-stylesheet instruction naming it.
  writer_->SetTraceTransform(trace_test::Wide(stylesheet));
  StartTrace(u"hostile \"name\" <&>\n\u00e9");

  // Each value yields three records in order: an in parameter, an out parameter, and a failure
  // whose message carries the value. The checks below index them as 3*i, 3*i+1 and 3*i+2.
  for (const Hostile& hostile : kHostile) {
    const BStr in(hostile.value);
    const auto putRecord = CTraceParameter::InString("val", in.Get());
    CallMember(*driver_.Get(), kPutLogicalName, {&putRecord}, [] { return S_OK; });

    BSTR out = nullptr;
    const auto getRecord = CTraceParameter::OutString("val", &out);
    BStr answer;
    // answer outlives CallMember, so the string that out points into is still alive when the out
    // record is written at the trace's end.
    CallMember(*driver_.Get(), kGetLogicalName, {&getRecord}, [&] {
      answer = BStr(hostile.value);
      out = answer.Get();
      return S_OK;
    });

    // An error description carries it too.
    BSTR unused = nullptr;
    const auto failRecord = CTraceParameter::OutString("val", &unused);
    CallMember(*driver_.Get(), kGetModel, {&failRecord}, [&] {
      // E_FAIL with the hostile value as its text puts the value into the record's HRESULT Message
      // attribute.
      return driver_->GetErrorReporter()->ReportText(E_FAIL, hostile.value);
    });
  }
  Close();

  // The trace name becomes the file name with .xml added, with é written as its UTF-8 bytes.
  const std::filesystem::path file = folder_.path() / "hostile \"name\" <&>\n\xC3\xA9.xml";
  ASSERT_TRUE(std::filesystem::exists(file));
  const trace_test::XmlDocument doc = trace_test::ParseXml(trace_test::ReadWholeFile(file));
  ASSERT_TRUE(doc.wellFormed) << doc.error;
  ASSERT_EQ(doc.instructions.count("xml-stylesheet"), 1u);
  // The href is the path after file:\\\\, and it must decode back to the path exactly.
  EXPECT_EQ(trace_test::PseudoAttribute(doc.instructions.at("xml-stylesheet"), "href"),
            "file:\\\\" + stylesheet.string());

  const auto methods = trace_test::FindAll(doc.root, "Method");
  // Three records per hostile value, plus the one Close record.
  ASSERT_EQ(methods.size(), std::size(kHostile) * 3 + 1);
  for (std::size_t i = 0; i < std::size(kHostile); ++i) {
    const std::string& expected = kHostile[i].readBack;
    const auto& put = *methods[3 * i];
    const auto& get = *methods[3 * i + 1];
    const auto& fail = *methods[3 * i + 2];
    // A parameter record has the parameter, HRESULT and Execution children, so children[0] is the
    // parameter; in the failure record children[1] is the HRESULT.
    ASSERT_EQ(put.children.size(), 3u);
    EXPECT_EQ(put.children[0].attributes.at("Value"), expected) << "input " << i;
    EXPECT_EQ(get.children[0].attributes.at("Value"), expected) << "output " << i;
    EXPECT_EQ(fail.children[1].name, "HRESULT");
    // Falls back to readBack whenever the message holds the whole value.
    EXPECT_EQ(fail.children[1].attributes.at("Message"), kHostile[i].messageReadBack.value_or(expected))
        << "message " << i;
  }
}

TEST_F(DriverTrace, ATraceNameThatNamesNoFileFailsTheStart) {
  // A lone high surrogate names no file, so the start fails with ERROR_INVALID_NAME and leaves no
  // file open.
  writer_->SetTraceName(u"bad \xD800 name");
  writer_->SetTrace(true);
  EXPECT_EQ(writer_->InitializeTrace(u"Keldarion"), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_FALSE(writer_->IsFileOpen());
}

}  // namespace
