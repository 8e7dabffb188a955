// Initialize and Close: the order of their steps, the identity query, the
// model check, the reset, and what a failure leaves behind (nothing: the
// object can be initialized again).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/call_context.h"
#include "core/model_table.h"
#include "core/trace_writer.h"
#include "ivi/ivi_driver.h"
#include "support/lifecycle_fixture.h"

namespace {

using core_test::EndsWith;
using core_test::kResource;
using core_test::LifecycleTest;
using core_test::TraceFolder;
using core_test::TestTree;
using kd::CDriver;


// ---- Simulation -----------------------------------------------------------------------

TEST_F(LifecycleTest, InSimulationNoSessionIsOpenedAndTheDriverAnswersForTheInstrument) {
  // With Simulate=true and the ID query asked for, the test expects no write and no open session,
  // so both the identity and the model check are answered from the driver's own defaults.
  ASSERT_EQ(Initialize(kResource, u"Simulate=true", /*idQuery=*/true), S_OK);
  EXPECT_TRUE(Written().empty());
  EXPECT_FALSE(SessionOpen());
  EXPECT_TRUE(Flag(&CDriver::get_Initialized));

  // The default model passes the ID query without asking anything.
  EXPECT_EQ(Text(&CDriver::get_InstrumentModel), u"Hv2.11x");
  EXPECT_EQ(Text(&CDriver::get_InstrumentManufacturer), u"Volkarn");
  EXPECT_EQ(Text(&CDriver::get_InstrumentFirmwareRevision), u"Sim1.2.0.0");
  EXPECT_EQ(Text(&CDriver::get_LogicalName), u"");
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), kResource);
  EXPECT_TRUE(Flag(&CDriver::get_Simulate));
  // The option flags that Simulate=true leaves at their defaults: Cache and RangeCheck on,
  // QueryInstrumentStatus off.
  EXPECT_TRUE(Flag(&CDriver::get_Cache));
  EXPECT_TRUE(Flag(&CDriver::get_RangeCheck));
  EXPECT_FALSE(Flag(&CDriver::get_QueryInstrumentStatus));
  EXPECT_NE(driver_->Channel(u"Channel1"), nullptr);
  // Every reset event, driver then Channel1, comes before any init event; running reset and init
  // together for each node would break this order.
  EXPECT_EQ(TestTree::Log().Events(), (std::vector<std::u16string>{u"reset Driver", u"reset Channel1",
                                                                    u"init Driver", u"init Channel1"}));
}

TEST_F(LifecycleTest, TheDriverDescribesItselfBeforeAndAfterInitialize) {
  // The same checks run before and after Initialize, so none of these describing getters may
  // depend on the driver being initialized.
  for (const bool initialized : {false, true}) {
    SCOPED_TRACE(initialized);
    if (initialized) {
      ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
    }
    EXPECT_EQ(Text(&CDriver::get_Identifier), u"Keldarion");
    EXPECT_EQ(Text(&CDriver::get_Vendor), u"Volkarn");
    EXPECT_EQ(Text(&CDriver::get_Description), u"IVI Driver for Keldarion");
    EXPECT_EQ(Text(&CDriver::get_Revision), u"1.2.0.0");
    EXPECT_EQ(Text(&CDriver::get_GroupCapabilities), u"IviScopeBase");
    EXPECT_EQ(Text(&CDriver::get_SupportedInstrumentModels), kd::KeldarionSupportedInstrumentModels());
    // Starting at -1 catches a getter that returns S_OK without writing, since -1 matches neither
    // 3 nor 0.
    LONG version = -1;
    EXPECT_EQ(driver_->get_SpecificationMajorVersion(&version), S_OK);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(driver_->get_SpecificationMinorVersion(&version), S_OK);
    EXPECT_EQ(version, 0);
  }
}

// ---- The instrument's identity ------------------------------------------------------------

