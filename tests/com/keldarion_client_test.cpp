// A client of the Keldarion driver object, holding nothing but the IVI
// interface declarations and IKeldarion: it drives a simulated instrument
// through every member of every interface and checks each answer against
// what the IviScope driver must give. The method trace of the run shows
// that every one of the members was called.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "com/keldarion_objects.h"
#include "com/member_info.h"
#include "com/module_lock.h"
#include "core/model_table.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/safearray_holder.h"
#include "tests/core/support/reporter_fixtures.h"

namespace {

using core_test::Narrow;
using core_test::TakePublishedError;

// Driver-specific status codes. Every check compares for exact equality, so an answer with any
// other code fails, even another success code.
constexpr HRESULT kNotSupported = KD_HR(0x80047011);
constexpr HRESULT kNotInitialized = KD_HR(0x8004701D);
constexpr HRESULT kValueNotSupported = KD_HR(0x80047013);
constexpr HRESULT kInvalidValue = KD_HR(0x80047010);
constexpr HRESULT kAlreadyInitialized = KD_HR(0x80047061);
constexpr HRESULT kCannotChangeSimulation = KD_HR(0x80047062);
constexpr HRESULT kSelfTestNotSupported = KD_HR(0x00047067);

// Queries the object for Interface and records a failed query as a test failure. It uses EXPECT,
// not ASSERT, so the helper can still return a value, and the caller gets whatever pointer face
// holds.
template <class Interface>
ComPtr<Interface> As(IUnknown* object) {
  ComPtr<Interface> face;
  EXPECT_EQ(object->QueryInterface(kd_uuidof<Interface>, face.ReleaseAndGetVoidAddressOf()), S_OK);
  return face;
}

// A string getter's answer; "<hr>" with the status when it fails.
std::u16string Text(const std::function<HRESULT(BSTR*)>& get) {
  // The BStr owns the returned string and frees it when Text returns. A failing getter gives the
  // fixed text "<failed>", so comparing it with any expected string still fails visibly.
  BStr text;
  const HRESULT hr = get(text.ReleaseAndGetAddressOf());
  return SUCCEEDED(hr) ? std::u16string(text.View()) : u"<failed>";
}

// Runs a getter and checks its status against expected (S_OK unless given). The value is
// value-initialized (0, 0.0 or VARIANT_FALSE), so a getter that fails without writing still
// returns a known value.
template <class T>
T Value(const std::function<HRESULT(T*)>& get, HRESULT expected = S_OK) {
  T value{};
  EXPECT_EQ(get(&value), expected);
  return value;
}

// A member that is not supported: message 9 naming the call.
void ExpectNotSupported(HRESULT hr, std::u16string_view display) {
  // Checks the status and also takes the error the driver published, so every unsupported call
  // must both fail and leave this exact description. For example, display "LockObject" expects
  // "...feature: method LockObject.", and "IIviScopeTrigger.Modifier" is spliced in the same way.
  EXPECT_EQ(hr, kNotSupported) << Narrow(display);
  EXPECT_EQ(TakePublishedError().description,
            u"Keldarion: Does not support this class-compliant feature: method " + std::u16string(display) + u".");
}

// Each test gets its own COM apartment, its own temporary folder for trace output, and a new
// driver object created as a plain IUnknown. The tests reach every interface of that one object by
// QueryInterface.
class KeldarionClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // apartment_ starts as E_FAIL. If this call or a later ASSERT fails, TearDown still runs and
    // calls CoUninitialize only when CoInitializeEx succeeded.
    apartment_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(SUCCEEDED(apartment_));
    // The lock count is taken before the driver is created. TearDown compares against it after
    // releasing the driver, to catch any object the tests leaked.
    locks_ = kd::com::ModuleLockCount();
    std::string pattern = (std::filesystem::temp_directory_path() / "keldarion-client-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern then holds the real
    // folder name that is stored next.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ASSERT_EQ(kd::com::CreateKeldarion(nullptr, IID_IUnknown, driver_.ReleaseAndGetVoidAddressOf()), S_OK);
  }
  void TearDown() override {
    // The driver must be released before the lock count is compared. Otherwise the fixture's own
    // reference would always show up as a leaked object.
    driver_ = nullptr;
    EXPECT_EQ(kd::com::ModuleLockCount(), locks_) << "an object of the driver was left alive";
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // Clears any error object a test left on the thread, so it cannot carry into the next test.
    SetErrorInfo(0, nullptr);
    if (SUCCEEDED(apartment_)) CoUninitialize();
  }

