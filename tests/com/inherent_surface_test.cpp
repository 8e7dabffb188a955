// The inherent IVI interfaces and the driver's own, through COM: what works
// before Initialize, the members that are not supported, the channel
// collections, one entry point behind every interface that carries a
// member, and the method trace of the calls, nested ones included.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/model_table.h"
#include "support/com_fixture.h"
#include "support/row_calls.h"

namespace {

using com_test::ComTest;
using com_test::Narrow;
using com_test::Query;
using kd::com::MemberInfo;
using kd::com::ObjectKind;

// What a string getter answers, "<failed>" when it fails.
template <class Getter>
std::u16string TextOf(Getter get) {
  // ReleaseAndGetAddressOf frees whatever text is held before the getter writes into it. A failure
  // becomes "<failed>", so EXPECT_EQ shows it instead of an empty string.
  BStr text;
  const HRESULT hr = get(text.ReleaseAndGetAddressOf());
  return FAILED(hr) ? u"<failed>" : std::u16string(text.View());
}

// Identity members, get_Initialized and Close all answer before Initialize; Close refuses with not
// initialized.
TEST_F(ComTest, TheDriverDescribesItselfBeforeInitialize) {
  const auto identity = Face<IIviDriverIdentity>();
  EXPECT_EQ(TextOf([&](BSTR* text) { return identity->get_Identifier(text); }), u"Keldarion");
  EXPECT_EQ(TextOf([&](BSTR* text) { return identity->get_SupportedInstrumentModels(text); }),
            kd::KeldarionSupportedInstrumentModels());
  LONG major = 0;
  EXPECT_EQ(identity->get_SpecificationMajorVersion(&major), S_OK);
  EXPECT_EQ(major, 3);
  VARIANT_BOOL initialized = VARIANT_TRUE;
  EXPECT_EQ(Face<IIviDriver>()->get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_FALSE);
  EXPECT_EQ(Face<IIviDriver>()->Close(), com_test::kNotInitialized);
}

TEST_F(ComTest, TheFrameworksUnsupportedMembersNameThemselves) {
  ASSERT_EQ(Initialize(), S_OK);
  const auto utility = Face<IIviDriverUtility>();
  const auto operation = Face<IIviDriverOperation>();
  // The pointer holds its own address as a non-null marker, so the check below shows that the
  // unsupported getter wrote null to its output.
  BSTR warning = reinterpret_cast<BSTR>(&warning);
  // Members of a braced initializer list are evaluated in order, so GetNextInterchangeWarning is
  // the last call and its error information is the one left to read.
  struct Case {
    HRESULT status;
    std::u16string_view name;
  } const cases[] = {
      {utility->LockObject(), u"LockObject"},
      {utility->UnlockObject(), u"UnlockObject"},
      {operation->ClearInterchangeWarnings(), u"ClearInterchangeWarnings"},
      {operation->ResetInterchangeCheck(), u"ResetInterchangeCheck"},
      {operation->GetNextInterchangeWarning(&warning), u"GetNextInterchangeWarning"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, com_test::kMethodNotSupported);
  }
  EXPECT_EQ(warning, nullptr);
  // The error information is the last call's; the texts name the bare
  // member, not the display name.
  EXPECT_EQ(com_test::TakePublishedError().description,
            u"Keldarion: Does not support this class-compliant feature: method GetNextInterchangeWarning.");
  // Calls LockObject again to check its whole error record: the text, the IID of its declaring
  // interface, and a help context of 0.
  EXPECT_EQ(utility->LockObject(), com_test::kMethodNotSupported);
  const com_test::PublishedError error = com_test::TakePublishedError();
  EXPECT_EQ(error.description, u"Keldarion: Does not support this class-compliant feature: method LockObject.");
  EXPECT_EQ(error.guid, IID_IIviDriverUtility);
  EXPECT_EQ(error.helpContext, 0u);
}

TEST_F(ComTest, TheThreeChannelCollectionsListTheSameChannels) {
  // Before Initialize the collection is there, its members are not.
  ComPtr<IKeldarionChannels> channels;
  // The channel collection can be fetched before Initialize, but get_Count refuses there.
  ASSERT_EQ(Face<IKeldarion>()->get_Channels(channels.ReleaseAndGetAddressOf()), S_OK);
  LONG count = -1;
  EXPECT_EQ(channels->get_Count(&count), com_test::kNotInitialized);

  // The stub reports Channel2 and Channel3, while each collection counts three channels and names
  // Channel1 first.
  com_test::StubLog::Get().channelNames = {u"Channel2", u"Channel3"};
  ASSERT_EQ(Initialize(), S_OK);
  const auto scopeChannels = Face<IIviScopeChannels>();
  const auto measurements = Face<IIviScopeMeasurements>();
  LONG counts[3] = {};
  EXPECT_EQ(channels->get_Count(&counts[0]), S_OK);
  EXPECT_EQ(scopeChannels->get_Count(&counts[1]), S_OK);
  EXPECT_EQ(measurements->get_Count(&counts[2]), S_OK);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[2], 3);
  // Indices run from 1, so index 1 through 3 must give "Channel1" through "Channel3".
  for (LONG index = 1; index <= 3; ++index) {
    const std::u16string expected = u"Channel" + kd::AnsiToWide(std::to_string(index));
    EXPECT_EQ(TextOf([&](BSTR* name) { return channels->get_Name(index, name); }), expected);
    EXPECT_EQ(TextOf([&](BSTR* name) { return scopeChannels->get_Name(index, name); }), expected);
    EXPECT_EQ(TextOf([&](BSTR* name) { return measurements->get_Name(index, name); }), expected);
  }

