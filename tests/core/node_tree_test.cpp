// The node tree: links and their references, building and tearing down,
// the walks, the prefix stacks, the attribute cache and the report
// operations.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/call_context_scope.h"
#include "core/node.h"
#include "core/repcap.h"
#include "keldarion_ids.h"
#include "support/reporter_fixtures.h"
#include "support/test_driver.h"

namespace {

using core_test::TestChannel;
using core_test::TestDriver;
using core_test::TestTree;
using Events = std::vector<std::u16string>;

// AddRef then Release leaves the count unchanged and returns it, because Release returns the new
// count.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// TestTree is global state, so it is reset before every test and after every test.
class NodeTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTree::Reset();
    ASSERT_EQ(TestDriver::Create(&driver_), S_OK);
  }
  void TearDown() override {
    // Shut before the reference is dropped, so the children detach and the alive counts checked
    // next can reach zero.
    if (driver_) driver_->Shut();
    driver_ = nullptr;
    // Every test leaves nothing alive behind it.
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
    TestTree::Reset();
  }

  // Hooks only: the resets of the attach are left out.
  static Events HookEvents() {
    // The attach logs a "reset <path>" per node; only hook events are kept here.
    Events hooks;
    for (const std::u16string& event : TestTree::Log().Events())
      if (!event.starts_with(u"reset ")) hooks.push_back(event);
    return hooks;
  }

  // The driver as IUnknown, taken through its CNode base, for RefCount.
  IUnknown* DriverUnknown() { return static_cast<kd::CNode*>(driver_.Get()); }

  ComPtr<TestDriver> driver_;
};

// Pre-order walk: the driver, then each channel followed by its own sub-channels. Channel1 appears
// although only Channel2 is named in the setup.
TEST_F(NodeTreeTest, InitializeRunsTheDriverFirstThenEachChildWithItsSubtree) {
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().subChannelNames = {u"Sub1", u"Sub2"};
  ASSERT_EQ(driver_->Open(), S_OK);
  EXPECT_EQ(HookEvents(), (Events{u"init Driver", u"init Channel1", u"init Channel1/Sub1",
                                  u"init Channel1/Sub2", u"init Channel2", u"init Channel2/Sub1",
                                  u"init Channel2/Sub2"}));
}

// Post-order walk: each sub-channel closes before its channel, and the driver closes last.
TEST_F(NodeTreeTest, CloseRunsEverySubtreeBeforeItsNodeAndTheDriverLast) {
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().subChannelNames = {u"Sub1"};
  ASSERT_EQ(driver_->Open(), S_OK);
  TestTree::Log().Clear();
  ASSERT_EQ(driver_->Shut(), S_OK);
  EXPECT_EQ(HookEvents(), (Events{u"close Channel1/Sub1", u"close Channel1", u"close Channel2/Sub1",
                                  u"close Channel2", u"close Driver"}));
}

// The failing hook is the last event. Channel2/Sub2 and Channel3 never run, and the hook's own
// status is returned.
TEST_F(NodeTreeTest, AFailingInitializeHookStopsTheWalkAndIsReturned) {
  TestTree::Setup().channelNames = {u"Channel2", u"Channel3"};
  TestTree::Setup().subChannelNames = {u"Sub1", u"Sub2"};
  TestTree::Setup().failInitializeOf = u"Channel2/Sub1";
  EXPECT_EQ(driver_->InitializeTree(), TestTree::Setup().hookFailure);
  EXPECT_EQ(HookEvents(), (Events{u"init Driver", u"init Channel1", u"init Channel1/Sub1",
                                  u"init Channel1/Sub2", u"init Channel2", u"init Channel2/Sub1"}));
}

TEST_F(NodeTreeTest, AFailingDriverHookRunsNoChildHook) {
  TestTree::Setup().failInitializeOf = u"Driver";
  EXPECT_EQ(driver_->InitializeTree(), TestTree::Setup().hookFailure);
  EXPECT_EQ(HookEvents(), (Events{u"init Driver"}));
}