  // Every member the trace recorded, "Interface.Member", at any depth.
  std::set<std::string> TracedMembers() const {
    std::set<std::string> members;
    // The trace file sits in the test's temporary folder. The main test names it through the
    // TraceName option, and this helper reads it as run.xml.
    std::ifstream file(folder_ / "run.xml");
    for (std::string line; std::getline(file, line);) {
      const std::size_t at = line.find("<Method Name=\"");
      if (at == std::string::npos) continue;
      // 14 is the length of `<Method Name="`, so name indexes the first character of the member
      // name. Likewise 11 is the length of `Interface="`. A line such as `<Method Name="Reset"
      // Interface="IIviDriverUtility">` yields "IIviDriverUtility.Reset".
      const std::size_t name = at + 14;
      // The Interface attribute is searched from the start of the line, so each Method line is
      // expected to carry it on that same line.
      const std::size_t face = line.find("Interface=\"") + 11;
      // Each substring runs from the opening quote's following character up to the next quote.
      // Nested calls appear as their own lines and are collected too, and the set drops repeats.
      members.insert(line.substr(face, line.find('"', face) - face) + "." +
                     line.substr(name, line.find('"', name) - name));
    }
    return members;
  }

  core_test::ScopedDriverRegistration registration_;
  HRESULT apartment_ = E_FAIL;
  LONG locks_ = 0;
  std::filesystem::path folder_;
  ComPtr<IUnknown> driver_;
};

