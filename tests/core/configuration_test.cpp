// The configuration Initialize gathers from the IVI configuration store (the
// stand-in server, registered into the test's registry, reading a store file
// of the test's own) and the option string, in their order of precedence.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config_loader.h"
#include "support/lifecycle_fixture.h"
#include "tests/configserver/configserver_fixture.h"

namespace {

using core_test::LifecycleTest;
using kd::CDriver;

// The main store holds the module Keldarion with one qualified physical name and one initial
// setting of each type; the Boolean's name has spaces around it. It also holds a hardware asset
// and the fully populated session BenchScope, reached through the logical name MyScope. The small
// sessions below it each serve one refusal or precedence case.
constexpr std::string_view kStore = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigurationStore version="1">
  <SoftwareModules>
    <SoftwareModule name="Keldarion">
      <PhysicalNames>
        <PhysicalName name="Channel!!Channel2" rcName="Channel"/>
      </PhysicalNames>
      <DataComponents>
        <Structure name="Configurable Initial Settings">
          <String name="Model">Rx5.21xx Series</String>
          <Integer name="Averages">-16</Integer>
          <Real name="Timeout">2.5</Real>
          <Boolean name=" Fast Start ">true</Boolean>
        </Structure>
      </DataComponents>
    </SoftwareModule>
  </SoftwareModules>
  <HardwareAssets>
    <HardwareAsset name="Bench card" ioResourceDescriptor="PXI0::5::INSTR"/>
  </HardwareAssets>
  <DriverSessions>
    <DriverSession name="BenchScope" softwareModule="Keldarion" hardwareAsset="Bench card"
                   cache="false" queryInstrStatus="true" rangeCheck="false" recordCoercions="true"
                   simulate="true">
      <DriverSetup>Model=Rx6.13xx Series</DriverSetup>
      <VirtualNames>
        <VirtualName name="Ch" mapTo="Channel">
          <VirtualRange min="1" max="2" startingPhysicalIndex="3"/>
        </VirtualName>
        <VirtualName name="Input" mapTo="Channel1"/>
      </VirtualNames>
      <DataComponents>
        <Structure name="Configurable Initial Settings">
          <String name="MODEL">Rx7.11xx Series</String>
          <Integer name="Averages">4</Integer>
          <Structure name="Display"/>
        </Structure>
      </DataComponents>
    </DriverSession>
    <DriverSession name="Plain" simulate="true"/>
    <DriverSession name="Setup only" simulate="true">
      <DriverSetup>Model=Hv6.2fx</DriverSetup>
    </DriverSession>
    <DriverSession name="Strict" simulate="true" interchangeCheck="true"/>
    <DriverSession name="Maybe" simulate="true">
      <DriverSetup>Model=Hv6.2fx, Trace=maybe</DriverSetup>
    </DriverSession>
    <DriverSession name="Huge" simulate="true">
      <DriverSetup>TraceSizeMax = 99999999999</DriverSetup>
    </DriverSession>
  </DriverSessions>
  <LogicalNames>
    <LogicalName name="MyScope" session="BenchScope"/>
    <LogicalName name="StrictScope" session="Strict"/>
  </LogicalNames>
</IviConfigurationStore>
)";

// A store without the driver's software module.
constexpr std::string_view kStoreWithoutModule = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigurationStore version="1">
  <DriverSessions>
    <DriverSession name="Other" simulate="true"/>
  </DriverSessions>
</IviConfigurationStore>
)";

// folder_ is a reference into store_, so it must stay declared after store_: members are
// initialized in declaration order.
class ConfigurationTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // Registration has to succeed before any Initialize, or the loader takes the no-store path
    // shown in AnUnregisteredStoreMeansNoStore and every store test would exercise the wrong
    // branch.
    ASSERT_EQ(configserver_test::DriverStore::RegisterServer(), S_OK);
    UseStore(kStore);
  }

  // Replaces the store's content; a test calls it before Initialize so the next load reads the new
  // file.
  void UseStore(std::string_view content) { store_.Use(content); }

  configserver_test::DriverStore store_;
  const configserver_test::TempFolder& folder_ = store_.folder();
};