TEST_F(LifecycleTest, TheIdentityReplyIsSplitIntoFourTrimmedFields) {
  // Empty fields are skipped before the four are taken, and blanks around each field are trimmed.
  // For ",,Volkarn,Rx5.21xx Series,7,2,beyond" the two leading empties go, "beyond" is a fifth
  // field and is dropped, giving Volkarn / Rx5.21xx Series / 7 / 2. A reply with two fields leaves
  // serial number and firmware empty.
  struct Case {
    std::string_view reply;
    std::u16string_view manufacturer, model, serialNumber, firmwareRevision;
  } const cases[] = {
      {"Volkarn,Rx6.13xx Series,01234,0", u"Volkarn", u"Rx6.13xx Series", u"01234", u"0"},
      {"Volkarn,,Rx6.13xx Series , 42 ,1", u"Volkarn", u"Rx6.13xx Series", u"42", u"1"},
      {"Volkarn,Rx5.21xx Series", u"Volkarn", u"Rx5.21xx Series", u"", u""},
      {",,Volkarn,Rx5.21xx Series,7,2,beyond", u"Volkarn", u"Rx5.21xx Series", u"7", u"2"},
      {"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Cleared for each case so that Written() holds only this Initialize's writes; even with no
    // idQuery argument, the identity is read with one "*IDN?" write.
    session_.writes.clear();
    session_.Respond(std::string(c.reply) + "\n");
    ASSERT_EQ(Initialize(kResource, u""), S_OK);
    EXPECT_EQ(Written(), (std::vector<std::string>{"*IDN?\n"}));
    EXPECT_EQ(Text(&CDriver::get_InstrumentManufacturer), c.manufacturer);
    EXPECT_EQ(Text(&CDriver::get_InstrumentModel), c.model);
    EXPECT_EQ(driver_->GetSerialNumber(), c.serialNumber);
    EXPECT_EQ(Text(&CDriver::get_InstrumentFirmwareRevision), c.firmwareRevision);
    EXPECT_TRUE(SessionOpen());
    // Each case must close, both to end the session and because a second Initialize on an
    // initialized driver is refused.
    ASSERT_EQ(driver_->Close(), S_OK);
    EXPECT_FALSE(SessionOpen());
  }
}

TEST_F(LifecycleTest, NothingOfAnEarlierIdentityOrModelSurvivesIntoTheNextInitialize) {
  session_.Respond("Volkarn,Rx6.13xx Series,01234,7\n");
  ASSERT_EQ(Initialize(kResource, u""), S_OK);
  ASSERT_EQ(driver_->Close(), S_OK);
  // An instrument that names no model must not inherit the last one's.
  session_.Respond("Volkarn\n");
  ASSERT_EQ(Initialize(kResource, u""), S_OK);
  // A reply that stops after the manufacturer leaves model and serial number empty rather than
  // keeping the previous "Rx6.13xx Series" and "01234".
  EXPECT_EQ(Text(&CDriver::get_InstrumentModel), u"");
  EXPECT_EQ(driver_->GetSerialNumber(), u"");
  ASSERT_EQ(driver_->Close(), S_OK);
  // Nor does a model configured for an earlier simulation.
  ASSERT_EQ(Initialize(kResource, u"Simulate=true, DriverSetup=Model=Rx7.10xx Series"), S_OK);
  ASSERT_EQ(driver_->Close(), S_OK);
  // Plain Simulate=true falls back to the default model "Hv2.11x", not the "Rx7.10xx Series" set
  // by the earlier DriverSetup.
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  EXPECT_EQ(Text(&CDriver::get_InstrumentModel), u"Hv2.11x");
}

TEST_F(LifecycleTest, TheIdQueryChecksTheModelAgainstTheModelTable) {
  struct Case {
    std::string_view reply;  // empty: simulating
    std::u16string_view options;
    HRESULT status;
    std::string_view error;
  } const cases[] = {
      {"Volkarn,Rx6.13xx Series,1,0", u"", S_OK, ""},
      {"Volkarn,Rx6.13XX Series,1,0", u"", core_test::kIdQueryFailed,
       "Keldarion: Instrument ID query failed.\r\nUnrecognized model: Rx6.13XX Series."},
      {"Volkarn", u"", core_test::kIdQueryFailed, "Keldarion: Instrument ID query failed.\r\nUnrecognized model: ."},
      {"", u"Simulate=true, DriverSetup=Model=Ry7.1bxx Series", S_OK, ""},
      {"", u"Simulate=true, DriverSetup=Model=Zz1", core_test::kIdQueryFailed,
       "Keldarion: Instrument ID query failed.\r\nUnrecognized model: Zz1."},
  };
  // Each case starts from a closed driver: the success cases close and the failure cases never
  // leave it initialized.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    if (!c.reply.empty()) session_.Respond(std::string(c.reply) + "\n");
    // The model comparison is exact: "Rx6.13XX Series" differs from the table's "Rx6.13xx Series"
    // only in letter case and is refused. A reply naming no model is checked as the empty model
    // ("Unrecognized model: ."), and in simulation the DriverSetup model is checked the same way.
    EXPECT_EQ(Initialize(kResource, c.options, /*idQuery=*/true), c.status);
    EXPECT_EQ(Published(), c.error);
    EXPECT_EQ(driver_->IsInitialized(), c.status == S_OK);
    if (c.status == S_OK) {
      ASSERT_EQ(driver_->Close(), S_OK);
    } else {
      // A refused ID query must undo the rest of Initialize too: the session is closed and no
      // channel object remains.
      EXPECT_FALSE(SessionOpen());
      EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
    }
  }
}