// The members that work before Initialize (and after it: they are called in
// both states, so that the trace sees them).
void CallTheMembersWithoutTheCheck(IUnknown* driver) {
  // Each As call queries the same driver object, so all these interfaces share one state.
  const auto keldarion = As<IKeldarion>(driver);
  const auto scope = As<IIviScope>(driver);
  const auto trigger = As<IIviScopeTrigger>(driver);
  ComPtr<IKeldarionChannels> channels;
  // Every sub-object getter here is checked only for S_OK. The pointers matter only where later
  // calls use them.
  EXPECT_EQ(keldarion->get_Channels(channels.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IIviDriverOperation> operation;
  ComPtr<IIviDriverIdentity> identity;
  ComPtr<IIviDriverUtility> utility;
  EXPECT_EQ(keldarion->get_DriverOperation(operation.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(keldarion->get_Identity(identity.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(keldarion->get_Utility(utility.ReleaseAndGetAddressOf()), S_OK);
  // The identity strings and specification version are fixed values of the driver. They must read
  // the same before and after Initialize.
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_Identifier(v); }), u"Keldarion");
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_SupportedInstrumentModels(v); }),
            kd::KeldarionSupportedInstrumentModels());
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return identity->get_SpecificationMajorVersion(v); }), 3);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return identity->get_SpecificationMinorVersion(v); }), 0);
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_Description(v); }), u"IVI Driver for Keldarion");
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_Revision(v); }), u"1.2.0.0");
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_Vendor(v); }), u"Volkarn");

  // One pointer is reused for every sub-interface getter. ReleaseAndGetAddressOf releases the
  // previous one each time. The reinterpret_cast only retypes the out parameter, since just the
  // status is checked.
  ComPtr<IUnknown> part;
  EXPECT_EQ(scope->get_Acquisition(reinterpret_cast<IIviScopeAcquisition**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(scope->get_Channels(reinterpret_cast<IIviScopeChannels**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(scope->get_Measurements(reinterpret_cast<IIviScopeMeasurements**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(scope->get_ReferenceLevel(reinterpret_cast<IIviScopeReferenceLevel**>(part.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(scope->get_Trigger(reinterpret_cast<IIviScopeTrigger**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(trigger->get_AcLine(reinterpret_cast<IIviScopeTriggerAcLine**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(trigger->get_Edge(reinterpret_cast<IIviScopeTriggerEdge**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(trigger->get_Glitch(reinterpret_cast<IIviScopeTriggerGlitch**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(trigger->get_Runt(reinterpret_cast<IIviScopeTriggerRunt**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(trigger->get_TV(reinterpret_cast<IIviScopeTriggerTv**>(part.ReleaseAndGetAddressOf())), S_OK);
  EXPECT_EQ(trigger->get_Width(reinterpret_cast<IIviScopeTriggerWidth**>(part.ReleaseAndGetAddressOf())), S_OK);
}

// Runs after a simulated, traced Initialize. resource is the descriptor passed to Initialize, and
// the driver must echo it back.
void CallTheInherentMembers(IUnknown* driver, std::u16string_view resource) {
  const auto operation = As<IIviDriverOperation>(driver);
  EXPECT_EQ(Text([&](BSTR* v) { return operation->get_LogicalName(v); }), u"");
  EXPECT_EQ(Text([&](BSTR* v) { return operation->get_IoResourceDescriptor(v); }), resource);
  // DriverSetup must still contain the Trace=true setting that came in through the option string.
  EXPECT_NE(Text([&](BSTR* v) { return operation->get_DriverSetup(v); }).find(u"Trace=true"), std::u16string::npos);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_Cache(v); }), VARIANT_TRUE);
  // Cache is turned off here, and ResetWithDefaults must turn it back on further down.
  EXPECT_EQ(operation->put_Cache(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_Cache(v); }), VARIANT_FALSE);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_InterchangeCheck(v); }), VARIANT_FALSE);
  // Turning InterchangeCheck on is refused with kValueNotSupported. The other flags accept the
  // change.
  EXPECT_EQ(operation->put_InterchangeCheck(VARIANT_TRUE), kValueNotSupported);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_QueryInstrumentStatus(v); }),
            VARIANT_FALSE);
  EXPECT_EQ(operation->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_RangeCheck(v); }), VARIANT_TRUE);
  EXPECT_EQ(operation->put_RangeCheck(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_RecordCoercions(v); }), VARIANT_FALSE);
  EXPECT_EQ(operation->put_RecordCoercions(VARIANT_TRUE), S_OK);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_Simulate(v); }), VARIANT_TRUE);
  // Simulation cannot change after Initialize. Putting the value it already has (true) is
  // accepted.
  EXPECT_EQ(operation->put_Simulate(VARIANT_FALSE), kCannotChangeSimulation);
  EXPECT_EQ(operation->put_Simulate(VARIANT_TRUE), S_OK);
  EXPECT_EQ(operation->InvalidateAllAttributes(), S_OK);
  // No coercion record is waiting here, so the getter succeeds with empty text.
  EXPECT_EQ(Text([&](BSTR* v) { return operation->GetNextCoercionRecord(v); }), u"");
  ExpectNotSupported(operation->ClearInterchangeWarnings(), u"ClearInterchangeWarnings");
  BSTR warning = nullptr;
  ExpectNotSupported(operation->GetNextInterchangeWarning(&warning), u"GetNextInterchangeWarning");
  // The failed getter must leave the client's null pointer alone, so no string is handed out to
  // free.
  EXPECT_EQ(warning, nullptr);
  ExpectNotSupported(operation->ResetInterchangeCheck(), u"ResetInterchangeCheck");

  const auto identity = As<IIviDriverIdentity>(driver);
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_InstrumentManufacturer(v); }), u"Volkarn");
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_InstrumentModel(v); }), kd::KeldarionDefaultModel());
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_InstrumentFirmwareRevision(v); }), u"Sim1.2.0.0");
  EXPECT_EQ(Text([&](BSTR* v) { return identity->get_GroupCapabilities(v); }), u"IviScopeBase");

  const auto utility = As<IIviDriverUtility>(driver);
  EXPECT_EQ(utility->Reset(), S_OK);
  EXPECT_EQ(utility->ResetWithDefaults(), S_OK);
  // The configured flags are back.
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return operation->get_Cache(v); }), VARIANT_TRUE);
  // SelfTest returns kSelfTestNotSupported and sets result to 0, overwriting the -1 the client
  // passed.
  EXPECT_EQ(utility->Disable(), S_OK);
  LONG result = -1;
  BStr message;
  EXPECT_EQ(utility->SelfTest(&result, message.ReleaseAndGetAddressOf()), kSelfTestNotSupported);
  EXPECT_EQ(result, 0);
  LONG code = -1;
  // Only the status and a non-null message are checked. The error code is not compared.
  EXPECT_EQ(utility->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_FALSE(message.IsNull());
  ExpectNotSupported(utility->LockObject(), u"LockObject");
  ExpectNotSupported(utility->UnlockObject(), u"UnlockObject");

  const auto channels = As<IKeldarionChannels>(driver);
  // There is one channel. An empty name given to get_Item still resolves to it.
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return channels->get_Count(v); }), 1);
  EXPECT_EQ(Text([&](BSTR* v) { return channels->get_Name(1, v); }), u"Channel1");
  ComPtr<IKeldarionChannel> channel;
  const BStr any(u"");
  EXPECT_EQ(channels->get_Item(any.Get(), channel.ReleaseAndGetAddressOf()), S_OK);
}

// Times per record whose sample rates are whole numbers exactly.
constexpr double kTimePerRecord = 1.0 / (1 << 28);
// 1/2^27 is exact in binary, so after ConfigureRecord the time per record reads back bit-for-bit.
// CallTheChannelMembers also expects it as the waveform increment.
constexpr double kRecordTimePerRecord = 1.0 / (1 << 27);