// MyScope resolves to the session BenchScope. The session's flags and DriverSetup text come
// through, and the descriptor comes from its hardware asset "Bench card".
TEST_F(ConfigurationTest, ALogicalNameLeadsToItsDriverSession) {
  ASSERT_EQ(Initialize(u"MyScope", u""), S_OK);
  EXPECT_EQ(Text(&CDriver::get_LogicalName), u"MyScope");
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), u"PXI0::5::INSTR");
  EXPECT_FALSE(Flag(&CDriver::get_Cache));
  EXPECT_FALSE(Flag(&CDriver::get_InterchangeCheck));
  EXPECT_TRUE(Flag(&CDriver::get_QueryInstrumentStatus));
  EXPECT_FALSE(Flag(&CDriver::get_RangeCheck));
  EXPECT_TRUE(Flag(&CDriver::get_RecordCoercions));
  EXPECT_TRUE(Flag(&CDriver::get_Simulate));
  EXPECT_EQ(Text(&CDriver::get_DriverSetup), u"Model=Rx6.13xx Series");
  // The session's initial setting comes after its DriverSetup text.
  EXPECT_EQ(Text(&CDriver::get_InstrumentModel), u"Rx7.11xx Series");

  // The range min 1, max 2, starting physical index 3 expands to Ch1 to Channel3 and Ch2 to
  // Channel4, and lookups ignore case. Ch3 lies outside the range and comes back unchanged. The
  // reverse map turns channel3 back into Ch1.
  EXPECT_EQ(driver_->VirtualToPhysical(u"CH2"), u"Channel4");
  EXPECT_EQ(driver_->VirtualToPhysical(u"ch1"), u"Channel3");
  EXPECT_EQ(driver_->VirtualToPhysical(u"Input"), u"Channel1");
  EXPECT_EQ(driver_->VirtualToPhysical(u"Ch3"), u"Ch3");
  EXPECT_EQ(driver_->PhysicalToVirtual(u"channel3"), u"Ch1");
  // The session's own software module lists its physical names.
  EXPECT_EQ(driver_->QualifyPhysicalName(u"Channel", u"Channel2"), u"Channel!!Channel2");
  // Channel1 is not among the module's physical names, so it stays unqualified.
  EXPECT_EQ(driver_->QualifyPhysicalName(u"Channel", u"Channel1"), u"Channel1");

  // The session's Averages is 4 and is found by a lowercase lookup. The session's "MODEL" setting
  // likewise matched "Model" to give Rx7.11xx Series above.
  LONG averages = 0;
  EXPECT_TRUE(driver_->GetInitialSettingInt(u"averages", &averages));
  EXPECT_EQ(averages, 4);
  // Only the session's settings: the module's are not read for a session.
  double timeout = 0;
  EXPECT_FALSE(driver_->GetInitialSettingReal(u"Timeout", &timeout));
}

// The session name BenchScope resolves directly, and the logical name reported is the one passed
// in. The session's simulate="true" matches the option string's Simulate=true.
TEST_F(ConfigurationTest, TheSessionNameWorksLikeALogicalName) {
  ASSERT_EQ(Initialize(u"BenchScope", u"Simulate=true"), S_OK);
  EXPECT_EQ(Text(&CDriver::get_LogicalName), u"BenchScope");
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), u"PXI0::5::INSTR");
}