// ---- Refusals and failures -----------------------------------------------------------------

TEST_F(LifecycleTest, ANullResourceNameIsRefused) {
  // The null name is refused at once and reported as value (0) of the ResourceName parameter.
  EXPECT_EQ(driver_->Initialize(nullptr, VARIANT_FALSE, VARIANT_FALSE, nullptr), core_test::kInvalidValue);
  EXPECT_EQ(Published(), "Keldarion: Invalid value (0) for method Initialize, parameter ResourceName.");
  EXPECT_FALSE(driver_->IsInitialized());
}

TEST_F(LifecycleTest, InitializeTwiceIsRefusedAndChangesNothing) {
  ASSERT_EQ(Initialize(kResource, u"Simulate=true", /*idQuery=*/true, /*reset=*/false), S_OK);
  // Each argument differs from the first call (resource, Cache, idQuery, reset); the checks below
  // confirm the first call's values all survive the refusal.
  EXPECT_EQ(Initialize(u"Other", u"Cache=false", /*idQuery=*/false, /*reset=*/true), core_test::kAlreadyInitialized);
  EXPECT_EQ(Published(), "Keldarion: The driver is already initialized.");
  EXPECT_TRUE(driver_->IsInitialized());
  EXPECT_TRUE(driver_->IsIdQueryRequested());
  EXPECT_FALSE(driver_->IsResetRequested());
  EXPECT_TRUE(Flag(&CDriver::get_Cache));
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), kResource);
}

TEST_F(LifecycleTest, CloseOnADriverThatIsNotInitializedIsRefused) {
  // Close is refused on a new object, and again after a successful Close, with the same "not
  // established" message.
  EXPECT_EQ(driver_->Close(), core_test::kNotInitialized);
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  EXPECT_EQ(driver_->Close(), S_OK);
  EXPECT_EQ(driver_->Close(), core_test::kNotInitialized);
  EXPECT_EQ(Published(), "Keldarion: A connection to the instrument has not been established.");
  // And the object opens again.
  EXPECT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  EXPECT_NE(driver_->Channel(u"Channel1"), nullptr);
}

// Each bad value fails Initialize with its own code and message. " =true" has an empty name after
// trimming, so strNameIn is refused, and "Cache= " has an empty value, so strValueIn is refused.
// DriverSetup values are checked in the same pass, and the InterchangeCheck message names the
// value as "True", not as written.
TEST_F(LifecycleTest, ABadOptionStringFailsInitializeAndLeavesTheDriverReusable) {
  struct Case {
    std::u16string_view options;
    HRESULT status;
    std::string_view error;
  } const cases[] = {
      {u"Simulate=yes", core_test::kBadOptionValue, "Keldarion: The yes value in the option string is unknown."},
      {u" =true", core_test::kInvalidValue,
       "Keldarion: Invalid value (0) for method ProcessInitOption, parameter strNameIn."},
      {u"Simulate=true, Cache= ", core_test::kInvalidValue,
       "Keldarion: Invalid value (0) for method ProcessInitOption, parameter strValueIn."},
      {u"Simulate=true, DriverSetup=Trace=maybe", core_test::kBadOptionValue,
       "Keldarion: The maybe value in the option string is unknown."},
      {u"Simulate=true, DriverSetup=TraceSizeMax=99999999999", core_test::kBadOptionValue,
       "Keldarion: The 99999999999 value in the option string is unknown."},
      {u"Simulate=true, InterchangeCheck=VI_TRUE", core_test::kBadOptionValue,
       "Keldarion: The True value in the option string is unknown.\r\n"
       "Interchange checking is not supported by the driver."},
  };
  // After each failure nothing may be left behind (no children, no trace file), and a following
  // simulated Initialize and Close must succeed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Initialize(kResource, c.options), c.status);
    EXPECT_EQ(Published(), c.error);
    EXPECT_FALSE(driver_->IsInitialized());
    EXPECT_TRUE(driver_->Children().empty());
    EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());
    ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
    ASSERT_EQ(driver_->Close(), S_OK);
  }
}