// Leaves the record at 2048 points and 1/2^27 s. CallTheChannelMembers depends on both values, so
// it must run after this function.
void CallTheAcquisitionMembers(IUnknown* driver) {
  const auto acquisition = As<IIviScopeAcquisition>(driver);
  EXPECT_EQ(acquisition->put_TimePerRecord(kTimePerRecord), S_OK);
  EXPECT_EQ(Value<double>([&](double* v) { return acquisition->get_TimePerRecord(v); }), kTimePerRecord);
  // With a time per record of 1/2^28, the rate read back is exactly 2^28 (268435456). The powers
  // of two are what let EXPECT_EQ compare it without a tolerance.
  EXPECT_EQ(Value<double>([&](double* v) { return acquisition->get_SampleRate(v); }), 1 << 28);
  EXPECT_EQ(acquisition->put_NumberOfPointsMin(1000), S_OK);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return acquisition->get_NumberOfPointsMin(v); }), 1000);
  // With no other length configured, the record length reads back as the minimum just set, 1000.
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return acquisition->get_RecordLength(v); }), 1000);
  EXPECT_EQ(acquisition->put_StartTime(1e-6), S_OK);
  EXPECT_DOUBLE_EQ(Value<double>([&](double* v) { return acquisition->get_StartTime(v); }), 1e-6);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return acquisition->get_Type(v); }), IviScopeAcquisitionTypeNormal);
  EXPECT_EQ(acquisition->put_Type(IviScopeAcquisitionTypeNormal), S_OK);
  // Only the normal acquisition type is accepted. Average is refused with kValueNotSupported.
  EXPECT_EQ(acquisition->put_Type(IviScopeAcquisitionTypeAverage), kValueNotSupported);
  EXPECT_EQ(acquisition->ConfigureRecord(kRecordTimePerRecord, 2048, 0.0), S_OK);
  EXPECT_EQ(Value<double>([&](double* v) { return acquisition->get_TimePerRecord(v); }), kRecordTimePerRecord);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return acquisition->get_RecordLength(v); }), 2048);
  // The refused time per record stops ConfigureRecord before the points.
  EXPECT_EQ(acquisition->ConfigureRecord(0.0, 4096, 0.0), kValueNotSupported);
  // The record length is still 2048, not 4096, which confirms that the refused call left the
  // points unchanged.
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return acquisition->get_RecordLength(v); }), 2048);

  LONG value = -1;
  ExpectNotSupported(acquisition->get_NumberOfAverages(&value), u"IIviScopeAcquisition.NumberOfAverages");
  // value started at -1 and is now 0, so a failing getter must clear its output before returning.
  EXPECT_EQ(value, 0);
  ExpectNotSupported(acquisition->put_NumberOfAverages(4), u"IIviScopeAcquisition.NumberOfAverages");
  ExpectNotSupported(acquisition->get_NumberOfEnvelopes(&value), u"IIviScopeAcquisition.NumberOfEnvelopes");
  ExpectNotSupported(acquisition->put_NumberOfEnvelopes(4), u"IIviScopeAcquisition.NumberOfEnvelopes");
  ExpectNotSupported(acquisition->get_Interpolation(&value), u"IIviScopeAcquisition.Interpolation");
  ExpectNotSupported(acquisition->put_Interpolation(1), u"IIviScopeAcquisition.Interpolation");
  ExpectNotSupported(acquisition->get_SampleMode(&value), u"IIviScopeAcquisition.SampleMode");

  const auto measurements = As<IIviScopeMeasurements>(driver);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return measurements->get_Count(v); }), 1);
  EXPECT_EQ(Text([&](BSTR* v) { return measurements->get_Name(1, v); }), u"Channel1");
  ComPtr<IIviScopeMeasurement> measurement;
  const BStr first(u"Channel1");
  EXPECT_EQ(measurements->get_Item(first.Get(), measurement.ReleaseAndGetAddressOf()), S_OK);
  // In simulation the acquisition completes at once, so Status reads Complete straight after
  // Initiate.
  EXPECT_EQ(measurements->Initiate(), S_OK);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return measurements->Status(v); }), IviScopeAcquisitionStatusComplete);
  EXPECT_EQ(measurements->Abort(), S_OK);
  ExpectNotSupported(measurements->AutoSetup(), u"IIviScopeMeasurements.AutoSetup");
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  // A NaN element counts as invalid, and an ordinary number such as 1.5 does not.
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return measurements->IsWaveformElementInvalid(notANumber, v); }),
            VARIANT_TRUE);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return measurements->IsWaveformElementInvalid(1.5, v); }),
            VARIANT_FALSE);

  const auto channels = As<IIviScopeChannels>(driver);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return channels->get_Count(v); }), 1);
  EXPECT_EQ(Text([&](BSTR* v) { return channels->get_Name(1, v); }), u"Channel1");
  ComPtr<IIviScopeChannel> channel;
  // The same "Channel1" string names the measurement above and the channel here.
  EXPECT_EQ(channels->get_Item(first.Get(), channel.ReleaseAndGetAddressOf()), S_OK);
}