// A descriptor that is not a name in the store still reads the driver's own software module for
// physical names and initial settings. Flags keep their defaults here, so Cache and RangeCheck
// come out true, and the model comes from the module's "Model" setting.
TEST_F(ConfigurationTest, AResourceDescriptorUsesTheDriversSoftwareModule) {
  ASSERT_EQ(Initialize(u"PXI1::2::INSTR", u"Simulate=true"), S_OK);
  EXPECT_EQ(Text(&CDriver::get_LogicalName), u"");
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), u"PXI1::2::INSTR");
  EXPECT_TRUE(Flag(&CDriver::get_Cache));
  EXPECT_TRUE(Flag(&CDriver::get_RangeCheck));
  EXPECT_EQ(Text(&CDriver::get_InstrumentModel), u"Rx5.21xx Series");
  EXPECT_EQ(driver_->QualifyPhysicalName(u"Channel", u"Channel2"), u"Channel!!Channel2");

  // The module's settings, by type and as other types.
  LONG number = 0;
  double real = 0;
  bool flag = false;
  std::u16string text;
  // Lookups ignore letter case, and the Integer -16 comes back signed.
  EXPECT_TRUE(driver_->GetInitialSettingInt(u"Averages", &number));
  EXPECT_EQ(number, -16);
  EXPECT_TRUE(driver_->GetInitialSettingReal(u"timeout", &real));
  EXPECT_EQ(real, 2.5);
  // A Boolean is kept as the store's VARIANT_BOOL: true, -1, and no text.
  EXPECT_TRUE(driver_->GetInitialSettingBool(u"fast start", &flag));
  // The store's " Fast Start " is found as "fast start", so names are matched with the surrounding
  // spaces dropped and case ignored.
  EXPECT_TRUE(flag);
  // Read as an integer, the Boolean gives -1, the VARIANT_TRUE value.
  EXPECT_TRUE(driver_->GetInitialSettingInt(u"Fast Start", &number));
  EXPECT_EQ(number, -1);
  // The text is preset so the next check proves that a failed string read leaves the output alone.
  text = u"untouched";
  EXPECT_FALSE(driver_->GetInitialSettingString(u"Fast Start", &text));
  EXPECT_EQ(text, u"untouched");
}

// With no Keldarion module in the store, a descriptor cannot be set up. Initialize fails with
// kCannotRecover, publishes the unrecoverable-failure text and leaves the driver uninitialized.
TEST_F(ConfigurationTest, WithoutTheSoftwareModuleAResourceDescriptorIsRefused) {
  UseStore(kStoreWithoutModule);
  EXPECT_EQ(Initialize(u"PXI1::2::INSTR", u"Simulate=true"), core_test::kCannotRecover);
  EXPECT_EQ(Published(),
            "Keldarion: Unrecoverable failure.\r\nSoftware module could not be loaded from the IVI Configuration "
            "Store.");
  EXPECT_FALSE(driver_->IsInitialized());
  // The option string was never applied.
  EXPECT_FALSE(Flag(&CDriver::get_Simulate));
  // A session of the store still works.
  EXPECT_EQ(Initialize(u"Other", u""), S_OK);
}

TEST_F(ConfigurationTest, TheOptionStringComesLastAndItsDriverSetupBeforeItsFlags) {
  struct Case {
    std::u16string_view resource;
    std::u16string_view options;
    std::u16string_view model;
    std::u16string_view driverSetup;
    bool cache;
  } const cases[] = {
      {u"MyScope", u"", u"Rx7.11xx Series", u"Model=Rx6.13xx Series", false},
      {u"MyScope", u"Cache=true, DriverSetup=Model=Hv2.20x", u"Hv2.20x", u"Model=Hv2.20x", true},
      // A DriverSetup part without Model replaces the text but not the model.
      {u"MyScope", u"DriverSetup=Trace=false", u"Rx7.11xx Series", u"Trace=false", false},
      {u"Setup only", u"DriverSetup=Trace=false", u"Hv6.2fx", u"Trace=false", true},
      // Simulating with no model anywhere: the default model.
      {u"Plain", u"", u"Hv2.11x", u"", true},
      {u"PXI1::2::INSTR", u"Simulate=true, DriverSetup=Model=Rz5.40xx Series", u"Rz5.40xx Series",
       u"Model=Rz5.40xx Series", true},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the case's option string; it is converted because gtest
    // messages are narrow text.
    SCOPED_TRACE(kd::WideToAnsi(c.options));
    ASSERT_EQ(Initialize(c.resource, c.options), S_OK);
    EXPECT_EQ(Text(&CDriver::get_InstrumentModel), c.model);
    EXPECT_EQ(Text(&CDriver::get_DriverSetup), c.driverSetup);
    EXPECT_EQ(Flag(&CDriver::get_Cache), c.cache);
    // This is an ASSERT because a failed Close would let the next case Initialize an already open
    // driver.
    ASSERT_EQ(driver_->Close(), S_OK);
  }
}