// The walk stops at the first sub-channel, so not even Channel1's own close runs.
TEST_F(NodeTreeTest, AFailingCloseHookStopsTheWalk) {
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().subChannelNames = {u"Sub1"};
  TestTree::Setup().failCloseOf = u"Channel1/Sub1";
  ASSERT_EQ(driver_->Open(), S_OK);
  TestTree::Log().Clear();
  EXPECT_EQ(driver_->CloseChildren(), TestTree::Setup().hookFailure);
  EXPECT_EQ(HookEvents(), (Events{u"close Channel1/Sub1"}));
}

// Compares the unfiltered log, since here the resets are the events under test.
TEST_F(NodeTreeTest, ResetTreeStateVisitsEveryNodeParentFirst) {
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().subChannelNames = {u"Sub1"};
  ASSERT_EQ(driver_->Open(), S_OK);
  TestTree::Log().Clear();
  driver_->ResetTreeState();
  EXPECT_EQ(TestTree::Log().Events(), (Events{u"reset Driver", u"reset Channel1", u"reset Channel1/Sub1",
                                              u"reset Channel2", u"reset Channel2/Sub1"}));
}

// Counts Invalidate calls in an int that the test owns and every entry shares.
class CountingEntry final : public kd::CAttributeCacheEntry {
 public:
  explicit CountingEntry(int* invalidations) : invalidations_(invalidations) {}
  void Invalidate() override { ++*invalidations_; }

 private:
  int* invalidations_;
};

// Two entries on the driver plus one on Channel2 give 3, which shows the invalidation descends
// into children.
TEST_F(NodeTreeTest, InvalidateAttributeCacheReachesTheEntriesOfTheWholeTree) {
  TestTree::Setup().channelNames = {u"Channel2"};
  ASSERT_EQ(driver_->Open(), S_OK);
  int invalidations = 0;
  driver_->SetCacheEntry(u"A", std::make_unique<CountingEntry>(&invalidations));
  driver_->SetCacheEntry(u"B", std::make_unique<CountingEntry>(&invalidations));
  driver_->Channel(u"Channel2")->SetCacheEntry(u"A", std::make_unique<CountingEntry>(&invalidations));
  driver_->InvalidateAttributeCache();
  EXPECT_EQ(invalidations, 3);
  // The entries stay.
  driver_->InvalidateAttributeCache();
  EXPECT_EQ(invalidations, 6);
}

// Channel1 and Channel2 each hold the driver as root and as parent (2 × 2). The four sub-channels
// hold it as root only (their parent is a channel). With the test's reference that is 1 + 4 + 4 =
// 9.
TEST_F(NodeTreeTest, AttachedChildrenHoldTheirRootAndParentUntilDetached) {
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().subChannelNames = {u"Sub1", u"Sub2"};
  ASSERT_EQ(RefCount(DriverUnknown()), 1u);
  ASSERT_EQ(driver_->Open(), S_OK);
  // Two channels hold root and parent; four sub-channels hold the root.
  EXPECT_EQ(RefCount(DriverUnknown()), 1u + 2 * 2 + 4);
  EXPECT_TRUE(driver_->IsRoot());

  // Detaching drops every child link, so the count falls back to 1 and no channel stays alive.
  EXPECT_EQ(driver_->DetachNode(), S_OK);
  EXPECT_EQ(RefCount(DriverUnknown()), 1u);
  EXPECT_TRUE(driver_->Children().empty());
  EXPECT_FALSE(driver_->AcquireRoot());
  EXPECT_FALSE(driver_->AcquireParent());
  EXPECT_FALSE(driver_->IsRoot());
  EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  // A second detach on an already detached node still succeeds.
  EXPECT_EQ(driver_->DetachNode(), S_OK);
}

