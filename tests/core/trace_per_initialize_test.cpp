// Each Initialize of one driver object traces as its own configuration (the
// store's session and the option string) says, from the defaults: nothing
// of an earlier session's trace settings carries over, and an earlier
// session's file is never touched again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "core/trace_writer.h"
#include "ivi/ivi_driver.h"
#include "support/lifecycle_fixture.h"
#include "tests/configserver/configserver_fixture.h"

namespace {

using core_test::LifecycleTest;
using kd::CTraceWriter;

// One Initialize: a resource name and an option string in which "@" stands
// for the test's folder.
struct Session {
  // Either an instrument descriptor or a store session name such as "Traced" or "Untraced".
  std::u16string_view resource;
  std::string_view options;
};

// The driver is opened with first and used, then opened with second and used again. The case then
// checks which trace files exist and what they hold.
struct SecondSessionCase {
  const char* name;
  Session first;
  Session second;
  // The file the second session traces into, in the folder; empty: none.
  std::string secondFile;
};

// The trace settings a writer holds, for comparing two writers.
struct TraceSettings {
  bool trace;
  std::u16string name;
  LONG sizeMax;
  bool array;
  LONG arraySizeMax;
  LONG saveInterval;
  std::u16string transform;
  bool tracing;
  // The defaulted comparison checks all eight fields, so a single differing setting makes two
  // writers unequal.
  bool operator==(const TraceSettings&) const = default;
};

TraceSettings SettingsOf(const CTraceWriter& writer) {
  // The braced list follows the field order of TraceSettings.
  return {writer.Trace(),         writer.TraceName(),         writer.TraceSizeMax(),     writer.TraceArray(),
          writer.TraceArraySizeMax(), writer.TraceSaveInterval(), writer.TraceTransform(), writer.IsTracing()};
}

class TracePerInitializeTest : public LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // Both environment variables point into the temporary folder and are set before registration
    // and before the store is read. TearDown unsets them after the base TearDown.
    setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
    ASSERT_EQ(configserver_test::CallServerExport("DllRegisterServer"), S_OK);
    // The Traced session turns tracing on with a TraceName in the folder, so it writes
    // session.xml. The Untraced session has no DriverSetup.
    const std::string store = R"(<?xml version="1.0" encoding="UTF-8"?>
<IviConfigurationStore version="1">
  <SoftwareModules><SoftwareModule name="Keldarion"/></SoftwareModules>
  <DriverSessions>
    <DriverSession name="Traced" simulate="true">
      <DriverSetup>Trace=true, TraceArray=true, TraceName=)" +
                              (folder_.path() / "session").string() + R"(</DriverSetup>
    </DriverSession>
    <DriverSession name="Untraced" simulate="true"/>
  </DriverSessions>
</IviConfigurationStore>
)";
    setenv("IVI_CONFIG_STORE", folder_.Write("store.xml", store).c_str(), 1);
  }
  void TearDown() override {
    LifecycleTest::TearDown();
    unsetenv("IVI_CONFIG_STORE");
    unsetenv("XDG_DATA_HOME");
  }

  HRESULT Open(kd::CDriver& driver, const Session& session) {
    std::string options(session.options);
    // Each "@" becomes the folder path. For example, "TraceName=@/persist" names persist.xml in
    // the folder.
    for (std::size_t at = options.find('@'); at != std::string::npos; at = options.find('@', at))
      options.replace(at, 1, folder_.path().string());
    const BStr resource(session.resource);
    const BStr optionString(kd::AnsiToWide(options));
    // The two VARIANT_FALSE arguments are Initialize's IdQuery and Reset, so neither runs.
    return driver.Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, optionString.Get());
  }

  // A few calls and Close, as a client makes them.
  static void Use(core_test::TestDriver& driver) {
    ComPtr<IIviDriverOperation> operation;
    ComPtr<IIviDriver> root;
    ASSERT_EQ(driver.QueryInterface(IID_IIviDriverOperation, operation.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(driver.QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf()), S_OK);
    // The get_Cache calls give the session members to trace before Close ends it.
    for (int i = 0; i < 3; ++i) {
      VARIANT_BOOL value = VARIANT_FALSE;
      EXPECT_EQ(operation->get_Cache(&value), S_OK);
    }
    EXPECT_EQ(root->Close(), S_OK);
  }

  // The trace files in the folder, with their content.
  std::map<std::string, std::string> TraceFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      // Only .xml files other than store.xml count as trace files. They are read in binary, so the
      // "\r\n" endings compared later are kept.
      if (name == "store.xml" || entry.path().extension() != ".xml") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return files;
  }

  configserver_test::TempFolder folder_;
};

constexpr std::u16string_view kDescriptor = u"PXI0::5::INSTR";
constexpr std::string_view kAllTraceKeys =
    "Simulate=true, DriverSetup=Trace=true, TraceName=@/persist, TraceSizeMax=50000, TraceArray=true, "
    "TraceArraySizeMax=3, TraceSaveInterval=7, TraceTransform=mine.xslt";

