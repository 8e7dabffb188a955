// The inherent IVI members of the driver object: the flags and their
// refusals, the resets, the default SCPI self-test, error query and disable,
// the members the driver does not support, and the instrument status poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/lifecycle_fixture.h"

namespace {

using core_test::kResource;
using core_test::LifecycleTest;
using core_test::TestTree;
using kd::CDriver;

constexpr std::string_view kIdentity = "Volkarn,Rx6.13xx Series,1,0\n";

// Fixture whose helper opens a real, non-simulated session. Scripted replies are consumed in the
// order they are queued, so every Respond must follow the order in which the driver reads.
class InherentTest : public LifecycleTest {
 protected:
  // Initialized against the scripted instrument; the identity query is
  // answered and forgotten.
  void InitializeAgainstInstrument(std::u16string_view options = u"") {
    // Queued first because Initialize reads the identity reply before anything else.
    session_.Respond(kIdentity);
    // When the option is given, Initialize also reads an "*ESR?" reply, so a second answer is
    // queued. The option is found by plain substring match, so it must be spelled exactly as here.
    if (options.find(u"QueryInstrStatus=true") != std::u16string_view::npos) session_.Respond("0\n");
    ASSERT_EQ(Initialize(kResource, options), S_OK);
    // Drops the writes made by Initialize, so each test's Written() holds only the commands sent
    // by the call under test.
    session_.writes.clear();
  }
};

// ---- Flags ------------------------------------------------------------------------------------

TEST_F(InherentTest, InterchangeCheckingCannotBeSwitchedOn) {
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  // Only VARIANT_TRUE is refused. The published text names the enumeration value, the parameter
  // and the method, the flag stays false, and writing false succeeds.
  EXPECT_EQ(driver_->put_InterchangeCheck(VARIANT_TRUE), core_test::kValueNotSupported);
  EXPECT_EQ(Published(),
            "Keldarion: Does not support this class-compliant feature: (enumeration) value VARIANT_TRUE passed as "
            "the value for parameter val in method put_InterchangeCheck.");
  EXPECT_FALSE(Flag(&CDriver::get_InterchangeCheck));
  EXPECT_EQ(driver_->put_InterchangeCheck(VARIANT_FALSE), S_OK);
}

TEST_F(InherentTest, ADriverInitializedInSimulationCannotLeaveIt) {
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  // A session opened with Simulate=true has no instrument to return to, so clearing the flag fails
  // with its own error and the flag stays true. Setting true again succeeds.
  EXPECT_EQ(driver_->put_Simulate(VARIANT_FALSE), core_test::kCannotChangeSimulationState);
  EXPECT_EQ(Published(), "Keldarion: The simulation state cannot be changed.");
  EXPECT_TRUE(Flag(&CDriver::get_Simulate));
  EXPECT_EQ(driver_->put_Simulate(VARIANT_TRUE), S_OK);
}

TEST_F(InherentTest, ADriverInitializedAgainstTheInstrumentMaySimulateAndComeBack) {
  InitializeAgainstInstrument();
  EXPECT_EQ(driver_->put_Simulate(VARIANT_TRUE), S_OK);
  // While simulating, the revision is the driver's simulated value. After coming back it is taken
  // from the identity reply, whose fourth field in kIdentity is "0".
  EXPECT_EQ(Text(&CDriver::get_InstrumentFirmwareRevision), u"Sim1.2.0.0");
  EXPECT_EQ(driver_->put_Simulate(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(Flag(&CDriver::get_Simulate));
  EXPECT_EQ(Text(&CDriver::get_InstrumentFirmwareRevision), u"0");
  // Simulating did not close the session.
  EXPECT_TRUE(SessionOpen());
}

TEST_F(InherentTest, SwitchingTheStatusQueryOnClearsTheInstrumentsEventStatus) {
  InitializeAgainstInstrument();
  // Queued before the setter because switching the flag on sends "*CLS" and then reads a checked
  // "*ESR?".
  session_.Respond("0\n");  // the "*ESR?" of the checked write
  EXPECT_EQ(driver_->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
  EXPECT_EQ(Written(), (std::vector<std::string>{"*CLS\n", "*ESR?\n"}));

  // Off, or simulating, nothing is sent.
  session_.writes.clear();
  EXPECT_EQ(driver_->put_QueryInstrumentStatus(VARIANT_FALSE), S_OK);
  ASSERT_EQ(driver_->put_Simulate(VARIANT_TRUE), S_OK);
  EXPECT_EQ(driver_->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(Written().empty());

  // A "*CLS" that fails is reported; the flag stays on.
  ASSERT_EQ(driver_->put_Simulate(VARIANT_FALSE), S_OK);
  // Zero makes the next write fail, so the "*CLS" fails. The flag is still left on although the
  // setter reports the failure.
  session_.failWritesAfter = 0;
  EXPECT_TRUE(FAILED(driver_->put_QueryInstrumentStatus(VARIANT_TRUE)));
  EXPECT_TRUE(Flag(&CDriver::get_QueryInstrumentStatus));
}

// Cache entry that counts its Invalidate calls in a counter owned by the test, so the counts stay
// readable after the driver takes ownership of the entry.
class CountingCacheEntry final : public kd::CAttributeCacheEntry {
 public:
  explicit CountingCacheEntry(int& invalidations) : invalidations_(invalidations) {}
  void Invalidate() override { ++invalidations_; }

 private:
  // A reference, so each counter must outlive its entry. The Close at the end of the test runs
  // while the local counters are still in scope.
  int& invalidations_;
};

TEST_F(InherentTest, SwitchingTheCacheOffInvalidatesTheWholeTree) {
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  int driverEntries = 0;
  int channelEntries = 0;
  // One entry on the driver and one on Channel1, to show that invalidation walks the child tree as
  // well as the root.
  driver_->SetCacheEntry(u"a", std::make_unique<CountingCacheEntry>(driverEntries));
  driver_->Channel(u"Channel1")->SetCacheEntry(u"b", std::make_unique<CountingCacheEntry>(channelEntries));

  // Turning the cache on invalidates nothing; only turning it off does, once per entry.
  EXPECT_EQ(driver_->put_Cache(VARIANT_TRUE), S_OK);
  EXPECT_EQ(driverEntries + channelEntries, 0);
  EXPECT_EQ(driver_->put_Cache(VARIANT_FALSE), S_OK);
  EXPECT_EQ(driverEntries, 1);
  EXPECT_EQ(channelEntries, 1);
  EXPECT_FALSE(Flag(&CDriver::get_Cache));
  // Close empties the cache too, while the counters still exist.
  EXPECT_EQ(driver_->Close(), S_OK);
  // Close invalidates the driver entry a second time, taking the count from 1 to 2.
  EXPECT_EQ(driverEntries, 2);
}

// ---- Resets -----------------------------------------------------------------------------------

TEST_F(InherentTest, ResetWithDefaultsGoesBackToTheConfiguredFlags) {
  ASSERT_EQ(Initialize(kResource, u"Simulate=true, Cache=false, RecordCoercions=true"), S_OK);
  ASSERT_EQ(driver_->put_Cache(VARIANT_TRUE), S_OK);
  ASSERT_EQ(driver_->put_RangeCheck(VARIANT_FALSE), S_OK);
  ASSERT_EQ(driver_->put_RecordCoercions(VARIANT_FALSE), S_OK);
  // Clears the log so that Events() holds only what the reset records: the driver first, then
  // Channel1.
  TestTree::Log().Clear();

  EXPECT_EQ(driver_->ResetWithDefaults(), S_OK);
  EXPECT_FALSE(Flag(&CDriver::get_Cache));
  EXPECT_TRUE(Flag(&CDriver::get_RangeCheck));
  EXPECT_TRUE(Flag(&CDriver::get_RecordCoercions));
  EXPECT_TRUE(Flag(&CDriver::get_Simulate));
  // QueryInstrStatus was not among the options, so the reset leaves it off.
  EXPECT_FALSE(Flag(&CDriver::get_QueryInstrumentStatus));
  EXPECT_EQ(TestTree::Log().Events(), (std::vector<std::u16string>{u"reset Driver", u"reset Channel1"}));
}

TEST_F(InherentTest, ResetWithDefaultsResetsTheInstrumentThenSendsTheConfiguredStatusQueryAgain) {
  InitializeAgainstInstrument(u"QueryInstrStatus=true");
  ASSERT_EQ(driver_->put_QueryInstrumentStatus(VARIANT_FALSE), S_OK);
  // Replies in read order: "1" answers the reset's operation-complete query, then "0" answers the
  // "*ESR?" sent when the configured status flag is put back on.
  session_.Respond("1\n");  // *RST;*OPC?
  session_.Respond("0\n");  // *ESR?, now that the flag is back on
  EXPECT_EQ(driver_->ResetWithDefaults(), S_OK);
  // The reset query comes first, followed by the same "*CLS" and "*ESR?" pair that switching the
  // flag on sends.
  EXPECT_EQ(Written(), (std::vector<std::string>{"*RST;*OPC?\n", "*CLS\n", "*ESR?\n"}));
  EXPECT_TRUE(Flag(&CDriver::get_QueryInstrumentStatus));
}

TEST_F(InherentTest, AFailedResetStillResetsTheTreeButReappliesNoFlag) {
  InitializeAgainstInstrument();
  ASSERT_EQ(driver_->put_Cache(VARIANT_FALSE), S_OK);
  TestTree::Log().Clear();
  // The instrument does not answer "*RST;*OPC?".
  EXPECT_TRUE(FAILED(driver_->ResetWithDefaults()));
  // Cache keeps the value set before the reset. When the instrument reset fails, the configured
  // flags are not reapplied, even though the tree resets still ran.
  EXPECT_FALSE(Flag(&CDriver::get_Cache));
  EXPECT_EQ(TestTree::Log().Events(), (std::vector<std::u16string>{u"reset Driver", u"reset Channel1"}));
}

TEST_F(InherentTest, DisableAndResetSendTheResetQueryOnlyToARealInstrument) {
  InitializeAgainstInstrument();
  // Gives the session a timeout other than the driver's 2000 ms, to show that the reset queries
  // switch to 2000 and then restore 5000.
  session_.timeout = 5000;
  session_.timeoutLog.clear();
  session_.Respond("1\n");
  session_.Respond("1\n");
  EXPECT_EQ(driver_->Disable(), S_OK);
  EXPECT_EQ(driver_->Reset(), S_OK);
  EXPECT_EQ(Written(), (std::vector<std::string>{"*RST;*OPC?\n", "*RST;*OPC?\n"}));
  // They run at the driver's 2000 ms and give the session its own back.
  EXPECT_GE(std::count(session_.timeoutLog.begin(), session_.timeoutLog.end(), 2000), 2);
  EXPECT_EQ(session_.timeout, 5000);

  session_.writes.clear();
  // Once simulating, neither Disable nor Reset writes to the session.
  ASSERT_EQ(driver_->put_Simulate(VARIANT_TRUE), S_OK);
  EXPECT_EQ(driver_->Disable(), S_OK);
  EXPECT_EQ(driver_->Reset(), S_OK);
  EXPECT_TRUE(Written().empty());
}

// ---- Self-test and error query ----------------------------------------------------------------

TEST_F(InherentTest, SelfTestAsksTheInstrumentUnlessSimulating) {
  InitializeAgainstInstrument();
  // Case table for the self-test. An empty reply queues nothing, so the read fails. A null message
  // means the output must stay null.
  struct Case {
    std::string_view reply;  // empty: no answer
    HRESULT status;
    LONG result;
    const char16_t* message;  // null: none
  } const cases[] = {
      {"0\n", S_OK, 0, u"Selftest passed"},
      {"+3\n", S_OK, 3, u"Selftest failed"},
      {"", E_FAIL, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    session_.writes.clear();
    if (!c.reply.empty()) session_.Respond(c.reply);
    // Starts at -1 so the no-answer case shows that the result is still written, to 0.
    LONG result = -1;
    BSTR message = nullptr;
    const HRESULT hr = driver_->SelfTest(&result, &message);
    // Only success versus failure is compared, because the exact failure code for a missing answer
    // is not pinned down.
    EXPECT_EQ(FAILED(hr), FAILED(c.status));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(message ? std::u16string(message) : std::u16string(u"(null)"),
              c.message ? std::u16string(c.message) : std::u16string(u"(null)"));
    SysFreeString(message);
    EXPECT_EQ(Written(), (std::vector<std::string>{"*TST?\n"}));
  }

  // Simulation answers without any I/O and reports a pass with result 0.
  ASSERT_EQ(driver_->put_Simulate(VARIANT_TRUE), S_OK);
  LONG result = -1;
  BStr message;
  EXPECT_EQ(driver_->SelfTest(&result, message.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(message.View(), u"Selftest passed");
}

TEST_F(InherentTest, ErrorQueryReadsTheNumberAndTheTextOfTheSystemError) {
  InitializeAgainstInstrument();
  // Case table for the error query. Spaces around the number and inside the quotes are trimmed, as
  // in " -113, \" Undefined header \" ". An unquoted text like "Queue overflow" is accepted, and a
  // bare "+7" gives an empty message.
  struct Case {
    std::string_view reply;
    HRESULT status;
    LONG code;
    std::u16string_view message;
  } const cases[] = {
      {"0,\"No error\"\n", S_OK, 0, u"No error"},
      {" -113, \" Undefined header \" \n", S_OK, -113, u"Undefined header"},
      // The comma follows the number at once, as the read format has it.
      {"5 ,x\n", core_test::kUnexpectedResponse, 0, u"(null)"},
      {"+7\n", S_OK, 7, u""},
      {"-350,Queue overflow\n", S_OK, -350, u"Queue overflow"},
      {"No error\n", core_test::kUnexpectedResponse, 0, u"(null)"},
      {"12;x\n", core_test::kUnexpectedResponse, 0, u"(null)"},
      {"99999999999,x\n", core_test::kUnexpectedResponse, 0, u"(null)"},
      {"", core_test::kUnexpectedResponse, 0, u"(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    session_.writes.clear();
    if (!c.reply.empty()) session_.Respond(c.reply);
    // Starts at 99 so that every case, failures included, shows the code being written; failures
    // leave it at 0.
    LONG code = 99;
    BSTR message = nullptr;
    EXPECT_EQ(driver_->ErrorQuery(&code, &message), c.status);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message ? std::u16string(message) : std::u16string(u"(null)"), c.message);
    SysFreeString(message);
    // Every failing case publishes the same unexpected-response text.
    if (FAILED(c.status)) {
      EXPECT_EQ(Published(), "Keldarion: Unexpected response from the instrument.");
    }
    EXPECT_EQ(Written(), (std::vector<std::string>{":SYST:ERR?\n"}));
  }
}

TEST_F(InherentTest, ErrorQueryDoesNotPollTheEventStatusItIsAskingAbout) {
  InitializeAgainstInstrument(u"QueryInstrStatus=true");
  session_.Respond("-222,\"Data out of range\"\n");
  LONG code = 0;
  BStr message;
  EXPECT_EQ(driver_->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(code, -222);
  EXPECT_EQ(message.View(), u"Data out of range");
  // Even with the status query on, only ":SYST:ERR?" is written; no "*ESR?" follows, and the flag
  // stays set.
  EXPECT_EQ(Written(), (std::vector<std::string>{":SYST:ERR?\n"}));
  EXPECT_TRUE(Flag(&CDriver::get_QueryInstrumentStatus));

  ASSERT_EQ(driver_->put_Simulate(VARIANT_TRUE), S_OK);
  EXPECT_EQ(driver_->ErrorQuery(&code, message.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(code, 0);
  // The simulated answer ends with a period, unlike the "No error" text parsed from an instrument
  // reply.
  EXPECT_EQ(message.View(), u"No error.");
}

// ---- Null pointers and the members the driver does not support ------------------------------

TEST_F(InherentTest, EveryOutputPointerIsCheckedByItsMember) {
  // Each case passes null for one output and expects kNullPointer, along with a published message
  // naming the method and the parameter.
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  struct Case {
    HRESULT (*call)(CDriver&);
    std::string_view error;
  } const cases[] = {
      {[](CDriver& d) { return d.get_LogicalName(nullptr); }, "method get_LogicalName, parameter val"},
      {[](CDriver& d) { return d.get_Cache(nullptr); }, "method get_Cache, parameter val"},
      {[](CDriver& d) { return d.get_Initialized(nullptr); }, "method get_Initialized, parameter val"},
      {[](CDriver& d) { return d.get_SpecificationMinorVersion(nullptr); },
       "method get_SpecificationMinorVersion, parameter val"},
      {[](CDriver& d) { return d.get_InstrumentModel(nullptr); }, "method get_InstrumentModel, parameter val"},
      {[](CDriver& d) { return d.GetNextCoercionRecord(nullptr); }, "method GetNextCoercionRecord, parameter val"},
      {[](CDriver& d) { return d.GetNextInterchangeWarning(nullptr); },
       "method GetNextInterchangeWarning, parameter pbstrWarning"},
      {[](CDriver& d) { return d.get_NativeCHandle(nullptr); }, "method get_NativeCHandle, parameter val"},
      {[](CDriver& d) {
         LONG result = 5;
         const HRESULT hr = d.SelfTest(&result, nullptr);
         // Returns E_UNEXPECTED if SelfTest wrote the result before refusing the null message, so
         // success here means the result was left untouched.
         return result == 5 ? hr : E_UNEXPECTED;  // TestResult untouched
       },
       "method SelfTest, parameter TestMessage"},
      {[](CDriver& d) {
         // A non-null sentinel the call must overwrite. This shows that TestMessage is cleared to
         // null before the null TestResult is reported.
         BSTR message = reinterpret_cast<BSTR>(0x1);
         const HRESULT hr = d.SelfTest(nullptr, &message);
         return message == nullptr ? hr : E_UNEXPECTED;  // TestMessage cleared first
       },
       "method SelfTest, parameter TestResult"},
      {[](CDriver& d) { return d.ErrorQuery(nullptr, nullptr); }, "method ErrorQuery, parameter ErrorMessage"},
      {[](CDriver& d) {
         BSTR message = nullptr;
         return d.ErrorQuery(nullptr, &message);
       },
       "method ErrorQuery, parameter ErrorCode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.call(*driver_.Get()), core_test::kNullPointer);
    EXPECT_EQ(Published(), "Keldarion: Null pointer passed for " + std::string(c.error) + ".");
  }
}

// Methods answer kMethodNotSupported and the property answers kPropertyNotSupported. The published
// feature text is prefixed "method" or "property" to match.
TEST_F(InherentTest, UnsupportedMembersSaySoByName) {
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  struct Case {
    HRESULT (*call)(CDriver&);
    HRESULT status;
    std::string_view feature;
  } const cases[] = {
      {[](CDriver& d) { return d.ClearInterchangeWarnings(); }, core_test::kMethodNotSupported,
       "method ClearInterchangeWarnings"},
      {[](CDriver& d) { return d.ResetInterchangeCheck(); }, core_test::kMethodNotSupported,
       "method ResetInterchangeCheck"},
      {[](CDriver& d) { return d.LockObject(); }, core_test::kMethodNotSupported, "method LockObject"},
      {[](CDriver& d) { return d.UnlockObject(); }, core_test::kMethodNotSupported, "method UnlockObject"},
      {[](CDriver& d) { return d.AttachToExistingCSession(); }, core_test::kMethodNotSupported,
       "method AttachToExistingCSession"},
      {[](CDriver& d) {
         // Sentinel again: although the member is unsupported, it still clears its output to null.
         BSTR warning = reinterpret_cast<BSTR>(0x1);
         const HRESULT hr = d.GetNextInterchangeWarning(&warning);
         return warning == nullptr ? hr : E_UNEXPECTED;
       },
       core_test::kMethodNotSupported, "method GetNextInterchangeWarning"},
      {[](CDriver& d) {
         // Likewise, the handle is set to 0 before the not-supported status is returned.
         LONG handle = 7;
         const HRESULT hr = d.get_NativeCHandle(&handle);
         return handle == 0 ? hr : E_UNEXPECTED;
       },
       core_test::kPropertyNotSupported, "property get_NativeCHandle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature);
    EXPECT_EQ(c.call(*driver_.Get()), c.status);
    EXPECT_EQ(Published(), "Keldarion: Does not support this class-compliant feature: " + std::string(c.feature) + ".");
  }
}

TEST_F(InherentTest, TheNextCoercionRecordIsAnEmptyStringNotANullOne) {
  ASSERT_EQ(Initialize(kResource, u"Simulate=true"), S_OK);
  // Whichever way RecordCoercions is set, the record is an allocated empty string returned with
  // S_OK.
  for (const VARIANT_BOOL record : {VARIANT_TRUE, VARIANT_FALSE}) {
    ASSERT_EQ(driver_->put_RecordCoercions(record), S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(driver_->GetNextCoercionRecord(&text), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 0u);
    SysFreeString(text);
  }
}

// ---- The instrument status poll ---------------------------------------------------------------

TEST_F(InherentTest, ThePollReportsTheStandardEventErrorBits) {
  InitializeAgainstInstrument();
  struct Case {
    std::string_view reply;
    HRESULT status;
  } const cases[] = {
      {"0\n", S_OK},   {"+1\n", S_OK},  {"1\n", S_OK},    {"128\n", S_OK},
      {"abc\n", S_OK}, {"\n", S_OK},    {"  -0\n", S_OK}, {"32\n", core_test::kInstrumentStatus},
      {"4\n", core_test::kInstrumentStatus},
      {"+16x\n", core_test::kInstrumentStatus},
      // Beyond 32 bits the reading saturates, to a value with every bit set.
      {"99999999999\n", core_test::kInstrumentStatus},
  };
  // Sets the flag directly, skipping the "*CLS" exchange that put_QueryInstrumentStatus performs,
  // so each case's writes hold only "*ESR?".
  driver_->SetQueryInstrStatus(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    session_.writes.clear();
    session_.Respond(c.reply);
    EXPECT_EQ(driver_->PollInstrumentStatus(), c.status);
    EXPECT_EQ(Written(), (std::vector<std::string>{"*ESR?\n"}));
    if (FAILED(c.status)) {
      EXPECT_EQ(Published(), "Keldarion: Instrument error detected.  Use ErrorQuery() to determine error(s).");
    }
  }

  // A query that cannot be sent or answered is an instrument error too.
  session_.writes.clear();
  // Nothing is queued, so the read fails, and the failure is reported as an instrument status
  // error rather than as a transport failure.
  EXPECT_EQ(driver_->PollInstrumentStatus(), core_test::kInstrumentStatus);  // no answer
  session_.failWritesAfter = 0;
  EXPECT_EQ(driver_->PollInstrumentStatus(), core_test::kInstrumentStatus);

  session_.writes.clear();
  // With the flag off, the poll returns S_OK without sending anything.
  driver_->SetQueryInstrStatus(false);
  EXPECT_EQ(driver_->PollInstrumentStatus(), S_OK);
  EXPECT_TRUE(Written().empty());
}

}  // namespace
