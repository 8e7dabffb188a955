// The driver object's own state and answers: its description, options,
// configuration maps, identity, coercion queue, model checks, enum formatter
// face and personality host.
#include <gtest/gtest.h>

#include "core/driver.h"
#include "core/model_table.h"
#include "keldarion_ids.h"
#include "support/reporter_fixtures.h"
#include "support/test_driver.h"

namespace {

using core_test::TestDriver;
using core_test::TestTree;

// A default-built CDriverInfo has empty texts and three timeouts of 30000 ms.
TEST(DriverInfo, StartsWithEmptyTextsAndThirtySecondTimeouts) {
  const kd::CDriverInfo info;
  EXPECT_TRUE(info.identifier.empty());
  EXPECT_TRUE(info.supportedInstrumentModels.empty());
  EXPECT_EQ(info.selfTestTimeoutMs, 30000);
  EXPECT_EQ(info.disableTimeoutMs, 30000);
  EXPECT_EQ(info.resetTimeoutMs, 30000);
}

// TearDown calls Shut before dropping the reference, then requires that no driver and no channel
// is still alive.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTree::Reset();
    core_test::ClearThreadError();
    ASSERT_EQ(TestDriver::Create(&driver_), S_OK);
  }
  void TearDown() override {
    driver_->Shut();
    driver_ = nullptr;
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  }

  core_test::ScopedDriverRegistration registration_;
  ComPtr<TestDriver> driver_;
};

// A new driver is its own driver and is available. CheckInitialized already returns S_OK before
// any Initialize, and the driver has a trace writer and no children.
TEST_F(DriverTest, ANewDriverIsNotInitializedAndDescribesItself) {
  EXPECT_FALSE(driver_->IsInitialized());
  EXPECT_EQ(driver_->DriverInfo().identifier, u"Keldarion");
  EXPECT_EQ(driver_->DriverInfo().specificationMajorVersion, 3);
  EXPECT_EQ(driver_->DriverInfo().specificationMinorVersion, 0);
  EXPECT_EQ(driver_->GetDriver(), driver_.Get());
  EXPECT_TRUE(driver_->IsAvailable());
  EXPECT_EQ(driver_->CheckInitialized(), S_OK);
  EXPECT_NE(driver_->GetTraceWriter(), nullptr);
  EXPECT_TRUE(driver_->Children().empty());
}

// The queue starts with a limit of 1000, and popping it while empty gives an empty string rather
// than an error.
TEST_F(DriverTest, TheCoercionQueueIsMadeEmptyWithTheConfiguredLimit) {
  kd::CoercionRecordQueue* queue = driver_->GetCoercionQueue();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->Limit(), 1000);
  EXPECT_EQ(queue->PopCoercionRecord(), u"");
}

// Option keys match in any letter case, and a key that was never set gives an empty string.
TEST_F(DriverTest, OptionsAreFoundInAnyLetterCase) {
  driver_->SetInitOption(u"Simulate", u"true");
  driver_->SetDriverSetupOption(u"TraceName", u"run.xml");
  EXPECT_EQ(driver_->GetInitOption(u"simulate"), u"true");
  EXPECT_EQ(driver_->GetInitOption(u"SIMULATE"), u"true");
  EXPECT_EQ(driver_->GetInitOption(u"cache"), u"");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"tracename"), u"run.xml");
  EXPECT_EQ(driver_->GetDriverSetupOption(u"Trace"), u"");
}

// The model is kept while the driver is uninitialized but reported as empty until
// SetInitialized(true), and empty again after SetInitialized(false).
TEST_F(DriverTest, TheInstrumentModelIsAnsweredOnlyWhileInitialized) {
  driver_->SetInstrumentModel(u"Rx6.13xx Series");
  EXPECT_EQ(driver_->GetInstrumentModel(), u"");
  driver_->SetInitialized(true);
  EXPECT_EQ(driver_->GetInstrumentModel(), u"Rx6.13xx Series");
  driver_->SetInitialized(false);
  EXPECT_EQ(driver_->GetInstrumentModel(), u"");
}

// Uses the table's first model and family pair. Every model check answers false until the driver
// is initialized, even with the model already stored.
TEST_F(DriverTest, ModelChecksUseTheModelTableAndTheInitializedState) {
  const kd::CModelFamilyPair known = kd::KeldarionModelFamilyPairs().front();
  driver_->SetInstrumentModel(std::u16string(known.model));
  EXPECT_FALSE(driver_->IsModelKnown());
  EXPECT_FALSE(driver_->IsModel(known.model));
  driver_->SetInitialized(true);
  EXPECT_TRUE(driver_->IsModelKnown());
  EXPECT_TRUE(driver_->IsModel(known.model));
  EXPECT_TRUE(driver_->IsModelOfFamily(known.family));
  EXPECT_FALSE(driver_->IsModelOfFamily(u"NoSuchFamily"));
  EXPECT_TRUE(driver_->IsModelInFamily(known.model, known.family));
}

