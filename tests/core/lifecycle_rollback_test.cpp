// Initialize and Close however they fail or are reached: a step that throws
// rolls Initialize back like one that returns a failure, a close hook that
// throws still leaves the driver closed, and a Close that no entry point
// made still ends the trace file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivi/ivi_driver.h"
#include "platform/bstr.h"
#include "support/lifecycle_fixture.h"

namespace {

using core_test::EndsWith;
using core_test::kResource;
using core_test::TestTree;
using core_test::TraceFolder;

// The HRESULT values of the records of `member`, in file order.
std::vector<std::string> RecordedResults(const std::string& trace, std::string_view member) {
  std::vector<std::string> results;
  const std::string start = "<Method Name=\"" + std::string(member) + "\"";
  for (std::size_t at = trace.find(start); at != std::string::npos; at = trace.find(start, at + 1)) {
    const std::size_t value = trace.find("<HRESULT Value=\"", at) + 16;
    results.push_back(trace.substr(value, 10));
  }
  return results;
}

class LifecycleRollbackTest : public core_test::LifecycleTest {
 protected:
  // Initialize and Close through the object's own interface, as a client
  // calls them: what a step throws ends at their entry point at the latest.
  HRESULT InitializeAsMember(std::u16string_view options) {
    const BStr resource(kResource);
    const BStr optionString(options);
    return Root()->Initialize(resource.Get(), VARIANT_FALSE, VARIANT_FALSE, optionString.Get());
  }
  HRESULT CloseAsMember() { return Root()->Close(); }
  ComPtr<IIviDriver> Root() {
    ComPtr<IIviDriver> root;
    EXPECT_EQ(driver_->QueryInterface(IID_IIviDriver, root.ReleaseAndGetVoidAddressOf()), S_OK);
    return root;
  }
};

TEST_F(LifecycleRollbackTest, AHookThatThrowsRollsInitializeBackLikeOneThatFails) {
  const TraceFolder folder;
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().hookThrows = true;
  for (const std::u16string_view throwing : {u"Driver", u"Channel2"}) {
    SCOPED_TRACE(kd::WideToAnsi(throwing));
    TestTree::Setup().failInitializeOf = throwing;
    EXPECT_EQ(InitializeAsMember(folder.Options("Hv2.11x")), E_OUTOFMEMORY);
    EXPECT_FALSE(driver_->IsInitialized());
    EXPECT_TRUE(driver_->Children().empty());
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
    EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());
    EXPECT_TRUE(EndsWith(folder.Content(), "<TraceRecords/>\r\n")) << folder.Content();

    // Left as new: the next Initialize opens it.
    TestTree::Setup().failInitializeOf.clear();
    ASSERT_EQ(InitializeAsMember(folder.Options("Hv2.11x")), S_OK);
    EXPECT_NE(driver_->Channel(u"Channel2"), nullptr);
    ASSERT_EQ(CloseAsMember(), S_OK);
  }
}

TEST_F(LifecycleRollbackTest, ACloseHookThatThrowsStillLeavesTheDriverClosed) {
  const TraceFolder folder;
  TestTree::Setup().channelNames = {u"Channel2"};
  ASSERT_EQ(InitializeAsMember(folder.Options("Hv2.11x")), S_OK);
  TestTree::Setup().failCloseOf = u"Channel2";
  TestTree::Setup().hookThrows = true;

  EXPECT_EQ(CloseAsMember(), E_OUTOFMEMORY);
  EXPECT_FALSE(driver_->IsInitialized());
  EXPECT_TRUE(driver_->Children().empty());
  EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());
  const std::string trace = folder.Content();
  EXPECT_EQ(RecordedResults(trace, "Close"), (std::vector<std::string>{"0x8007000E"}));
  EXPECT_TRUE(EndsWith(trace, "\t</Method>\r\n</TraceRecords>\r\n")) << trace;
}

TEST_F(LifecycleRollbackTest, ACloseThatNoEntryPointMadeStillEndsTheTraceFile) {
  const TraceFolder folder;
  ASSERT_EQ(Initialize(kResource, folder.Options("Hv2.11x")), S_OK);
  ComPtr<IIviDriverIdentity> identity;
  ASSERT_EQ(driver_->QueryInterface(IID_IIviDriverIdentity, identity.ReleaseAndGetVoidAddressOf()), S_OK);
  BStr model;
  EXPECT_EQ(identity->get_InstrumentModel(model.ReleaseAndGetAddressOf()), S_OK);

  ASSERT_EQ(driver_->Close(), S_OK);
  EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());
  EXPECT_FALSE(driver_->GetTraceWriter()->IsClosePending());
  EXPECT_TRUE(EndsWith(folder.Content(), "\t</Method>\r\n</TraceRecords>\r\n")) << folder.Content();

  // The next traced Initialize starts its trace anew.
  EXPECT_EQ(Initialize(kResource, folder.Options("Hv2.11x")), S_OK);
  EXPECT_TRUE(driver_->GetTraceWriter()->IsTracing());
}

}  // namespace