// A value refused where it stands: the text names the option string only
// for a value that came from it, and the store's driver session otherwise.
TEST_F(ConfigurationTest, ARefusedValueIsBlamedOnWhereItCameFrom) {
  // Every store-side refusal starts with a line of this form, and a second line names the driver
  // session and the key. Strict and StrictScope both blame session Strict, since the logical name
  // leads there. InterchangeCheck=false in the option string replaces the store's true before the
  // value is checked, so that case succeeds. "1" is refused like "true". Huge's value is refused
  // as unknown too.
  constexpr std::string_view kStoreValue = "Keldarion: The True value in the IVI Configuration Store is unknown.\r\n";
  constexpr std::string_view kUnsupported = "Interchange checking is not supported by the driver.";
  const struct {
    std::u16string_view resource;
    std::u16string_view options;
    HRESULT status;
    std::string text;
  } cases[] = {
      {u"Strict", u"", core_test::kBadOptionValue,
       std::string(kStoreValue) + "Driver session Strict, InterchangeCheck. " + std::string(kUnsupported)},
      {u"StrictScope", u"", core_test::kBadOptionValue,
       std::string(kStoreValue) + "Driver session Strict, InterchangeCheck. " + std::string(kUnsupported)},
      {u"Strict", u"InterchangeCheck=false", S_OK, ""},
      {u"Strict", u"InterchangeCheck=true", core_test::kBadOptionValue,
       "Keldarion: The True value in the option string is unknown.\r\n" + std::string(kUnsupported)},
      {u"Plain", u"InterchangeCheck=1", core_test::kBadOptionValue,
       "Keldarion: The True value in the option string is unknown.\r\n" + std::string(kUnsupported)},
      {u"Maybe", u"", core_test::kBadOptionValue,
       "Keldarion: The maybe value in the IVI Configuration Store is unknown.\r\n"
       "Driver session Maybe, DriverSetup key Trace."},
      {u"Huge", u"", core_test::kBadOptionValue,
       "Keldarion: The 99999999999 value in the IVI Configuration Store is unknown.\r\n"
       "Driver session Huge, DriverSetup key TraceSizeMax."},
      // The store's DriverSetup text is applied first; the option string's
      // comes too late to replace it.
      {u"Maybe", u"DriverSetup=Trace=false", core_test::kBadOptionValue,
       "Keldarion: The maybe value in the IVI Configuration Store is unknown.\r\n"
       "Driver session Maybe, DriverSetup key Trace."},
      {u"Plain", u"DriverSetup=Trace=maybe", core_test::kBadOptionValue,
       "Keldarion: The maybe value in the option string is unknown."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.resource) + " | " + kd::WideToAnsi(c.options));
    EXPECT_EQ(Initialize(c.resource, c.options), c.status);
    // On success the driver is closed so the next case can Initialize again. On failure Initialize
    // must already have left it uninitialized, so nothing is closed.
    if (c.status == S_OK) {
      EXPECT_TRUE(driver_->IsInitialized());
      ASSERT_EQ(driver_->Close(), S_OK);
    } else {
      EXPECT_EQ(Published(), c.text);
      EXPECT_FALSE(driver_->IsInitialized());
    }
  }
}