TEST_F(NodeTreeTest, AChannelKeptByAClientIsDetachedAndKeepsNothingOfTheDriver) {
  ASSERT_EQ(driver_->Open(), S_OK);
  // A client reference to Channel1 that outlives the driver's shutdown.
  ComPtr<TestChannel> kept(driver_->Channel(u"Channel1"));
  ASSERT_EQ(driver_->Shut(), S_OK);
  EXPECT_EQ(RefCount(DriverUnknown()), 1u);
  // The kept channel holds nothing of the driver, and the driver holds nothing of it; each has
  // count 1.
  EXPECT_EQ(RefCount(static_cast<kd::CNode*>(kept.Get())), 1u);
  EXPECT_FALSE(kept->AcquireRoot());
  EXPECT_FALSE(kept->AcquireParent());
  // The driver dies at once while the kept channel lives on. The channel is released when the test
  // body ends, before TearDown checks for zero.
  driver_ = nullptr;
  EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
  EXPECT_EQ(TestTree::Log().channelsAlive.load(), 1);
}

// One failing-build case: its name, a change applied to the tree setup, the status expected from
// InitializeTree, and the nodes attached before the failure.
struct FailedBuild {
  const char* what;
  void (*arrange)(core_test::TreeSetup&);
  HRESULT expected;
  // The nodes attached before the failure, in order (each attach resets it).
  Events attached;

  // gtest prints the case name instead of the raw struct in failure messages.
  friend void PrintTo(const FailedBuild& build, std::ostream* os) { *os << build.what; }
};

class FailedBuildTest : public NodeTreeTest, public ::testing::WithParamInterface<FailedBuild> {};

// A build that fails part way leaves no child behind: none alive, none
// holding the driver, already when InitializeTree returns.
TEST_P(FailedBuildTest, LeavesNoChildAliveAndNoReferenceOnTheDriver) {
  TestTree::Setup().channelNames = {u"Channel2", u"Channel3"};
  TestTree::Setup().subChannelNames = {u"Sub1"};
  GetParam().arrange(TestTree::Setup());
  EXPECT_EQ(driver_->InitializeTree(), GetParam().expected);
  // The failure came where the case puts it, not at the first node.
  Events attached;
  for (const std::u16string& event : TestTree::Log().Events())
    if (event.starts_with(u"reset ") && event != u"reset Driver") attached.push_back(event.substr(6));
  EXPECT_EQ(attached, GetParam().attached);
  EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  EXPECT_EQ(driver_->FindChildren(core_test::kChannelRepCap), nullptr);
  // Only the driver's own root link and the test's reference remain.
  EXPECT_EQ(RefCount(DriverUnknown()), 1u);
}

// The three cases name the test instances through the last lambda.
INSTANTIATE_TEST_SUITE_P(
    NodeTree, FailedBuildTest,
    ::testing::Values(
        FailedBuild{"CreatorGivesNoObject",
                    [](core_test::TreeSetup& setup) { setup.channelsBeforeCreatorFails = 2; }, E_OUTOFMEMORY,
                    {u"Channel1", u"Channel1/Sub1", u"Channel2", u"Channel2/Sub1"}},
        FailedBuild{"ChildrenOfAChannelCannotBeNamed",
                    [](core_test::TreeSetup& setup) { setup.subChannelNamesStatus = KD_HR(0x80040ABD); },
                    KD_HR(0x80040ABD), {u"Channel1"}},
        FailedBuild{"ChannelsCannotBeNamed",
                    [](core_test::TreeSetup& setup) { setup.channelNamesStatus = KD_HR(0x80040ABE); },
                    KD_HR(0x80040ABE), {}}),
    [](const ::testing::TestParamInfo<FailedBuild>& info) { return info.param.what; });

// Channel2's initialize hook fails during Open. Its children are already freed when Open returns,
// and the driver is back to the test's single reference.
TEST_F(NodeTreeTest, ATreeWhoseHookFailedIsFreedByTheDetach) {
  TestTree::Setup().channelNames = {u"Channel2"};
  TestTree::Setup().failInitializeOf = u"Channel2";
  EXPECT_EQ(driver_->Open(), TestTree::Setup().hookFailure);
  EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  EXPECT_EQ(RefCount(DriverUnknown()), 1u);
}