// Only FAILED is checked: the exact code for an unanswered "*IDN?" is not pinned here.
TEST_F(LifecycleTest, AFailedIdentityQueryClosesTheSessionAndTheDriverOpensAgain) {
  // Nothing scripted: the instrument does not answer "*IDN?".
  EXPECT_TRUE(FAILED(Initialize(kResource, u"")));
  EXPECT_FALSE(driver_->IsInitialized());
  EXPECT_FALSE(SessionOpen());
  EXPECT_TRUE(driver_->Children().empty());

  session_.Respond("Volkarn,Rx6.13xx Series,1,0\n");
  EXPECT_EQ(Initialize(kResource, u""), S_OK);
  EXPECT_EQ(Text(&CDriver::get_InstrumentModel), u"Rx6.13xx Series");
}

TEST_F(LifecycleTest, AFailingChannelHookRollsTheWholeInitializeBack) {
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().failInitializeOf = u"Channel2";
  session_.Respond("Volkarn,Rx6.13xx Series,1,0\n");
  // The hook's own failure code is what Initialize returns; it is not replaced by a driver error.
  EXPECT_EQ(Initialize(kResource, u""), TestTree::Setup().hookFailure);
  EXPECT_FALSE(driver_->IsInitialized());
  EXPECT_FALSE(SessionOpen());
  // The channels built before the failing hook are gone with the tree.
  EXPECT_TRUE(driver_->Children().empty());
  // With Channel2 configured two channels live after a good Initialize (see the Close test); zero
  // here means the rollback destroyed the channel built before the failing one as well.
  EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);

  TestTree::Setup().failInitializeOf.clear();
  session_.Respond("Volkarn,Rx6.13xx Series,1,0\n");
  EXPECT_EQ(Initialize(kResource, u""), S_OK);
  EXPECT_NE(driver_->Channel(u"Channel2"), nullptr);
}

// A session whose Open answers as it is told and which counts its Closes.
class RefusingSession final : public kd::CIoSession {
 public:
  // Open answers with the given result and never touches the session, so the driver's handling of
  // Open's result is all that is exercised.
  explicit RefusingSession(HRESULT openResult) : openResult_(openResult) {}

  HRESULT Open(std::u16string_view, kd::IInstrErrorPoller*, kd::IErrorReporter*, kd::IEnumFormatter*) override {
    return openResult_;
  }
  HRESULT Close() override {
    ++closes;
    return S_OK;
  }
  // Every read and write fails, so any use of the session beyond Open fails too.
  HRESULT ReadStatusByte(SHORT*) override { return E_FAIL; }
  HRESULT Clear() override { return S_OK; }
  HRESULT SetTimeout(LONG) override { return S_OK; }
  HRESULT GetTimeout(LONG* timeout) override {
    *timeout = 0;
    return S_OK;
  }
  HRESULT SetTermCharEnabled(bool) override { return S_OK; }
  HRESULT GetTermCharEnabled(bool* enabled) override {
    *enabled = true;
    return S_OK;
  }
  HRESULT SetSendEndEnabled(bool) override { return S_OK; }
  HRESULT GetSendEndEnabled(bool* enabled) override {
    *enabled = true;
    return S_OK;
  }
  HRESULT Read(BYTE*, LONG, LONG*, LONG) override { return E_FAIL; }
  HRESULT ReadBstr(BSTR*, LONG, LONG) override { return E_FAIL; }
  HRESULT Write(const BYTE*, LONG, LONG*, LONG) override { return E_FAIL; }