// A store file that is there but cannot be read must not make the driver
// read a logical name as a resource descriptor: Initialize fails with the
// store's error and its text, and opens nothing; a resource descriptor
// fails the same way, also when simulating.
TEST_F(ConfigurationTest, AStoreFileThatCannotBeReadFailsInitializeWithTheStoresError) {
  // A case with no content makes a directory at the store path instead of a file. The last two
  // cases are files holding nothing and holding only a line end.
  const struct {
    const char* name;
    std::optional<std::string_view> content;  // none: the store is a folder
    HRESULT expected;
    std::string_view text;
  } cases[] = {
      {"truncated", "<IviConfigurationStore version=\"1\">", E_IVICONFIG_INVALID_FILE,
       "not a valid configuration store file"},
      {"not XML", "not xml at all", E_IVICONFIG_INVALID_FILE, "not a valid configuration store file"},
      {"a bad virtual range",
       "<IviConfigurationStore version=\"1\"><DriverSessions><DriverSession name=\"S\"><VirtualNames>"
       "<VirtualName name=\"A\" mapTo=\"B\"><VirtualRange min=\"5\" max=\"2\" startingPhysicalIndex=\"1\"/>"
       "</VirtualName></VirtualNames></DriverSession></DriverSessions></IviConfigurationStore>",
       E_IVICONFIG_INVALID_FILE, "virtual range min 5 is greater than max 2"},
      {"a folder", std::nullopt, E_IVICONFIG_CANNOT_READ_FILE, "the configuration store is not a regular file"},
      // What "> file" and "echo > file" leave.
      {"empty", "", E_IVICONFIG_INVALID_FILE, ": not a valid configuration store file: the file is empty"},
      {"a line end", "\n", E_IVICONFIG_INVALID_FILE, ": not a valid configuration store file: no root element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own file, named after the case, inside the test's folder, so earlier
    // cases leave nothing behind in its path.
    const std::filesystem::path store = folder_.path() / (std::string(c.name) + ".xml");
    if (!c.content) {
      std::filesystem::create_directory(store);
    } else {
      folder_.Write(store.filename().string(), *c.content);
    }
    // IVI_CONFIG_STORE points the configuration server at this case's file; the final 1 overwrites
    // any earlier value.
    setenv("IVI_CONFIG_STORE", store.c_str(), 1);
    // A logical name and a descriptor must fail alike, so an unreadable store is never skipped by
    // treating MyScope as a descriptor.
    for (const std::u16string_view resource : {u"MyScope", u"PXI0::5::INSTR"}) {
      SCOPED_TRACE(kd::WideToAnsi(resource));
      EXPECT_EQ(Initialize(resource, u"Simulate=true"), c.expected);
      const std::string published = Published();
      // rfind with position 0 is a prefix test: the published text must begin with the store path
      // and a colon.
      EXPECT_EQ(published.rfind(store.string() + ":", 0), 0u) << published;
      EXPECT_NE(published.find(c.text), std::string::npos) << published;
      EXPECT_FALSE(driver_->IsInitialized());
      // The descriptor stays empty, showing that the failed Initialize opened nothing.
      EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), u"");
    }
  }
}

// Only a store that is not there at all takes the path without a store.
TEST_F(ConfigurationTest, AMissingStoreFileMeansNoStore) {
  // The path points into the test folder at a file that does not exist.
  setenv("IVI_CONFIG_STORE", (folder_.path() / "missing.xml").c_str(), 1);
  // Without a store, MyScope is taken as a resource descriptor. The logical name is empty and
  // Cache keeps its default of true.
  ASSERT_EQ(Initialize(u"MyScope", u"Simulate=true"), S_OK);
  EXPECT_EQ(Text(&CDriver::get_LogicalName), u"");
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), u"MyScope");
  EXPECT_TRUE(Flag(&CDriver::get_Cache));
  // The store's complaint does not outlive the Initialize that succeeded.
  EXPECT_FALSE(core_test::TakePublishedError().present);
  ASSERT_EQ(driver_->Close(), S_OK);
  unsetenv("IVI_CONFIG_STORE");  // and the master location has no file
  // The same no-store result holds when the variable is unset and the default location holds no
  // file.
  EXPECT_EQ(Initialize(u"MyScope", u"Simulate=true"), S_OK);
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), u"MyScope");
}