void CallTheTriggerMembers(IUnknown* driver) {
  const auto level = As<IIviScopeReferenceLevel>(driver);
  // real and number start at -1 and are reused by every unsupported getter below. Only the first
  // getter's clearing to 0.0 is checked.
  double real = -1;
  ExpectNotSupported(level->Configure(0.1, 0.5, 0.9), u"IIviScopeReferenceLevel.Configure");
  ExpectNotSupported(level->get_High(&real), u"IIviScopeReferenceLevel.High");
  EXPECT_EQ(real, 0.0);
  ExpectNotSupported(level->put_High(0.9), u"IIviScopeReferenceLevel.High");
  ExpectNotSupported(level->get_Low(&real), u"IIviScopeReferenceLevel.Low");
  ExpectNotSupported(level->put_Low(0.1), u"IIviScopeReferenceLevel.Low");
  ExpectNotSupported(level->get_Mid(&real), u"IIviScopeReferenceLevel.Mid");
  ExpectNotSupported(level->put_Mid(0.5), u"IIviScopeReferenceLevel.Mid");

  const auto trigger = As<IIviScopeTrigger>(driver);
  // A holdoff of 0.0 is accepted and any other value is kInvalidValue. The same rule holds for
  // put_Holdoff below.
  EXPECT_EQ(trigger->Configure(IviScopeTriggerEdge, 0.0), S_OK);
  EXPECT_EQ(trigger->Configure(IviScopeTriggerEdge, 1e-6), kInvalidValue);
  VARIANT_BOOL flag = VARIANT_TRUE;
  ExpectNotSupported(trigger->put_Continuous(VARIANT_TRUE), u"IIviScopeTrigger.Continuous");
  ExpectNotSupported(trigger->get_Continuous(&flag), u"IIviScopeTrigger.Continuous");
  // flag started as VARIANT_TRUE and the failed getter cleared it.
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(trigger->put_Coupling(IviScopeTriggerCouplingAC), S_OK);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return trigger->get_Coupling(v); }), IviScopeTriggerCouplingAC);
  EXPECT_EQ(trigger->put_Level(0.25), S_OK);
  EXPECT_DOUBLE_EQ(Value<double>([&](double* v) { return trigger->get_Level(v); }), 0.25);
  LONG number = -1;
  ExpectNotSupported(trigger->put_Modifier(IviScopeTriggerModifierNone), u"IIviScopeTrigger.Modifier");
  ExpectNotSupported(trigger->get_Modifier(&number), u"IIviScopeTrigger.Modifier");
  const BStr channel1(u"Channel1");
  EXPECT_EQ(trigger->put_Source(channel1.Get()), S_OK);
  EXPECT_EQ(Text([&](BSTR* v) { return trigger->get_Source(v); }), u"Channel1");
  EXPECT_EQ(trigger->put_Holdoff(0.0), S_OK);
  EXPECT_EQ(trigger->put_Holdoff(1e-6), kInvalidValue);
  // The refused holdoff of 1e-6 left the stored 0.0 unchanged.
  EXPECT_EQ(Value<double>([&](double* v) { return trigger->get_Holdoff(v); }), 0.0);
  EXPECT_EQ(trigger->put_Type(IviScopeTriggerEdge), S_OK);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return trigger->get_Type(v); }), IviScopeTriggerEdge);

  const auto acLine = As<IIviScopeTriggerAcLine>(driver);
  ExpectNotSupported(acLine->put_Slope(IviScopeACLineSlopePositive), u"IIviScopeTriggerAcLine.Slope");
  ExpectNotSupported(acLine->get_Slope(&number), u"IIviScopeTriggerAcLine.Slope");

  const auto edge = As<IIviScopeTriggerEdge>(driver);
  const BStr external(u"VAL_EXTERNAL");
  // Edge Configure writes the source and level shared with IIviScopeTrigger, and sets its own
  // slope. The trigger getters read them back as VAL_EXTERNAL and 0.5.
  EXPECT_EQ(edge->Configure(external.Get(), 0.5, IviScopeTriggerSlopeNegative), S_OK);
  EXPECT_EQ(Text([&](BSTR* v) { return trigger->get_Source(v); }), u"VAL_EXTERNAL");
  EXPECT_DOUBLE_EQ(Value<double>([&](double* v) { return trigger->get_Level(v); }), 0.5);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return edge->get_Slope(v); }), IviScopeTriggerSlopeNegative);
  EXPECT_EQ(edge->put_Slope(IviScopeTriggerSlopePositive), S_OK);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return edge->get_Slope(v); }), IviScopeTriggerSlopePositive);

  const auto glitch = As<IIviScopeTriggerGlitch>(driver);
  ExpectNotSupported(glitch->Configure(channel1.Get(), 0.1, 1e-6, 1, 1), u"IIviScopeTriggerGlitch.Configure");
  ExpectNotSupported(glitch->put_condition(1), u"IIviScopeTriggerGlitch.condition");
  ExpectNotSupported(glitch->get_condition(&number), u"IIviScopeTriggerGlitch.condition");
  ExpectNotSupported(glitch->put_polarity(1), u"IIviScopeTriggerGlitch.polarity");
  ExpectNotSupported(glitch->get_polarity(&number), u"IIviScopeTriggerGlitch.polarity");
  ExpectNotSupported(glitch->put_Width(1e-6), u"IIviScopeTriggerGlitch.Width");
  ExpectNotSupported(glitch->get_Width(&real), u"IIviScopeTriggerGlitch.Width");

  // The runt, TV and width triggers set their source (width: its level
  // too) and then answer that the rest is not supported.
  const auto runt = As<IIviScopeTriggerRunt>(driver);
  // The source alternates between trigger calls: edge sets VAL_EXTERNAL, runt sets Channel1, TV
  // sets VAL_EXTERNAL again, and width sets Channel1. Each check therefore sees a change that only
  // that Configure could have made, even though the call itself fails.
  ExpectNotSupported(runt->Configure(channel1.Get(), 0.1, 0.9, 1), u"IIviScopeTriggerRunt.Configure");
  EXPECT_EQ(Text([&](BSTR* v) { return trigger->get_Source(v); }), u"Channel1");
  ExpectNotSupported(runt->put_polarity(1), u"IIviScopeTriggerRunt.polarity");
  ExpectNotSupported(runt->get_polarity(&number), u"IIviScopeTriggerRunt.polarity");
  ExpectNotSupported(runt->put_ThresholdHigh(0.9), u"IIviScopeTriggerRunt.ThresholdHigh");
  ExpectNotSupported(runt->get_ThresholdHigh(&real), u"IIviScopeTriggerRunt.ThresholdHigh");
  ExpectNotSupported(runt->put_ThresholdLow(0.1), u"IIviScopeTriggerRunt.ThresholdLow");
  ExpectNotSupported(runt->get_ThresholdLow(&real), u"IIviScopeTriggerRunt.ThresholdLow");

  const auto tv = As<IIviScopeTriggerTv>(driver);
  ExpectNotSupported(tv->Configure(external.Get(), 1, 1, 1), u"IIviScopeTriggerTv.Configure");
  EXPECT_EQ(Text([&](BSTR* v) { return trigger->get_Source(v); }), u"VAL_EXTERNAL");
  ExpectNotSupported(tv->put_LineNumber(5), u"IIviScopeTriggerTv.LineNumber");
  ExpectNotSupported(tv->get_LineNumber(&number), u"IIviScopeTriggerTv.LineNumber");
  ExpectNotSupported(tv->put_Event(1), u"IIviScopeTriggerTv.Event");
  ExpectNotSupported(tv->get_Event(&number), u"IIviScopeTriggerTv.Event");
  ExpectNotSupported(tv->put_polarity(1), u"IIviScopeTriggerTv.polarity");
  ExpectNotSupported(tv->get_polarity(&number), u"IIviScopeTriggerTv.polarity");
  ExpectNotSupported(tv->put_SignalFormat(1), u"IIviScopeTriggerTv.SignalFormat");
  ExpectNotSupported(tv->get_SignalFormat(&number), u"IIviScopeTriggerTv.SignalFormat");

  const auto width = As<IIviScopeTriggerWidth>(driver);
  ExpectNotSupported(width->Configure(channel1.Get(), 0.75, 1e-6, 2e-6, 1, 1), u"IIviScopeTriggerWidth.Configure");
  EXPECT_EQ(Text([&](BSTR* v) { return trigger->get_Source(v); }), u"Channel1");
  // Width Configure stores its level (0.75, replacing the edge's 0.5) before answering not
  // supported.
  EXPECT_DOUBLE_EQ(Value<double>([&](double* v) { return trigger->get_Level(v); }), 0.75);
  ExpectNotSupported(width->put_condition(1), u"IIviScopeTriggerWidth.condition");
  ExpectNotSupported(width->get_condition(&number), u"IIviScopeTriggerWidth.condition");
  ExpectNotSupported(width->put_polarity(1), u"IIviScopeTriggerWidth.polarity");
  ExpectNotSupported(width->get_polarity(&number), u"IIviScopeTriggerWidth.polarity");
  ExpectNotSupported(width->put_ThresholdLow(1e-6), u"IIviScopeTriggerWidth.ThresholdLow");
  ExpectNotSupported(width->get_ThresholdLow(&real), u"IIviScopeTriggerWidth.ThresholdLow");
  ExpectNotSupported(width->put_ThresholdHigh(2e-6), u"IIviScopeTriggerWidth.ThresholdHigh");
  ExpectNotSupported(width->get_ThresholdHigh(&real), u"IIviScopeTriggerWidth.ThresholdHigh");
}