  // Counts Close calls so the test can show that a session whose Open failed is never closed.
  int closes = 0;

 private:
  HRESULT openResult_;
};

TEST_F(LifecycleTest, AnUnknownResourceIsReportedWithItsDescriptor) {
  struct Case {
    HRESULT open;
    std::string_view error;
  } const cases[] = {
      {core_test::kResourceUnknown, "Keldarion: Unknown resource.\r\nResource descriptor = PXI9::1::INSTR."},
      // Any other failure of Open is the session's own, passed on as it is.
      {E_ACCESSDENIED, ""},
  };
  // kResourceUnknown gets a published message carrying the resource descriptor; E_ACCESSDENIED is
  // returned as it is, with nothing published.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RefusingSession session(c.open);
    driver_->UseIoSession(&session);
    EXPECT_EQ(Initialize(u"PXI9::1::INSTR", u""), c.open);
    EXPECT_EQ(Published(), c.error);
    EXPECT_FALSE(driver_->IsInitialized());
    // A session that did not open is not closed.
    EXPECT_EQ(session.closes, 0);
    // The fixture's session is put back before this iteration's `session` is destroyed at the end
    // of the loop body.
    driver_->UseIoSession(&session_);
  }
}

// ---- The reset at Initialize ---------------------------------------------------------------

TEST_F(LifecycleTest, TheResetRunsAsANestedCallOfTheDriversOwnResetMember) {
  // A success code from the reset, even one that is not S_OK, becomes Initialize's result; a
  // failure code is replaced by kResetFailed and published.
  struct Case {
    HRESULT driverReset;
    HRESULT status;
    std::string_view error;
  } const cases[] = {
      {S_OK, S_OK, ""},
      // A warning of the reset is Initialize's result.
      {KD_HR(0x00047067), KD_HR(0x00047067), ""},
      {KD_HR(0x80040ABC), core_test::kResetFailed, "Keldarion: Instrument reset failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Cleared each time so that Events() shows only this Initialize's hooks.
    TestTree::Log().Clear();
    TestTree::Setup().driverReset = c.driverReset;
    EXPECT_EQ(Initialize(kResource, u"Simulate=true", /*idQuery=*/false, /*reset=*/true), c.status);
    EXPECT_EQ(Published(), c.error);
    // The reset runs last, after every init hook, and arrives through the IIviDriverUtility
    // interface as a nested call.
    EXPECT_EQ(TestTree::Log().Events(),
              (std::vector<std::u16string>{u"reset Driver", u"reset Channel1", u"init Driver", u"init Channel1",
                                           u"Reset as IIviDriverUtility.Reset"}));
    // FAILED is false for the warning case, so the driver stays initialized and must be closed
    // before the next case.
    EXPECT_EQ(driver_->IsInitialized(), !FAILED(c.status));
    if (FAILED(c.status)) {
      EXPECT_TRUE(driver_->Children().empty());
    } else {
      ASSERT_EQ(driver_->Close(), S_OK);
    }
  }
}

TEST_F(LifecycleTest, TheDefaultResetAsksTheInstrumentToResetAndComplete) {
  session_.Respond("Volkarn,Rx6.13xx Series,1,0\n");
  session_.Respond("1\n");
  ASSERT_EQ(Initialize(kResource, u"", /*idQuery=*/true, /*reset=*/true), S_OK);
  // With a reset requested, the default reset sends "*RST;*OPC?" after the identity query and
  // reads the scripted "1" as its completion.
  EXPECT_EQ(Written(), (std::vector<std::string>{"*IDN?\n", "*RST;*OPC?\n"}));
  ASSERT_EQ(driver_->Close(), S_OK);

  // An instrument that does not complete its reset fails Initialize.
  session_.Respond("Volkarn,Rx6.13xx Series,1,0\n");
  // Only the identity reply is scripted, so "*OPC?" gets no answer and the reset fails; the
  // session is then closed as for any other failure.
  EXPECT_EQ(Initialize(kResource, u"", /*idQuery=*/false, /*reset=*/true), core_test::kResetFailed);
  EXPECT_FALSE(SessionOpen());
  EXPECT_FALSE(driver_->IsInitialized());
}

// ---- Close ------------------------------------------------------------------------------------

TEST_F(LifecycleTest, CloseDetachesTheTreeEvenWhenACloseHookFails) {
  // The setup is applied again in each iteration so that both a channel's close hook and the
  // driver's own close hook are tried.
  for (const std::u16string_view failing : {u"Channel2", u"Driver"}) {
    SCOPED_TRACE(kd::WideToAnsi(failing));
    TestTree::Setup().channelNames = {u"Channel2"};
    TestTree::Setup().failCloseOf = failing;
    session_.Respond("Volkarn,Rx6.13xx Series,1,0\n");
    ASSERT_EQ(Initialize(kResource, u""), S_OK);
    ASSERT_EQ(TestTree::Log().channelsAlive.load(), 2);

    // Close returns the hook's failure, yet the checks below show that it still uninitializes the
    // driver, closes the session and destroys both channels.
    EXPECT_EQ(driver_->Close(), TestTree::Setup().hookFailure);
    EXPECT_FALSE(driver_->IsInitialized());
    EXPECT_FALSE(SessionOpen());
    EXPECT_TRUE(driver_->Children().empty());
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  }
}

// ---- The method trace ------------------------------------------------------------------------

TEST_F(LifecycleTest, AFailedInitializeEndsTheTraceItStarted) {
  const TraceFolder folder;
  // "Zz1" is not in the model table, so the ID query fails after the trace file was opened; the
  // file must still be ended.
  EXPECT_EQ(Initialize(kResource, folder.Options("Zz1"), /*idQuery=*/true), core_test::kIdQueryFailed);
  EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());
  // Ended, not cut off: the root is closed (it has no records, as nothing
  // was called through an entry point).
  EXPECT_TRUE(EndsWith(folder.Content(), "<TraceRecords/>\r\n")) << folder.Content();

  // The next Initialize starts its trace anew.
  EXPECT_EQ(Initialize(kResource, folder.Options("Hv2.11x"), /*idQuery=*/true), S_OK);
  // IsTracing shows that the failed attempt left no state that would keep the writer from starting
  // again.
  EXPECT_TRUE(driver_->GetTraceWriter()->IsTracing());
}