// Unregistering the server's DLL is handled like having no store: Initialize succeeds and MyScope
// becomes the descriptor.
TEST_F(ConfigurationTest, AnUnregisteredStoreMeansNoStore) {
  ASSERT_EQ(configserver_test::CallServerExport("DllUnregisterServer"), S_OK);
  ASSERT_EQ(Initialize(u"MyScope", u"Simulate=true"), S_OK);
  EXPECT_EQ(Text(&CDriver::get_LogicalName), u"");
  EXPECT_EQ(Text(&CDriver::get_IoResourceDescriptor), u"MyScope");
}

// ---- Virtual ranges a store should never hold ---------------------------------------------------

// Just enough of a store's objects to hand the loader virtual names whose
// ranges the real server would have refused.
template <class Interface>
class FakeObject : public Interface {
 public:
  // Answers only IUnknown and the one Interface, and AddRefs what it hands out. The count starts
  // at 0, so the first ComPtr to wrap the object takes the first reference.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != kd_uuidof<Interface>) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Deletes the object when the last reference goes. The protected destructor leaves Release as
  // the only way to destroy it.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~FakeObject() = default;

 private:
  ULONG references_ = 0;
};

// AddRefs before returning because the caller owns the returned reference; an empty ComPtr yields
// nullptr and still S_OK.
template <class Out, class In>
HRESULT HandOut(const ComPtr<In>& object, Out** out) {
  *out = object.Get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

// Returns its three numbers without checking them, so ranges that the real server would refuse can
// reach the loader.
class FakeRange final : public FakeObject<IIviVirtualRange> {
 public:
  FakeRange(LONG min, LONG max, LONG start) : min_(min), max_(max), start_(start) {}
  HRESULT STDMETHODCALLTYPE get_Min(LONG* value) override { return *value = min_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Max(LONG* value) override { return *value = max_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_StartingPhysicalIndex(LONG* value) override { return *value = start_, S_OK; }

 private:
  LONG min_, max_, start_;
};

template <class Collection, class Item>
class FakeCollection final : public FakeObject<Collection> {
 public:
  explicit FakeCollection(std::vector<ComPtr<Item>> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  // Takes only a 1-based VT_I4 index, so index 1 returns items_[0]. Any other type or an
  // out-of-range index gives E_IVICONFIG_BAD_INDEX, with the output already nulled.
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Item** item) override {
    *item = nullptr;
    if (index.vt != VT_I4 || index.lVal < 1 || static_cast<std::size_t>(index.lVal) > items_.size()) {
      return E_IVICONFIG_BAD_INDEX;
    }
    return HandOut(items_[index.lVal - 1], item);
  }

 private:
  std::vector<ComPtr<Item>> items_;
};

using FakeRanges = FakeCollection<IIviVirtualRangeCollection, IIviVirtualRange>;

// Every name is "Ch" mapped to "Channel", which the expected error texts and the Channel7 result
// below rely on.
class FakeVirtualName final : public FakeObject<IIviVirtualName> {
 public:
  explicit FakeVirtualName(std::vector<ComPtr<IIviVirtualRange>> ranges)
      : ranges_(new FakeRanges(std::move(ranges))) {}
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return (*name = SysAllocString(u"Ch")) ? S_OK : E_OUTOFMEMORY; }
  HRESULT STDMETHODCALLTYPE get_MapTo(BSTR* target) override {
    return (*target = SysAllocString(u"Channel")) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualRanges(IIviVirtualRangeCollection** ranges) override {
    return HandOut(ranges_, ranges);
  }

 private:
  ComPtr<IIviVirtualRangeCollection> ranges_;
};

using FakeNames = FakeCollection<IIviVirtualNameCollection, IIviVirtualName>;

// Holds the name collection for its whole life and hands out a new reference on each
// get_VirtualNames.
class FakeSession final : public FakeObject<IIviDriverSession> {
 public:
  explicit FakeSession(std::vector<ComPtr<IIviVirtualName>> names) : names_(new FakeNames(std::move(names))) {}
  HRESULT STDMETHODCALLTYPE get_VirtualNames(IIviVirtualNameCollection** names) override {
    return HandOut(names_, names);
  }
  // Nothing else is asked of it.
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HardwareAsset(IIviHardwareAsset**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cache(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_InterchangeCheck(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_QueryInstrStatus(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RangeCheck(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RecordCoercions(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Simulate(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DriverSetup(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DataComponents(IIviDataComponentCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SoftwareModule(IIviSoftwareModule**) override { return E_NOTIMPL; }

 private:
  ComPtr<IIviVirtualNameCollection> names_;
};

// Builds a session with one virtual name that holds the given ranges, each written as {min, max,
// start}.
ComPtr<IIviDriverSession> SessionWithRanges(std::initializer_list<std::array<LONG, 3>> ranges) {
  std::vector<ComPtr<IIviVirtualRange>> made;
  for (const auto& [min, max, start] : ranges) made.emplace_back(new FakeRange(min, max, start));
  std::vector<ComPtr<IIviVirtualName>> names;
  names.emplace_back(new FakeVirtualName(std::move(made)));
  return ComPtr<IIviDriverSession>(new FakeSession(std::move(names)));
}

// LoadVirtualNames is called directly on a loader over the driver, outside Initialize. 1 to 65536
// is accepted while 1 to 65537 is refused, so one range holds at most 65536 names. A start of
// 2147483647 is refused because max 2 would need physical index 2147483648, beyond LONG. The last
// case has 40000 names in each range, 80000 in all, and is refused though each range alone passes.
TEST_F(LifecycleTest, VirtualRangesAreCheckedBeforeTheyAreExpanded) {
  constexpr LONG kMax = 0x7FFFFFFF;
  struct Case {
    std::initializer_list<std::array<LONG, 3>> ranges;
    std::string_view error;  // empty: accepted
  } const cases[] = {
      {{{1, 2, 3}}, ""},
      {{{-1, 0, 0}}, ""},
      {{{1, 65536, 1}}, ""},
      {{{5, 2, 1}}, "Ch has an invalid range in the IVI Configuration Store: 5 to 2 from physical index 1."},
      {{{1, 65537, 1}}, "Ch has an invalid range in the IVI Configuration Store: 1 to 65537 from physical index 1."},
      {{{-kMax - 1, kMax, 0}}, "Ch has an invalid range in the IVI Configuration Store: -2147483648 to 2147483647 "
                               "from physical index 0."},
      {{{1, 2, kMax}}, "Ch has an invalid range in the IVI Configuration Store: 1 to 2 from physical index "
                       "2147483647."},
      // Each range is fine; together they are too many names.
      {{{1, 40000, 1}, {50001, 90000, 1}}, "too many virtual names"},
  };
  // A fresh loader is used for each case, so names loaded by an accepted case cannot affect the
  // next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    kd::CConfigLoader loader(*driver_.Get());
    const HRESULT hr = loader.LoadVirtualNames(SessionWithRanges(c.ranges).Get());
    if (c.error.empty()) {
      EXPECT_EQ(hr, S_OK);
      continue;
    }
    EXPECT_EQ(hr, core_test::kCannotRecover);
    const std::string published = Published();
    EXPECT_NE(published.find(c.error), std::string::npos) << published;
    // Every refusal is published as an unrecoverable failure, with the range details after the
    // first line.
    EXPECT_EQ(published.rfind("Keldarion: Unrecoverable failure.\r\n", 0), 0u) << published;
  }
  // What an accepted range gives, both ways.
  kd::CConfigLoader loader(*driver_.Get());
  ASSERT_EQ(loader.LoadVirtualNames(SessionWithRanges({{-1, 0, 7}}).Get()), S_OK);
  // The range {-1, 0, 7} maps Ch-1 to Channel7 and Ch0 to Channel8, and both directions ignore
  // case.
  EXPECT_EQ(driver_->VirtualToPhysical(u"ch-1"), u"Channel7");
  EXPECT_EQ(driver_->PhysicalToVirtual(u"CHANNEL8"), u"Ch0");
}

}  // namespace