TEST_F(NodeTreeTest, ABuildThatReplacesChildrenDetachesTheOldOnes) {
  TestTree::Setup().subChannelNames = {u"Sub1"};
  ASSERT_EQ(driver_->InitializeTree(), S_OK);
  ComPtr<TestChannel> old(driver_->Channel(u"Channel1"));
  ASSERT_EQ(driver_->InitializeTree(), S_OK);
  // A second build creates a new Channel1 instead of reusing the old one.
  EXPECT_NE(driver_->Channel(u"Channel1"), old.Get());
  EXPECT_FALSE(old->IsInitialized());
  EXPECT_EQ(old->FindChildren(core_test::kSubChannelRepCap), nullptr);
  // One channel and its sub-channel of the new tree: three references.
  EXPECT_EQ(RefCount(DriverUnknown()), 1u + 2 + 1);
  old = nullptr;
  // The two alive are the new Channel1 and its Sub1; the old channel died with its last reference.
  EXPECT_EQ(TestTree::Log().channelsAlive.load(), 2);
}

TEST_F(NodeTreeTest, SetRootTakesOneReferenceAndNoneOnItself) {
  ComPtr<kd::CRepCap> node(TestChannel::CreateChannel());
  // Setting the same root twice still holds one reference, so the count is 2.
  node->SetRoot(driver_.Get());
  node->SetRoot(driver_.Get());
  EXPECT_EQ(RefCount(DriverUnknown()), 2u);
  // Pointing the root at the node itself releases the driver and takes no reference on the node,
  // so the node is not kept alive by itself.
  node->SetRoot(node.Get());
  EXPECT_EQ(RefCount(DriverUnknown()), 1u);
  EXPECT_EQ(RefCount(node.Get()), 1u);
  EXPECT_TRUE(node->IsRoot());
  // Clearing a self-root changes no count.
  node->SetRoot(nullptr);
  EXPECT_EQ(RefCount(node.Get()), 1u);
}

TEST_F(NodeTreeTest, SetParentTakesOneReferenceAndFinalReleaseGivesItBack) {
  ComPtr<kd::CRepCap> node(TestChannel::CreateChannel());
  node->SetParent(driver_.Get());
  // Setting the same parent twice also holds one reference. With the root link, the count is the
  // test's reference plus 2 = 3.
  node->SetParent(driver_.Get());
  node->SetRoot(driver_.Get());
  EXPECT_EQ(RefCount(DriverUnknown()), 3u);
  // Released while still linked: its last release gives up both links.
  node = nullptr;
  EXPECT_EQ(RefCount(DriverUnknown()), 1u);
}

TEST_F(NodeTreeTest, CommandPrefixAndSuffixAreEmptyUntilPushed) {
  ASSERT_EQ(driver_->Open(), S_OK);
  kd::CNode& channel = *driver_->Channel(u"Channel1");
  // An empty stack hands back the one shared empty string (same address), never a new copy.
  EXPECT_EQ(&channel.CurrentPrefix(), &kd::EmptyCommandString());
  EXPECT_EQ(&driver_->CurrentSuffix(), &kd::EmptyCommandString());
  EXPECT_TRUE(kd::EmptyCommandString().empty());
  channel.PushCommandPrefix(u":CHAN1");
  channel.PushCommandPrefix(u":CHAN2");
  EXPECT_EQ(channel.CurrentPrefix(), u":CHAN2");
  channel.PopCommandPrefix();
  EXPECT_EQ(channel.CurrentPrefix(), u":CHAN1");
  channel.PopCommandPrefix();
  // A pop on an already empty stack is harmless and leaves the shared empty string.
  channel.PopCommandPrefix();
  EXPECT_EQ(&channel.CurrentPrefix(), &kd::EmptyCommandString());
}

// ---- Report operations ------------------------------------------------------------