  // Each collection hands out its own interface of one channel object.
  const BStr name(u"  channel2 ");
  ComPtr<IKeldarionChannel> channel;
  ComPtr<IIviScopeChannel> scopeChannel;
  ComPtr<IIviScopeMeasurement> measurement;
  ASSERT_EQ(channels->get_Item(name.Get(), channel.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(scopeChannels->get_Item(name.Get(), scopeChannel.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(measurements->get_Item(name.Get(), measurement.ReleaseAndGetAddressOf()), S_OK);
  // Querying the IKeldarionChannel gives back the very pointers the other two collections
  // returned, so all three hand out interfaces of one channel object.
  EXPECT_EQ(Query<IIviScopeChannel>(channel.Get()).Get(), scopeChannel.Get());
  EXPECT_EQ(Query<IIviScopeMeasurement>(channel.Get()).Get(), measurement.Get());

  // The same self-address marker: index 0 is below the 1-based range, so the call must fail and
  // null the output.
  BSTR out = reinterpret_cast<BSTR>(&out);
  EXPECT_EQ(channels->get_Name(0, &out), com_test::kInvalidValue);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(com_test::TakePublishedError().description,
            u"Keldarion: Invalid value (0) for method get_Name, parameter Index.");
  // Index 4 is one past the count of 3.
  EXPECT_EQ(scopeChannels->get_Name(4, &out), com_test::kInvalidValue);
  const BStr unknown(u"Channel9");
  // An unknown name fails with a driver-specific HRESULT and leaves the output pointer null.
  EXPECT_EQ(measurements->get_Item(unknown.Get(), measurement.ReleaseAndGetAddressOf()), KD_HR(0x80047067));
  EXPECT_FALSE(measurement);
}

TEST_F(ComTest, InitializeAndCloseHaveOneEntryPointBehindEveryInterface) {
  const BStr resource(u"PXI0::5::INSTR");
  const BStr options(u"Simulate=true");
  ASSERT_EQ(Face<IIviScope>()->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()), S_OK);
  // A second Initialize through any interface is refused as IIviDriver's.
  for (IIviDriver* root : {static_cast<IIviDriver*>(Face<IKeldarion>().Get()), Face<IIviDriver>().Get(),
                           static_cast<IIviDriver*>(Face<IIviScope>().Get())}) {
    EXPECT_EQ(root->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()), KD_HR(0x80047061));
    EXPECT_EQ(com_test::TakePublishedError().guid, IID_IIviDriver);
  }
  // Closing through IKeldarion closes the instrument for every interface, as the IIviScope checks
  // below show.
  EXPECT_EQ(Face<IKeldarion>()->Close(), S_OK);
  VARIANT_BOOL initialized = VARIANT_TRUE;
  EXPECT_EQ(Face<IIviScope>()->get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_FALSE);
  EXPECT_EQ(Face<IIviScope>()->Close(), com_test::kNotInitialized);
}

// ---- The method trace ----------------------------------------------------------------------

class TracedDriver : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    // mkdtemp replaces the X characters in place and creates a fresh folder, so each test writes
    // its own trace.
    std::string pattern = (std::filesystem::temp_directory_path() / "com-trace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The base teardown runs first. The error_code overload keeps a failed removal from throwing.
    ComTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::u16string TracedOptions() const {
    // The trace is read back from run.xml in this folder.
    return kd::AnsiToWide("Simulate=true, DriverSetup=Trace=true, TraceName=" + (folder_ / "run").string());
  }
  std::string Content() const {
    // Binary mode keeps the CRLF line ends that the test for the file's end checks.
    std::ifstream file(folder_ / "run.xml", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // "Interface.Member" of each record at the top level, in file order.
  std::vector<std::string> TopLevelRecords() const {
    std::vector<std::string> records;
    std::istringstream lines(Content());
    for (std::string line; std::getline(lines, line);) {
      // Only one leading tab counts. Nested records are indented by two tabs, as the nested-call
      // test shows, so they are left out.
      if (!line.starts_with("\t<Method ")) continue;
      records.push_back(Attribute(line, "Interface") + "." + Attribute(line, "Name"));
    }
    return records;
  }
  static std::string Attribute(const std::string& line, const std::string& name) {
    // Skips past the space, the name, '=' and the quote: for "Name" that is 4 + 3 = 7 characters.
    // The attribute must be present on the line.
    const std::size_t start = line.find(" " + name + "=\"") + name.size() + 3;
    return line.substr(start, line.find('"', start) - start);
  }
  // The text of the first record of `member`, up to its end.
  std::string Record(std::string_view member) const {
    const std::string content = Content();
    const std::size_t start = content.find("<Method Name=\"" + std::string(member) + "\"");
    if (start == std::string::npos) return {};
    // The end marker has one tab, so the closing tags of nested two-tab records inside are passed
    // over.
    return content.substr(start, content.find("\n\t</Method>", start) - start);
  }

  std::filesystem::path folder_;
};

// Each part is searched from the end of the previous match. For "abc", the parts {"a", "c"} pass
// and {"c", "a"} fail.
bool InOrder(const std::string& text, std::initializer_list<std::string_view> parts) {
  std::size_t at = 0;
  for (const std::string_view part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

TEST_F(TracedDriver, EveryMemberLeavesOneRecordNamedAfterItsDeclaringInterfaceAndCloseTheLast) {
  ASSERT_EQ(Initialize(TracedOptions()), S_OK);
  const ComPtr<IUnknown> channel = Channel<IUnknown>();
  // Records written by Initialize are counted so the comparison starts after them.
  const std::size_t before = TopLevelRecords().size();

  std::vector<std::string> expected;
  for (const com_test::RowCall& entry : com_test::RowCalls()) {
    const MemberInfo& row = *entry.row;
    // Close is left out of the loop so that it can run once, at the end, after every other member.
    if (row.memberName == u"Close") continue;
    com_test::Arguments arguments;
    // Each row is called on the object that declares it, with default Arguments; only the record
    // it leaves is checked.
    entry.call(com_test::ObjectOf(row) == ObjectKind::Driver ? driver_.Get() : channel.Get(), arguments);
    expected.push_back(Narrow(row.interfaceName) + "." + Narrow(row.memberName));
  }
  EXPECT_EQ(Face<IIviScope>()->Close(), S_OK);
  expected.push_back("IIviDriver.Close");

  const std::vector<std::string> records = TopLevelRecords();
  // Guards the iterator offset below from passing the end.
  ASSERT_GE(records.size(), before);
  EXPECT_EQ(std::vector<std::string>(records.begin() + static_cast<std::ptrdiff_t>(before), records.end()),
            expected);
  // Close's record is complete, and the file ended with it.
  const std::string content = Content();
  EXPECT_TRUE(content.ends_with("\t</Method>\r\n</TraceRecords>\r\n"));
  VARIANT_BOOL initialized = VARIANT_TRUE;
  EXPECT_EQ(Face<IIviDriver>()->get_Initialized(&initialized), S_OK);
  // Content unchanged after a get_Initialized call means nothing was written once Close had run.
  EXPECT_EQ(Content(), content);
}

TEST_F(TracedDriver, ARecordHoldsTheParametersInDeclaredOrderAndAFailuresText) {
  ASSERT_EQ(Initialize(TracedOptions()), S_OK);
  const auto measurement = Channel<IIviScopeMeasurement>();
  SAFEARRAY* waveform = nullptr;
  double initialX = 0;
  double increment = 0;
  // The trace must list the four parameters in declared order, then the HRESULT, with the out
  // values the simulator gave back.
  ASSERT_EQ(measurement->ReadWaveform(250, &waveform, &initialX, &increment), S_OK);
  SafeArrayDestroy(waveform);
  EXPECT_EQ(Face<IIviDriverUtility>()->LockObject(), com_test::kMethodNotSupported);
  ASSERT_EQ(Face<IIviDriver>()->Close(), S_OK);

  EXPECT_TRUE(InOrder(Record("ReadWaveform"),
                      {"Interface=\"IIviScopeMeasurement\"",
                       "<Parameter Name=\"MaxTimeMilliseconds\" Direction=\"In\" Value=\"250\" DataType=\"Int32\"/>",
                       "<Parameter Name=\"WaveformArray\" Direction=\"Out\" NumDims=\"1\" DimSizes=\"1\" "
                       "DataType=\"Double[]\"/>",
                       "<Parameter Name=\"InitialX\" Direction=\"Out\" Value=\"0.5\" DataType=\"Double\"/>",
                       "<Parameter Name=\"XIncrement\" Direction=\"Out\" Value=\"0.5\" DataType=\"Double\"/>",
                       "<HRESULT Value=\"0x00000000\"/>"}))
      << Record("ReadWaveform");
  EXPECT_TRUE(InOrder(Record("LockObject"),
                      {"Interface=\"IIviDriverUtility\"",
                       "<HRESULT Value=\"0x80047011\" Message=\"Keldarion: Does not support this "
                       "class-compliant feature: method LockObject.\"/>"}))
      << Record("LockObject");
}

// The caller's variables start non-zero, so a traced 0, false or empty val shows that val was
// reset. "(not set)" for InitialX shows that the 3.0 left in place was not read.
TEST_F(TracedDriver, AFailedCallShowsValAsItsResetValueAndOtherOutputsAsNotSet) {
  ASSERT_EQ(Initialize(TracedOptions()), S_OK);
  for (const char16_t* operation : {u"get_TimePerRecord", u"get_Source", u"FetchWaveform"}) {
    com_test::StubLog::Get().Act(operation, com_test::StubAction::Fail);
  }
  double seconds = 7.0;
  EXPECT_EQ(Face<IIviScopeAcquisition>()->get_TimePerRecord(&seconds), com_test::kStubFailure);
  VARIANT_BOOL continuous = VARIANT_TRUE;
  // get_Continuous is unsupported rather than stubbed to fail, and it too must trace its val reset
  // to false.
  EXPECT_EQ(Face<IIviScopeTrigger>()->get_Continuous(&continuous), com_test::kMethodNotSupported);
  BSTR source = nullptr;
  EXPECT_EQ(Face<IIviScopeTrigger>()->get_Source(&source), com_test::kStubFailure);
  SAFEARRAY* waveform = nullptr;
  double initialX = 3.0;
  double increment = 4.0;
  EXPECT_EQ(Channel<IIviScopeMeasurement>()->FetchWaveform(&waveform, &initialX, &increment),
            com_test::kStubFailure);
  ASSERT_EQ(Face<IIviDriver>()->Close(), S_OK);

  const std::pair<std::string_view, std::string_view> expected[] = {
      {"get_TimePerRecord", "<Parameter Name=\"val\" Direction=\"Out\" Value=\"0\" DataType=\"Double\"/>"},
      {"get_Continuous", "<Parameter Name=\"val\" Direction=\"Out\" Value=\"false\" DataType=\"Boolean\"/>"},
      {"get_Source", "<Parameter Name=\"val\" Direction=\"Out\" Value=\"\" DataType=\"String\"/>"},
      // The caller's own variables: what a failed call left there is not read.
      {"FetchWaveform", "<Parameter Name=\"InitialX\" Direction=\"Out\" Value=\"(not set)\" DataType=\"Double\"/>"},
  };
  for (const auto& [member, parameter] : expected) {
    EXPECT_TRUE(InOrder(Record(member), {parameter})) << Record(member);
  }
}

TEST_F(TracedDriver, TheMembersADriverCallsOnItselfAreTracedInsideTheCallersRecord) {
  ASSERT_EQ(Initialize(TracedOptions()), S_OK);
  // Cache is turned off first, so reading true back afterwards shows that ResetWithDefaults really
  // set it.
  ASSERT_EQ(Face<IIviDriverOperation>()->put_Cache(VARIANT_FALSE), S_OK);
  ASSERT_EQ(Face<IIviDriverUtility>()->ResetWithDefaults(), S_OK);
  VARIANT_BOOL cache = VARIANT_FALSE;
  ASSERT_EQ(Face<IIviDriverOperation>()->get_Cache(&cache), S_OK);
  EXPECT_EQ(cache, VARIANT_TRUE);
  ASSERT_EQ(Face<IIviDriver>()->Close(), S_OK);

  const std::string record = Record("ResetWithDefaults");
  // The put_ calls appear at two tabs inside ResetWithDefaults' record, in this order, before its
  // own HRESULT.
  EXPECT_TRUE(InOrder(record, {"\t\t<Method Name=\"put_Cache\" Interface=\"IIviDriverOperation\"",
                               "\t\t<Method Name=\"put_InterchangeCheck\" Interface=\"IIviDriverOperation\"",
                               "\t\t<Method Name=\"put_QueryInstrumentStatus\" Interface=\"IIviDriverOperation\"",
                               "\t\t<Method Name=\"put_RangeCheck\" Interface=\"IIviDriverOperation\"",
                               "\t\t<Method Name=\"put_RecordCoercions\" Interface=\"IIviDriverOperation\"",
                               "\t\t<Method Name=\"put_Simulate\" Interface=\"IIviDriverOperation\"",
                               "\t\t<HRESULT Value=\"0x00000000\"/>"}))
      << record;
}

TEST_F(TracedDriver, TheRecordOfAnImplementationThatThrowsCarriesTheHresultTheClientGets) {
  ASSERT_EQ(Initialize(TracedOptions()), S_OK);
  const auto acquisition = Face<IIviScopeAcquisition>();
  double value = 0;
  // A bad_alloc thrown by the stub reaches the client as E_OUTOFMEMORY, and any other exception as
  // E_UNEXPECTED.
  for (const auto& [action, status] : {std::pair{com_test::StubAction::ThrowBadAlloc, E_OUTOFMEMORY},
                                       std::pair{com_test::StubAction::ThrowOther, E_UNEXPECTED}}) {
    com_test::StubLog::Get().Act(u"get_TimePerRecord", action);
    EXPECT_EQ(acquisition->get_TimePerRecord(&value), status);
  }
  ASSERT_EQ(Face<IIviDriver>()->Close(), S_OK);
  const std::string content = Content();
  // The two records must carry the same HRESULTs the client got: 0x8007000E for E_OUTOFMEMORY and
  // 0x8000FFFF for E_UNEXPECTED, in call order.
  EXPECT_TRUE(InOrder(content, {"<Method Name=\"get_TimePerRecord\"", "<HRESULT Value=\"0x8007000E\"/>",
                                "<Method Name=\"get_TimePerRecord\"", "<HRESULT Value=\"0x8000FFFF\"/>"}))
      << content;
}

}  // namespace
