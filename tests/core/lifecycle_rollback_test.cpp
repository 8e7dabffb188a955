// Initialize and Close however they fail or are reached: a step that throws
// rolls Initialize back like one that returns a failure, a close hook that
// throws still leaves the driver closed, a trace record carries the HRESULT
// the caller receives, and a Close that no entry point made still ends the
// trace file.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/call_context.h"
#include "core/member_call.h"
#include "ivi/ivi_driver.h"
#include "support/lifecycle_fixture.h"

namespace {

using core_test::EndsWith;
using core_test::kResource;
using core_test::TestTree;
using core_test::TraceFolder;

const kd::CCallContext kInitializeMember(IID_IIviDriver, u"IIviDriver", u"Initialize");
const kd::CCallContext kCloseMember(IID_IIviDriver, u"IIviDriver", u"Close");
const kd::CCallContext kModelMember(IID_IIviDriverIdentity, u"IIviDriverIdentity", u"get_InstrumentModel");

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
  // Initialize and Close as their entry points run them: what a step throws
  // ends there at the latest.
  HRESULT InitializeAsMember(std::u16string_view options) {
    return kd::CallAsMember(*driver_.Get(), kInitializeMember, kd::MemberCheck::None,
                            [&] { return Initialize(kResource, options); });
  }
  HRESULT CloseAsMember() {
    return kd::CallAsMember(*driver_.Get(), kCloseMember, kd::MemberCheck::Initialized,
                            [&] { return driver_->Close(); });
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

TEST_F(LifecycleRollbackTest, TheRecordOfAMemberThatThrowsCarriesTheHresultTheCallerGets) {
  const TraceFolder folder;
  ASSERT_EQ(InitializeAsMember(folder.Options("Hv2.11x")), S_OK);
  EXPECT_EQ(kd::CallAsMember(*driver_.Get(), kModelMember, kd::MemberCheck::Initialized,
                             []() -> HRESULT { throw std::bad_alloc(); }),
            E_OUTOFMEMORY);
  EXPECT_EQ(kd::CallAsMember(*driver_.Get(), kModelMember, kd::MemberCheck::Initialized,
                             []() -> HRESULT { throw std::runtime_error("any other"); }),
            E_UNEXPECTED);
  ASSERT_EQ(CloseAsMember(), S_OK);
  EXPECT_EQ(RecordedResults(folder.Content(), "get_InstrumentModel"),
            (std::vector<std::string>{"0x8007000E", "0x8000FFFF"}));
}

TEST_F(LifecycleRollbackTest, ACloseThatNoEntryPointMadeStillEndsTheTraceFile) {
  const TraceFolder folder;
  ASSERT_EQ(Initialize(kResource, folder.Options("Hv2.11x")), S_OK);
  kd::CallAsMember(*driver_.Get(), kModelMember, kd::MemberCheck::Initialized, [] { return S_OK; });

  ASSERT_EQ(driver_->Close(), S_OK);
  EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());
  EXPECT_FALSE(driver_->GetTraceWriter()->IsClosePending());
  EXPECT_TRUE(EndsWith(folder.Content(), "\t</Method>\r\n</TraceRecords>\r\n")) << folder.Content();

  // The next traced Initialize starts its trace anew.
  EXPECT_EQ(Initialize(kResource, folder.Options("Hv2.11x")), S_OK);
  EXPECT_TRUE(driver_->GetTraceWriter()->IsTracing());
}

}  // namespace