void CallTheChannelMembers(IUnknown* driver) {
  ComPtr<IKeldarionChannel> item;
  const BStr first(u"Channel1");
  // If the item cannot be obtained, the function stops here, because every later call uses the
  // channel.
  ASSERT_EQ(As<IKeldarionChannels>(driver)->get_Item(first.Get(), item.ReleaseAndGetAddressOf()), S_OK);
  // The channel item itself answers both IIviScopeChannel and IIviScopeMeasurement, and both
  // interfaces act on the same channel.
  const auto channel = As<IIviScopeChannel>(item.Get());
  const auto measurement = As<IIviScopeMeasurement>(item.Get());

  // A channel that is not enabled gives no waveform.
  SafeArrayHolder waveform;
  double initialX = 0.0;
  double increment = 0.0;
  // The fetch before the channel is enabled must fail with this status and give no waveform.
  EXPECT_EQ(measurement->FetchWaveform(waveform.ReleaseAndGetAddressOf(), &initialX, &increment),
            KD_HR(0x80042001));

  // Configure sets range, offset, coupling, probe attenuation and enabled in one call. Each getter
  // below reads its value back exactly.
  EXPECT_EQ(channel->Configure(2.0, 0.1, IviScopeVerticalCouplingAC, 10.0, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Value<double>([&](double* v) { return channel->get_Range(v); }), 2.0);
  EXPECT_EQ(Value<double>([&](double* v) { return channel->get_Offset(v); }), 0.1);
  EXPECT_EQ(Value<LONG>([&](LONG* v) { return channel->get_Coupling(v); }), IviScopeVerticalCouplingAC);
  EXPECT_EQ(Value<double>([&](double* v) { return channel->get_ProbeAttenuation(v); }), 10.0);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return channel->get_Enabled(v); }), VARIANT_TRUE);
  EXPECT_EQ(channel->ConfigureCharacteristics(50.0, 2e6), S_OK);
  EXPECT_EQ(Value<double>([&](double* v) { return channel->get_InputImpedance(v); }), 50.0);
  EXPECT_EQ(Value<double>([&](double* v) { return channel->get_InputFrequencyMax(v); }), 2e6);
  EXPECT_EQ(channel->put_Range(1.0), S_OK);
  EXPECT_EQ(channel->put_Offset(0.0), S_OK);
  EXPECT_EQ(channel->put_Coupling(IviScopeVerticalCouplingDC), S_OK);
  EXPECT_EQ(channel->put_ProbeAttenuation(1.0), S_OK);
  EXPECT_EQ(channel->put_InputImpedance(1e6), S_OK);
  EXPECT_EQ(channel->put_InputFrequencyMax(1e8), S_OK);
  EXPECT_EQ(channel->put_Enabled(VARIANT_TRUE), S_OK);
  double sense = -1;
  // ProbeSense is the one channel member that is not supported. Its failing getter clears sense
  // from -1 to 0.0.
  ExpectNotSupported(channel->get_ProbeSense(&sense), u"IIviScopeChannel.ProbeSense");
  EXPECT_EQ(sense, 0.0);

  // The synthetic waveform: one point per sample of the record, at the
  // record's time per point, starting at 0 V.
  EXPECT_EQ(measurement->FetchWaveform(waveform.ReleaseAndGetAddressOf(), &initialX, &increment), S_OK);
  LONG upper = -1;
  // UBound gives the highest index, so 2047 means 2048 points, the record length set by
  // ConfigureRecord.
  SafeArrayGetUBound(waveform.Get(), 1, &upper);
  EXPECT_EQ(upper + 1, 2048);
  EXPECT_EQ(increment, kRecordTimePerRecord);
  {
    // The access is held only inside this block, so the array is no longer accessed when the next
    // ReleaseAndGetAddressOf replaces it.
    SafeArrayAccess access(waveform.Get());
    EXPECT_EQ(static_cast<const double*>(access.Data())[0], 0.0);
  }
  // ReadWaveform acquires before fetching and must give the same 2048-point record.
  EXPECT_EQ(measurement->ReadWaveform(1000, waveform.ReleaseAndGetAddressOf(), &initialX, &increment), S_OK);
  SafeArrayGetUBound(waveform.Get(), 1, &upper);
  EXPECT_EQ(upper + 1, 2048);

  double value = -1;
  SAFEARRAY* minimum = nullptr;
  SAFEARRAY* maximum = nullptr;
  ExpectNotSupported(measurement->FetchWaveformMeasurement(IviScopeMeasurementFrequency, &value),
                     u"IIviScopeMeasurement.FetchWaveformMeasurement");
  ExpectNotSupported(measurement->FetchWaveformMinMax(&minimum, &maximum, &initialX, &increment),
                     u"IIviScopeMeasurement.FetchWaveformMinMax");
  // The read members acquire, then answer that the rest is not supported;
  // their outputs keep what the client passed.
  ExpectNotSupported(measurement->ReadWaveformMeasurement(IviScopeMeasurementFrequency, 1000, &value),
                     u"IIviScopeMeasurement.ReadWaveformMeasurement");
  // value was set to -1 before the calls and is still -1.
  EXPECT_EQ(value, -1);
  ExpectNotSupported(measurement->ReadWaveformMinMax(1000, &minimum, &maximum, &initialX, &increment),
                     u"IIviScopeMeasurement.ReadWaveformMinMax");
  // Both min/max outputs stay null, so the client has no arrays to destroy.
  EXPECT_EQ(minimum, nullptr);
  EXPECT_EQ(maximum, nullptr);
}