TEST_F(LifecycleTest, NestedMembersAreTracedInsideTheirCallerAndCloseEndsTheFile) {
  const TraceFolder folder;
  ASSERT_EQ(Initialize(kResource, folder.Options("Hv2.11x")), S_OK);
  // Called on the object directly, not through an interface: no record of it may come before
  // ResetWithDefaults, or the ordering check below would fail.
  ASSERT_EQ(driver_->put_Cache(VARIANT_FALSE), S_OK);

  // Called as a client calls them.
  ComPtr<IIviDriverUtility> utility;
  ASSERT_EQ(driver_->QueryInterface(IID_IIviDriverUtility, utility.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(utility->ResetWithDefaults(), S_OK);
  EXPECT_TRUE(Flag(&CDriver::get_Cache));
  ComPtr<IIviDriver> root;
  ASSERT_EQ(driver_->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(root->Close(), S_OK);
  EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());

  const std::string trace = folder.Content();
  // find returns the first match, so `nested` is the put_Cache made inside ResetWithDefaults; that
  // is why the direct put_Cache above must leave no record.
  const std::size_t outer = trace.find("<Method Name=\"ResetWithDefaults\"");
  const std::size_t nested = trace.find("<Method Name=\"put_Cache\"");
  // Not checked against npos on its own: a missing put_Simulate record gives npos, which is larger
  // than any position, so the EXPECT_LT below fails anyway.
  const std::size_t lastSetter = trace.find("<Method Name=\"put_Simulate\"");
  const std::size_t closeRecord = trace.find("<Method Name=\"Close\"");
  ASSERT_NE(outer, std::string::npos) << trace;
  ASSERT_NE(nested, std::string::npos) << trace;
  ASSERT_NE(closeRecord, std::string::npos) << trace;
  EXPECT_LT(outer, nested);
  EXPECT_LT(lastSetter, closeRecord);
  // The nested record sits one level deeper than its caller.
  EXPECT_EQ(trace.substr(outer - 2, 2), "\n\t");
  EXPECT_EQ(trace.substr(nested - 3, 3), "\n\t\t");
  EXPECT_TRUE(EndsWith(trace, "</Method>\r\n</TraceRecords>\r\n")) << trace;
}

}  // namespace