// StoreIdentity sets the five fields in one call. The serial number reads back without
// initialization, while the model needs it, as above.
TEST_F(DriverTest, IdentityFieldsAreReplacedTogether) {
  driver_->StoreIdentity(u"Volkarn,Rx6.13xx Series,01234,0", u"Volkarn", u"Rx6.13xx Series", u"01234", u"0");
  EXPECT_EQ(driver_->GetSerialNumber(), u"01234");
  driver_->SetInitialized(true);
  EXPECT_EQ(driver_->GetInstrumentModel(), u"Rx6.13xx Series");
}

// Fields not named in the designated initializer stay false. SetQueryInstrStatus changes only its
// own flag and leaves Cache set.
TEST_F(DriverTest, FlagsAndInitializeArgumentsAreAnsweredAsStored) {
  driver_->SetInherentFlags({.cache = true, .rangeCheck = true});
  EXPECT_TRUE(driver_->IsCacheEnabled());
  EXPECT_TRUE(driver_->IsRangeCheckEnabled());
  EXPECT_FALSE(driver_->IsSimulating());
  EXPECT_FALSE(driver_->IsQueryInstrStatusEnabled());
  driver_->SetQueryInstrStatus(true);
  EXPECT_TRUE(driver_->IsQueryInstrStatusEnabled());
  EXPECT_TRUE(driver_->IsCacheEnabled());
}

// With QueryInstrumentStatus off, the poll returns S_OK without doing anything that could fail.
TEST_F(DriverTest, ThePollIsSilentWhileQueryInstrumentStatusIsOff) {
  EXPECT_EQ(driver_->PollInstrumentStatus(), S_OK);
}

