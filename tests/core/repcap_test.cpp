// Repeated capabilities: the collection operations, qualified names, and
// what a channel answers attached to its driver and after it was detached.
#include <gtest/gtest.h>

#include <string>

#include "core/call_context_scope.h"
#include "core/repcap.h"
#include "keldarion_ids.h"
#include "platform/bstr.h"
#include "support/reporter_fixtures.h"
#include "support/test_driver.h"

namespace {

using core_test::kInvalidValue;
using core_test::TestChannel;
using core_test::TestDriver;
using core_test::TestTree;

// The status GetRepCapItem returns when no child matches the selector; each failing row of the
// Item table expects it, along with a published description.
constexpr HRESULT kUnknownPhysicalIdentifier = KD_HR(0x80047067);
// The status a detached channel's CheckInitialized and ReportError return.
constexpr HRESULT kNotInitialized = KD_HR(0x8004701D);

// Each test starts with a fresh TestTree and a driver that is created but not opened; TearDown
// checks that no driver or channel object is still alive, so a test that keeps a stray reference
// fails there.
class RepCapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTree::Reset();
    // Clearing first means TakePublishedError sees only errors this test raised.
    core_test::ClearThreadError();
    ASSERT_EQ(TestDriver::Create(&driver_), S_OK);
  }
  void TearDown() override {
    // Some tests have already shut the driver, and Shut is called here again anyway; driver_ is
    // released before the live counts are read because the fixture's ComPtr may hold the last
    // reference.
    if (driver_) driver_->Shut();
    driver_ = nullptr;
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
    TestTree::Reset();
  }

  // The names given here become the physical names of the channels after the default Channel1. For
  // example, {Channel2, Channel3} gives three channels.
  void OpenWithChannels(std::vector<std::u16string> extraChannels) {
    TestTree::Setup().channelNames = std::move(extraChannels);
    ASSERT_EQ(driver_->Open(), S_OK);
  }

  // The name of the child that Item hands out for `name`, or the failure.
  HRESULT ItemName(std::u16string_view name, std::u16string* found) {
    ComPtr<IUnknown> item;
    // Asking for IUnknown lets any child match. On success, the pointer is cast through CNode to
    // CRepCap to read the child's name.
    const HRESULT hr = kd::GetRepCapItem(*driver_.Get(), core_test::kChannelRepCap, name, IID_IUnknown,
                                         reinterpret_cast<void**>(item.ReleaseAndGetAddressOf()));
    // found is written only on success, so after a failure it keeps whatever the caller had.
    if (SUCCEEDED(hr)) {
      auto* node = static_cast<kd::CNode*>(item.Get());
      *found = static_cast<kd::CRepCap*>(node)->Name();
    }
    return hr;
  }

  // The scratch registration gives published errors a source. Members are destroyed in reverse
  // order, so it is declared first in order to outlive driver_.
  core_test::ScopedDriverRegistration registration_;
  // The contexts a CCallContextScope pushes; while one is pushed, reported errors carry its
  // interface GUID and member name.
  const kd::CCallContext getItem_{IID_IKeldarionChannels, u"IKeldarionChannels", u"get_Item"};
  const kd::CCallContext getName_{IID_IKeldarionChannels, u"IKeldarionChannels", u"get_Name"};
  ComPtr<TestDriver> driver_;
};