TEST_F(KeldarionClient, DrivesASimulatedInstrumentThroughEveryMember) {
  const auto root = As<IIviDriver>(driver_.Get());
  CallTheMembersWithoutTheCheck(driver_.Get());
  // Before Initialize the driver reports itself uninitialized, and Close is refused with
  // kNotInitialized.
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return root->get_Initialized(v); }), VARIANT_FALSE);
  EXPECT_EQ(root->Close(), kNotInitialized);

  const std::u16string resource = u"PXI0::1::INSTR";
  const BStr resourceName(resource);
  // Simulate avoids hardware. Trace=true with TraceName places the method trace in the test's
  // folder, where TracedMembers reads it as run.xml.
  const BStr options(kd::AnsiToWide("Simulate=true, DriverSetup=Trace=true, TraceName=" + (folder_ / "run").string()));
  ASSERT_EQ(root->Initialize(resourceName.Get(), VARIANT_TRUE, VARIANT_TRUE, options.Get()), S_OK);
  // A second Initialize on the open session is refused with kAlreadyInitialized, whatever its
  // flags.
  EXPECT_EQ(root->Initialize(resourceName.Get(), VARIANT_FALSE, VARIANT_FALSE, options.Get()), kAlreadyInitialized);
  EXPECT_EQ(Value<VARIANT_BOOL>([&](VARIANT_BOOL* v) { return root->get_Initialized(v); }), VARIANT_TRUE);

  // The no-check members run again now that the driver is initialized, so the trace records them,
  // since tracing started only with Initialize.
  CallTheMembersWithoutTheCheck(driver_.Get());
  CallTheInherentMembers(driver_.Get(), resource);
  CallTheAcquisitionMembers(driver_.Get());
  CallTheTriggerMembers(driver_.Get());
  CallTheChannelMembers(driver_.Get());
  // The session is closed through the IIviScope interface before the trace file is read.
  EXPECT_EQ(As<IIviScope>(driver_.Get())->Close(), S_OK);

  // Every member of the table ran through its entry point.
  std::set<std::string> missing;
  const std::set<std::string> traced = TracedMembers();
  // Each row of the member table gives "Interface.Member" in the same form TracedMembers builds. A
  // row with no traced call goes into missing.
  for (const kd::com::MemberInfo* row : kd::com::Members()) {
    const std::string member = Narrow(row->interfaceName) + "." + Narrow(row->memberName);
    if (!traced.contains(member)) missing.insert(member);
  }
  // The streamed message is evaluated only when the check fails, that is, when missing is not
  // empty. Only then is missing.begin() dereferenced.
  EXPECT_TRUE(missing.empty()) << missing.size() << " not called, the first " << *missing.begin();
}