// An unmapped qualified name loses the part up to its first "!!": "a!!b!!c" gives "b!!c", and
// "Channel!!" gives an empty name. Alias maps to a qualified target and comes back unqualified as
// Channel4. Unknown names pass through unchanged.
TEST_F(DriverTest, VirtualNamesResolveBothWaysIgnoringCase) {
  driver_->AddVirtualName(u"Scope3", u"Channel3");
  driver_->AddVirtualName(u"Alias", u"Channel!!Channel4");
  struct Case {
    const char16_t* name;
    const char16_t* physical;
  } const cases[] = {
      {u"Scope3", u"Channel3"},        {u"SCOPE3", u"Channel3"},
      {u"Alias", u"Channel4"},         {u"Channel!!Channel1", u"Channel1"},
      {u"a!!b!!c", u"b!!c"},           {u"Unknown", u"Unknown"},
      {u"Channel!!", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(driver_->VirtualToPhysical(c.name), c.physical) << kd::WideToAnsi(c.name);
  EXPECT_EQ(driver_->PhysicalToVirtual(u"channel3"), u"Scope3");
  EXPECT_EQ(driver_->PhysicalToVirtual(u"Channel5"), u"Channel5");
}

// A name is qualified only when the module lists exactly "prefix!!name". AddModuleName's second
// argument is left empty here.
TEST_F(DriverTest, PhysicalNamesAreQualifiedOnlyWhenTheModuleListsThem) {
  EXPECT_EQ(driver_->QualifyPhysicalName(u"Channel", u"Channel1"), u"Channel1");
  driver_->AddModuleName(u"Channel!!Channel1", u"");
  EXPECT_EQ(driver_->QualifyPhysicalName(u"Channel", u"Channel1"), u"Channel!!Channel1");
  // Module names are compared exactly.
  EXPECT_EQ(driver_->QualifyPhysicalName(u"channel", u"Channel1"), u"Channel1");
}

TEST_F(DriverTest, InitialSettingsConvertByTheAskedType) {
  // A VT_I2 holding VARIANT_TRUE is what the store hands over for a Boolean.
  VARIANT boolean;
  VariantInit(&boolean);
  boolean.vt = VT_I2;
  boolean.iVal = VARIANT_TRUE;
  ASSERT_EQ(driver_->SetInitialSetting(u"Flag", boolean), S_OK);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"Rx6.13xx Series");
  ASSERT_EQ(driver_->SetInitialSetting(u"model", text), S_OK);
  // The later reads of "Model" still expect this text after VariantClear frees it, so
  // SetInitialSetting has to keep its own copy.
  VariantClear(&text);

  bool flag = false;
  EXPECT_TRUE(driver_->GetInitialSettingBool(u"FLAG", &flag));
  EXPECT_TRUE(flag);
  LONG number = 0;
  // The Boolean reads as -1 through the integer getter. The string getter refuses it and leaves
  // value unchanged.
  EXPECT_TRUE(driver_->GetInitialSettingInt(u"flag", &number));
  EXPECT_EQ(number, -1);
  std::u16string value = u"untouched";
  EXPECT_FALSE(driver_->GetInitialSettingString(u"flag", &value));
  EXPECT_EQ(value, u"untouched");
  EXPECT_TRUE(driver_->GetInitialSettingString(u"Model", &value));
  EXPECT_EQ(value, u"Rx6.13xx Series");
  double real = 2.5;
  EXPECT_FALSE(driver_->GetInitialSettingReal(u"model", &real));
  EXPECT_EQ(real, 2.5);
  // A missing name returns false and leaves number at the -1 from the earlier read.
  EXPECT_FALSE(driver_->GetInitialSettingInt(u"missing", &number));
  EXPECT_EQ(number, -1);

  VARIANT copy;
  VariantInit(&copy);
  // GetInitialSetting copies the stored VARIANT out, so the caller must clear it.
  EXPECT_TRUE(driver_->GetInitialSetting(u"MODEL", &copy));
  EXPECT_EQ(copy.vt, VT_BSTR);
  VariantClear(&copy);
}

TEST_F(DriverTest, TheEnumFormatterFaceUsesTheDriversConverters) {
  std::u16string text;
  // The VARIANT_BOOL converter formats -1 as "1, ON". Parsing trims the surrounding spaces from "
  // 0, OFF ", and its longest name is 6 characters.
  EXPECT_EQ(driver_->FormatEnumValue(u"VARIANT_BOOL", -1, text), S_OK);
  EXPECT_EQ(text, u"1, ON");
  LONG value = 7;
  EXPECT_EQ(driver_->ParseEnumName(u"VARIANT_BOOL", u" 0, OFF ", value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(driver_->GetMaxEnumNameLength(u"VARIANT_BOOL"), 6);
}

TEST_F(DriverTest, ActivatePersonalityAlwaysAnswersNotInstalled) {
  ComPtr<IPersonalityHost> host;
  // The call goes through the CNode base so that QueryInterface resolves to a single base's
  // implementation.
  ASSERT_EQ(static_cast<kd::CNode*>(driver_.Get())->QueryInterface(IID_IPersonalityHost,
                                                                   host.ReleaseAndGetVoidAddressOf()),
            S_OK);
  BSTR name = SysAllocString(u"IviScope");
  // A name and a null BSTR get the same refusal. The published error has help context 3 and
  // GUID_NULL instead of a call context's interface.
  for (const BSTR argument : {name, BSTR{nullptr}}) {
    EXPECT_EQ(host->ActivatePersonality(argument), KD_HR(0x80044212));
    const core_test::PublishedError published = core_test::TakePublishedError();
    EXPECT_EQ(published.description, u"Keldarion: Personality is not installed.");
    EXPECT_EQ(published.helpContext, 3u);
    EXPECT_EQ(published.guid, GUID_NULL);
  }
  SysFreeString(name);
}

// ---- The COM object root ---------------------------------------------------------

class DriverObjectRoot : public ::testing::Test {
 protected:
  // TestTree is reset both before and after each test so setup switches such as
  // queryItselfInFinalRelease cannot leak into other tests.
  void SetUp() override { TestTree::Reset(); }
  void TearDown() override {
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
    TestTree::Reset();
  }
};

TEST_F(DriverObjectRoot, AReferenceTakenAndGivenBackDuringFinalReleaseDestroysTheObjectOnce) {
  // With this switch, the driver queries itself and then gives that reference back during its
  // final release. The live count must return to exactly 0.
  TestTree::Setup().queryItselfInFinalRelease = true;
  ComPtr<TestDriver> driver;
  ASSERT_EQ(TestDriver::Create(&driver), S_OK);
  ASSERT_EQ(TestTree::Log().driversAlive.load(), 1);
  driver = nullptr;
  EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
}

TEST_F(DriverObjectRoot, TheInstrumentLockIsUsableFromConstruction) {
  // What a creator holds before FinalConstruct: a member that takes the
  // lock must not find it missing.
  ComPtr<TestDriver> driver = TestDriver::Construct();
  {
    kd::CriticalSectionLock lock(driver->InstrumentLock());
    // TryLock succeeds on the thread that already holds the lock, so the lock is recursive, and
    // the extra Unlock balances it.
    EXPECT_TRUE(driver->InstrumentLock().TryLock());  // recursive for its holder
    driver->InstrumentLock().Unlock();
  }
  // ActivatePersonality answers with its usual error even on an object that was only constructed.
  EXPECT_EQ(driver->ActivatePersonality(nullptr), KD_HR(0x80044212));
}

}  // namespace