class NodeReportTest : public NodeTreeTest {
 protected:
  // Thread error state is cleared after the base setup, so each test starts with nothing
  // published.
  void SetUp() override {
    NodeTreeTest::SetUp();
    core_test::ClearThreadError();
  }
  core_test::ScopedDriverRegistration registration_;
  // The call context that reports carry while a CCallContextScope is active.
  const kd::CCallContext context_{IID_IKeldarion, u"IKeldarion", u"get_Channels"};
};

TEST_F(NodeReportTest, InvalidValuesAreFormattedByTheirType) {
  // Puts context_ in force for the reports below, which gives them IID_IKeldarion as their GUID.
  kd::CCallContextScope scope(*driver_.Get(), context_);
  struct Case {
    HRESULT (*report)(kd::CNode&);
    const char16_t* text;
  } const cases[] = {
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", 0.1); }, u"0.1"},
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", 0.1f); }, u"0.100000001490116"},
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", BYTE{200}); }, u"200"},
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", SHORT{-1}); }, u"-1"},
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", LONG{-2147483647 - 1}); }, u"-2147483648"},
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", u"abc"); }, u"abc"},
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", static_cast<const WCHAR*>(nullptr)); },
       u""},
      {[](kd::CNode& n) { return n.ReportInvalidValue(u"M", u"P", std::u16string(u"x y")); }, u"x y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.text));
    // Every value type gives the same status. Only the inserted text differs.
    EXPECT_EQ(c.report(*driver_.Get()), KD_HR(0x80047010));
    const core_test::PublishedError published = core_test::TakePublishedError();
    EXPECT_EQ(published.description,
              u"Keldarion: Invalid value (" + std::u16string(c.text) + u") for method M, parameter P.");
    EXPECT_EQ(published.guid, IID_IKeldarion);
  }
}

TEST_F(NodeReportTest, IoErrorTakesTheThreadsErrorDescription) {
  kd::CCallContextScope scope(*driver_.Get(), context_);
  core_test::SetThreadErrorDescription(u"VI_ERROR_IO");
  // The thread's error description is inserted into the message, with help context 3.
  EXPECT_EQ(driver_->ReportIoError(), KD_HR(0x80044214));
  core_test::PublishedError published = core_test::TakePublishedError();
  EXPECT_EQ(published.description, u"Keldarion: I/O error: VI_ERROR_IO.");
  EXPECT_EQ(published.helpContext, 3u);

  // The insert comes out empty for this second report.
  EXPECT_EQ(driver_->ReportIoTimeoutError(), KD_HR(0x80044215));
  published = core_test::TakePublishedError();
  EXPECT_EQ(published.description, u"Keldarion: I/O timeout error: .");
}

TEST_F(NodeReportTest, ReportErrorPassesInsertsAndExtraText) {
  kd::CCallContextScope scope(*driver_.Get(), context_);
  // The method and parameter names are the message's inserts.
  EXPECT_EQ(driver_->ReportError(kd::msg::kNullPointer, u"get_X", u"val"), KD_HR(0x80047058));
  EXPECT_EQ(core_test::TakePublishedError().description, u"Keldarion: Null pointer passed for method get_X, parameter val.");
  // The extra text follows the message after "\r\n".
  EXPECT_EQ(driver_->ReportErrorWithText(kd::msg::kResourceUnknown, u"Resource descriptor = X."),
            KD_HR(0x80047060));
  EXPECT_EQ(core_test::TakePublishedError().description,
            u"Keldarion: Unknown resource.\r\nResource descriptor = X.");
}

TEST_F(NodeReportTest, AReportWithNoCallRunningCarriesGuidNull) {
  // No CCallContextScope is active here, so the report's GUID is GUID_NULL.
  EXPECT_EQ(driver_->ReportError(kd::msg::kNotInitialized), KD_HR(0x8004701D));
  const core_test::PublishedError published = core_test::TakePublishedError();
  EXPECT_EQ(published.guid, GUID_NULL);
  EXPECT_EQ(published.description, u"Keldarion: A connection to the instrument has not been established.");
}

}  // namespace