TEST_F(TracePerInitializeTest, ASecondInitializeTracesOnlyAsItsOwnConfigurationSays) {
  const SecondSessionCase cases[] = {
      {"no trace keys", {kDescriptor, kAllTraceKeys}, {kDescriptor, "Simulate=true"}, ""},
      {"an empty option string and a session without DriverSetup", {kDescriptor, kAllTraceKeys}, {u"Untraced", ""}, ""},
      {"a trace name alone", {kDescriptor, kAllTraceKeys}, {kDescriptor, "Simulate=true, DriverSetup=TraceName=@/named"}, ""},
      {"Trace=false", {kDescriptor, kAllTraceKeys}, {kDescriptor, "Simulate=true, DriverSetup=Trace=false"}, ""},
      {"trace keys of its own",
       {kDescriptor, kAllTraceKeys},
       {kDescriptor, "Simulate=true, DriverSetup=Trace=true, TraceName=@/second"},
       "second.xml"},
      {"the same trace name", {kDescriptor, kAllTraceKeys}, {kDescriptor, "Simulate=true, DriverSetup=Trace=true, TraceName=@/persist"}, "persist.xml"},
      {"the store's session", {kDescriptor, kAllTraceKeys}, {u"Traced", ""}, "session.xml"},
      {"after the store's session", {u"Traced", ""}, {u"Untraced", ""}, ""},
      {"after the store's session, its own option string",
       {u"Traced", ""},
       {kDescriptor, "Simulate=true, DriverSetup=Trace=true, TraceName=@/second"},
       "second.xml"},
  };
  for (const SecondSessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no trace files, so the first session's file is the only one before the
    // second Open.
    for (const auto& [name, content] : TraceFiles()) std::filesystem::remove(folder_.path() / name);

    ASSERT_EQ(Open(*driver_.Get(), c.first), S_OK);
    Use(*driver_.Get());
    const std::map<std::string, std::string> first = TraceFiles();
    // Every case's first session traces, through kAllTraceKeys or the Traced session, so exactly
    // one file exists here.
    ASSERT_EQ(first.size(), 1u);
    const auto& [firstName, firstContent] = *first.begin();

    // Use closed the driver, so this is a new Initialize on the same object.
    ASSERT_EQ(Open(*driver_.Get(), c.second), S_OK);
    // The same settings as the same Initialize gives a driver never used.
    ComPtr<core_test::TestDriver> fresh;
    ASSERT_EQ(core_test::TestDriver::Create(&fresh), S_OK);
    const bool secondTraces = !c.secondFile.empty();
    // A second session that should not trace must hold the same settings as a never-used driver
    // opened the same way. A tracing second session is judged by its file instead.
    if (!secondTraces) {
      ASSERT_EQ(Open(*fresh.Get(), c.second), S_OK);
      EXPECT_EQ(SettingsOf(*driver_->GetTraceWriter()), SettingsOf(*fresh->GetTraceWriter()));
      EXPECT_EQ(fresh->Close(), S_OK);
    }
    Use(*driver_.Get());

    const std::map<std::string, std::string> after = TraceFiles();
    // When the second session traces under the first file's name, that file is expected to change,
    // so the check that it was not touched is skipped.
    if (c.secondFile != firstName) {
      ASSERT_TRUE(after.contains(firstName));
      EXPECT_EQ(after.at(firstName), firstContent) << "the first session's trace was touched";
    }
    // Two files when the second session traces under a new name, such as second.xml next to
    // persist.xml; one file otherwise.
    EXPECT_EQ(after.size(), secondTraces && c.secondFile != firstName ? 2u : 1u);
    if (secondTraces) {
      ASSERT_TRUE(after.contains(c.secondFile));
      const std::string& second = after.at(c.secondFile);
      // The closing Method and TraceRecords tags show that the second session's trace was finished
      // on Close.
      EXPECT_EQ(core_test::EndsWith(second, "\t</Method>\r\n</TraceRecords>\r\n"), true) << second;
      if (c.secondFile == firstName) {
        // Same name: the second session rewrote the file instead of leaving the first content.
        EXPECT_NE(second, firstContent);
      }
    }
  }
}

// The settings a second session starts from are the defaults, setting by
// setting, whatever the first session set.
TEST_F(TracePerInitializeTest, EverySettingStartsFromItsDefault) {
  ComPtr<core_test::TestDriver> fresh;
  ASSERT_EQ(core_test::TestDriver::Create(&fresh), S_OK);
  // The defaults are the settings a never-used driver holds after an Open with no trace keys.
  ASSERT_EQ(Open(*fresh.Get(), {kDescriptor, "Simulate=true"}), S_OK);
  const TraceSettings defaults = SettingsOf(*fresh->GetTraceWriter());
  EXPECT_EQ(fresh->Close(), S_OK);

  const std::string_view keys[] = {"Trace=true, TraceName=@/persist", "TraceName=@/named", "TraceSizeMax=50000",
                                   "TraceArray=true", "TraceArraySizeMax=3", "TraceSaveInterval=7",
                                   "TraceTransform=mine.xslt"};
  // Each key alone must move the settings away from the defaults, and the next Open without trace
  // keys must bring all of them back. "Trace=true" comes with a TraceName so its file lands in the
  // folder.
  for (const std::string_view key : keys) {
    SCOPED_TRACE(std::string(key));
    const std::string options = "Simulate=true, DriverSetup=" + std::string(key);
    ASSERT_EQ(Open(*driver_.Get(), {kDescriptor, options}), S_OK);
    EXPECT_NE(SettingsOf(*driver_->GetTraceWriter()), defaults);
    Use(*driver_.Get());
    // Use closed the driver, so it is opened again here.
    ASSERT_EQ(Open(*driver_.Get(), {kDescriptor, "Simulate=true"}), S_OK);
    EXPECT_EQ(SettingsOf(*driver_->GetTraceWriter()), defaults);
    EXPECT_EQ(driver_->Close(), S_OK);
  }
}

}  // namespace