TEST_F(RepCapTest, ChannelsAreNamedFromTheDefaultsThenThePhysicalNames) {
  OpenWithChannels({u"Channel2", u"Channel3"});
  LONG count = 0;
  // The count includes the default Channel1, and GetRepCapInstance indexes from zero, unlike
  // GetRepCapName.
  ASSERT_EQ(kd::GetRepCapCount(*driver_.Get(), core_test::kChannelRepCap, &count), S_OK);
  EXPECT_EQ(count, 3);
  for (LONG i = 0; i < 3; ++i) {
    kd::CRepCap* child = kd::GetRepCapInstance(*driver_.Get(), core_test::kChannelRepCap, i);
    ASSERT_NE(child, nullptr);
    // For example, i = 2 gives u'1' + 2 = u'3', so the name is "Channel3".
    EXPECT_EQ(child->Name(), u"Channel" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
    EXPECT_EQ(child->Index(), i);
  }
  // An index outside 0..count-1 and an unknown collection name both give nullptr, not an error
  // status.
  EXPECT_EQ(kd::GetRepCapInstance(*driver_.Get(), core_test::kChannelRepCap, -1), nullptr);
  EXPECT_EQ(kd::GetRepCapInstance(*driver_.Get(), core_test::kChannelRepCap, 3), nullptr);
  EXPECT_EQ(kd::GetRepCapInstance(*driver_.Get(), u"Other", 0), nullptr);
}

TEST_F(RepCapTest, ItemFindsTheChildByTrimmedCaselessPhysicalOrVirtualName) {
  OpenWithChannels({u"Channel2", u"Channel3"});
  driver_->AddVirtualName(u"Scope3", u"Channel3");
  // A virtual name may map to a qualified physical name; "Qualified2" still resolves to the plain
  // child Channel2.
  driver_->AddVirtualName(u"Qualified2", u"Channel!!Channel2");
  // With get_Item pushed, each failed lookup publishes IID_IKeldarionChannels as its GUID.
  kd::CCallContextScope scope(*driver_.Get(), getItem_);
  struct Case {
    std::u16string_view name;
    HRESULT status;
    std::u16string_view child;
  } const cases[] = {
      {u"Channel1", S_OK, u"Channel1"},
      {u"  channel2 ", S_OK, u"Channel2"},
      {u"\tCHANNEL3\r\n", S_OK, u"Channel3"},
      {u"Scope3", S_OK, u"Channel3"},
      {u"SCOPE3", S_OK, u"Channel3"},
      {u"Channel!!Channel1", S_OK, u"Channel1"},
      {u"Qualified2", S_OK, u"Channel2"},
      {u"", kUnknownPhysicalIdentifier, u""},
      {u"   ", kUnknownPhysicalIdentifier, u""},
      {u"Channel4", kUnknownPhysicalIdentifier, u""},
      {u"Channel 1", kUnknownPhysicalIdentifier, u""},
      {u"Chännel1", kUnknownPhysicalIdentifier, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kd::WideToAnsi(c.name));
    std::u16string found;
    EXPECT_EQ(ItemName(c.name, &found), c.status);
    // The error is taken on every row. This clears it, so a success must leave nothing behind and
    // a failed row cannot leak its error into the next one.
    const core_test::PublishedError published = core_test::TakePublishedError();
    if (c.status == S_OK) {
      EXPECT_EQ(found, c.child);
      EXPECT_FALSE(published.present);
    } else {
      EXPECT_EQ(published.description, u"Keldarion: Unknown physical repeated capability selector.");
      EXPECT_EQ(published.guid, IID_IKeldarionChannels);
    }
  }
}

// With a single child, an empty selector picks that child; with three children the same selector
// fails, as the Item table shows.
TEST_F(RepCapTest, AnEmptyNameSelectsTheOnlyChild) {
  OpenWithChannels({});
  std::u16string found;
  EXPECT_EQ(ItemName(u"", &found), S_OK);
  EXPECT_EQ(found, u"Channel1");
  // Whitespace alone trims to empty and so also selects the only child.
  EXPECT_EQ(ItemName(u" \t", &found), S_OK);
}

TEST_F(RepCapTest, ItemAsksTheChildForTheInterface) {
  OpenWithChannels({});
  // The out pointer starts out non-null, so the test can see that a refused interface resets it to
  // nullptr.
  void* item = &item;
  EXPECT_EQ(kd::GetRepCapItem(*driver_.Get(), core_test::kChannelRepCap, u"Channel1", IID_IKeldarionChannel, &item),
            E_NOINTERFACE);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(kd::GetRepCapItem(*driver_.Get(), core_test::kChannelRepCap, u"Channel1", IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(RepCapTest, NameGivesTheQualifiedPhysicalNameByOneBasedIndex) {
  OpenWithChannels({u"Channel2"});
  // After this, index 2 reports the qualified form "Channel!!Channel2", while index 1 stays plain.
  driver_->AddModuleName(u"Channel!!Channel2", u"");
  BStr name;
  // Indexes here start at one: index 1 names Channel1.
  ASSERT_EQ(kd::GetRepCapName(*driver_.Get(), core_test::kChannelRepCap, u"Channel", 1, name.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(name.View(), u"Channel1");
  ASSERT_EQ(kd::GetRepCapName(*driver_.Get(), core_test::kChannelRepCap, u"Channel", 2, name.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(name.View(), u"Channel!!Channel2");
}

TEST_F(RepCapTest, NameOutOfRangeReportsTheIndexForTheCurrentMember) {
  OpenWithChannels({u"Channel2"});
  // The pushed get_Name context supplies the method name in the description.
  kd::CCallContextScope scope(*driver_.Get(), getName_);
  for (const LONG index : {0, 3, -1}) {
    BStr name;
    EXPECT_EQ(kd::GetRepCapName(*driver_.Get(), core_test::kChannelRepCap, u"Channel", index,
                                name.ReleaseAndGetAddressOf()),
              kInvalidValue);
    // On failure, the out BSTR is left null.
    EXPECT_TRUE(name.IsNull());
    // For example, index -1 gives "Invalid value (-1) for method get_Name, parameter Index." With
    // two channels, 0 and 3 fail as well.
    EXPECT_EQ(core_test::TakePublishedError().description,
              u"Keldarion: Invalid value (" + kd::AnsiToWide(std::to_string(index)) +
                  u") for method get_Name, parameter Index.");
  }
}

TEST_F(RepCapTest, CollectionsWithoutChildrenAnswerUnexpected) {
  const auto check = [this] {
    // The count is preset to 7 to show that a failing call leaves it untouched.
    LONG count = 7;
    EXPECT_EQ(kd::GetRepCapCount(*driver_.Get(), core_test::kChannelRepCap, &count), E_UNEXPECTED);
    EXPECT_EQ(count, 7);
    void* item = nullptr;
    EXPECT_EQ(kd::GetRepCapItem(*driver_.Get(), core_test::kChannelRepCap, u"", IID_IUnknown, &item), E_UNEXPECTED);
    BSTR name = nullptr;
    EXPECT_EQ(kd::GetRepCapName(*driver_.Get(), core_test::kChannelRepCap, u"Channel", 1, &name), E_UNEXPECTED);
    EXPECT_EQ(name, nullptr);
  };
  check();  // before the tree is built
  OpenWithChannels({u"Channel2"});
  // On a built tree, a null count pointer gives E_POINTER rather than E_UNEXPECTED.
  EXPECT_EQ(kd::GetRepCapCount(*driver_.Get(), core_test::kChannelRepCap, nullptr), E_POINTER);
  ASSERT_EQ(driver_->Shut(), S_OK);
  check();  // after it was destroyed
}

TEST_F(RepCapTest, QualifiedNamesShowTheVirtualNameUnderTheirParent) {
  TestTree::Setup().subChannelNames = {u"Sub1"};
  // The virtual name is registered before Open and still shows in Channel1's qualified name.
  driver_->AddVirtualName(u"Scope1", u"Channel1");
  OpenWithChannels({u"Channel2"});
  // The driver, as root, has an empty qualified name.
  EXPECT_EQ(driver_->GetQualifiedName(), u"");
  EXPECT_EQ(driver_->Channel(u"Channel1")->GetQualifiedName(), u"TestChannel[Scope1]");
  TestChannel* channel2 = driver_->Channel(u"Channel2");
  EXPECT_EQ(channel2->GetQualifiedName(), u"TestChannel[Channel2]");
  auto* sub = kd::GetRepCapInstance(*channel2, core_test::kSubChannelRepCap, 0);
  ASSERT_NE(sub, nullptr);
  // Each level appears as type[name], and the levels are joined by dots from the top down; a
  // channel with no virtual name shows its physical name.
  EXPECT_EQ(sub->GetQualifiedName(), u"TestChannel[Channel2].TestSubChannel[Sub1]");
}

TEST_F(RepCapTest, AnAttachedChannelAnswersWithItsDriversState) {
  // Range checking is not set here, so the channel must report it as off.
  driver_->SetInherentFlags({.cache = true, .queryInstrStatus = true, .simulate = true});
  driver_->SetInstrumentModel(u"Rx6.13xx Series");
  driver_->SetInitOption(u"Simulate", u"true");
  driver_->SetDriverSetupOption(u"Model", u"Rx6.13xx Series");
  OpenWithChannels({});
  TestChannel& channel = *driver_.Get()->Channel(u"Channel1");
  EXPECT_EQ(channel.GetDriver(), driver_.Get());
  EXPECT_EQ(channel.GetRootNode(), driver_.Get());
  EXPECT_EQ(channel.AcquireDriver().Get(), driver_.Get());
  EXPECT_EQ(channel.GetTraceWriter(), driver_->GetTraceWriter());
  EXPECT_EQ(channel.GetCoercionQueue(), driver_->GetCoercionQueue());
  EXPECT_TRUE(channel.IsInitialized());
  EXPECT_TRUE(channel.IsAvailable());
  EXPECT_EQ(channel.CheckInitialized(), S_OK);
  EXPECT_TRUE(channel.IsCacheEnabled());
  EXPECT_TRUE(channel.IsQueryInstrStatusEnabled());
  EXPECT_TRUE(channel.IsSimulating());
  EXPECT_FALSE(channel.IsRangeCheckEnabled());
  EXPECT_EQ(channel.GetInstrumentModel(), u"Rx6.13xx Series");
  // Option lookups ignore case: "SIMULATE" and "model" find the stored "Simulate" and "Model".
  EXPECT_EQ(channel.GetInitOption(u"SIMULATE"), u"true");
  EXPECT_EQ(channel.GetDriverSetupOption(u"model"), u"Rx6.13xx Series");
  EXPECT_EQ(channel.IsModelKnown(), driver_->IsModelKnown());

  const kd::CCallContext* context = nullptr;
  // With no member call running, the channel reports E_FAIL.
  EXPECT_EQ(channel.GetCallContext(&context), E_FAIL);
  kd::CCallContextScope scope(*driver_.Get(), getItem_);
  EXPECT_EQ(channel.GetCallContext(&context), S_OK);
  // The address is compared, so the channel hands back the very context that the scope pushed.
  EXPECT_EQ(context, &getItem_);
}

// A channel that a client keeps after Close answers as detached, reports
// "not initialized" through its own reporter, and touches nothing of the
// driver, which may be gone by then.
TEST_F(RepCapTest, ADetachedChannelAnswersNeutrallyAndFailsNotInitialized) {
  // Flags are set here so that reading them as false afterwards shows the detached channel no
  // longer consults the driver.
  driver_->SetInherentFlags({.queryInstrStatus = true, .simulate = true});
  driver_->SetInstrumentModel(u"Rx6.13xx Series");
  OpenWithChannels({u"Channel2"});
  // The channel's own reference keeps it alive through Shut and after driver_ is released.
  ComPtr<TestChannel> kept(driver_->Channel(u"Channel2"));
  ASSERT_EQ(driver_->Shut(), S_OK);

  // The checks run twice: once while the shut driver still exists, and once after it has been
  // destroyed.
  const auto checkDetached = [&kept] {
    TestChannel& channel = *kept.Get();
    EXPECT_EQ(channel.GetDriver(), nullptr);
    EXPECT_EQ(channel.GetRootNode(), nullptr);
    EXPECT_FALSE(channel.AcquireDriver());
    EXPECT_EQ(channel.GetTraceWriter(), nullptr);
    EXPECT_EQ(channel.GetCoercionQueue(), nullptr);
    EXPECT_FALSE(channel.IsInitialized());
    EXPECT_FALSE(channel.IsAvailable());
    EXPECT_FALSE(channel.IsSimulating());
    EXPECT_FALSE(channel.IsQueryInstrStatusEnabled());
    EXPECT_EQ(channel.GetInstrumentModel(), u"");
    EXPECT_EQ(channel.VirtualToPhysical(u"Channel2"), u"");
    EXPECT_FALSE(channel.IsModelKnown());
    // The preset 42 shows that a failed lookup leaves the output alone.
    LONG setting = 42;
    EXPECT_FALSE(channel.GetInitialSettingInt(u"model", &setting));
    EXPECT_EQ(setting, 42);
    // Status polling still returns S_OK when detached.
    EXPECT_EQ(channel.PollInstrumentStatus(), S_OK);
    static const kd::CCallContext stale{IID_IKeldarionChannel, u"IKeldarionChannel", u"get_Range"};
    // Starting from a stale context shows that the call clears the pointer to nullptr.
    const kd::CCallContext* context = &stale;
    EXPECT_EQ(channel.GetCallContext(&context), E_FAIL);
    EXPECT_EQ(context, nullptr);

    core_test::ClearThreadError();
    EXPECT_EQ(channel.CheckInitialized(), kNotInitialized);
    const core_test::PublishedError published = core_test::TakePublishedError();
    EXPECT_TRUE(published.present);
    // No call context exists here, so the published GUID is GUID_NULL.
    EXPECT_EQ(published.guid, GUID_NULL);
    EXPECT_EQ(published.description, u"Keldarion: A connection to the instrument has not been established.");
    EXPECT_EQ(channel.ReportError(kd::msg::kNotInitialized), kNotInitialized);
  };
  checkDetached();
  // Dropping the last reference destroys the driver; the next line confirms this before the second
  // pass.
  driver_ = nullptr;
  ASSERT_EQ(TestTree::Log().driversAlive.load(), 0);
  checkDetached();
}

}  // namespace