// A null input string is the empty text, except for the resource name that
// Initialize must have.
TEST_F(KeldarionClient, ANullInputStringIsTheEmptyText) {
  const auto root = As<IIviDriver>(driver_.Get());
  // A null resource name is rejected before anything else, with the parameter named in the
  // published description.
  EXPECT_EQ(root->Initialize(nullptr, VARIANT_FALSE, VARIANT_FALSE, nullptr), kInvalidValue);
  EXPECT_EQ(TakePublishedError().description,
            u"Keldarion: Invalid value (0) for method Initialize, parameter ResourceName.");
  // No option string is an empty one: with no cards to find, Initialize
  // gets as far as opening them.
  const BStr resource(u"PXI0::1::INSTR");
  // With options null, Initialize reads them as an empty string, so no simulation is requested,
  // and Initialize fails with this status.
  EXPECT_EQ(root->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, nullptr), KD_HR(0x80047060));
  const BStr simulate(u"Simulate=true");
  // The Simulate=true option alone is enough for the same object to initialize after the failed
  // attempts.
  ASSERT_EQ(root->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, simulate.Get()), S_OK);

  // The only channel answers an empty name.
  ComPtr<IKeldarionChannel> channel;
  // A null name acts as the empty name, which resolves to the only channel.
  EXPECT_EQ(As<IKeldarionChannels>(driver_.Get())->get_Item(nullptr, channel.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_TRUE(channel);
  const auto trigger = As<IIviScopeTrigger>(driver_.Get());
  // A null source is stored as empty text and read back as "".
  EXPECT_EQ(trigger->put_Source(nullptr), S_OK);
  EXPECT_EQ(Text([&](BSTR* v) { return trigger->get_Source(v); }), u"");
  // A null personality name must be refused with this status.
  EXPECT_EQ(As<IPersonalityHost>(driver_.Get())->ActivatePersonality(nullptr), KD_HR(0x80044212));
  EXPECT_EQ(root->Close(), S_OK);
}

}  // namespace
