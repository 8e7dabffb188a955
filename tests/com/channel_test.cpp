// The channel object as a COM object, and its life across Close: a channel
// that a client keeps after Close, or after the driver itself is gone,
// refuses every member without touching a driver.
#include <gtest/gtest.h>

#include "support/com_fixture.h"
#include "support/row_calls.h"

namespace {

using com_test::ComTest;
using com_test::Query;
using com_test::StubLog;
using kd::com::MemberInfo;
using kd::com::ObjectKind;

// Tests the channel object of an initialized ComTest driver: its COM identity and interfaces,
// which interfaces it reports error information for, and how it behaves once the driver is closed
// or released. Identity compares objects by the IUnknown that QueryInterface returns.
// ExpectEveryMemberRefused walks the RowCalls table for channel members, expecting each one to
// fail as not initialized, name its own interface and leave its outputs untouched. Each test
// follows the same order: Initialize, take a channel, Close or drop the driver, then call the kept
// channel.
IUnknown* Identity(IUnknown* object) {
  ComPtr<IUnknown> identity;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddressOf()), S_OK);
  return identity.Get();
}

// Every member of the channel object, called on `channel`: each must fail as
// not initialized, with its own interface in the error information and its
// outputs untouched.
void ExpectEveryMemberRefused(IUnknown* channel) {
  for (const com_test::RowCall& entry : com_test::RowCalls()) {
    const MemberInfo& row = *entry.row;
    // Rows of the driver's other objects are skipped.
    if (com_test::ObjectOf(row) != ObjectKind::Channel) continue;
    SCOPED_TRACE(com_test::Narrow(com_test::DisplayName(row)));
    // Fresh arguments for each member, so Untouched judges this member's outputs alone.
    com_test::Arguments arguments;
    EXPECT_EQ(entry.call(channel, arguments), com_test::kNotInitialized);
    const com_test::PublishedError error = com_test::TakePublishedError();
    EXPECT_EQ(error.description, com_test::kNotInitializedText);
    EXPECT_EQ(error.guid, *row.interfaceId);
    EXPECT_TRUE(arguments.Untouched());
  }
}

TEST_F(ComTest, AChannelAnswersItsFourInterfacesWithOneIdentity) {
  ASSERT_EQ(Initialize(), S_OK);
  const auto channel = Channel<IKeldarionChannel>();
  IUnknown* const identity = Identity(channel.Get());
  EXPECT_EQ(Identity(Query<IIviScopeChannel>(channel.Get()).Get()), identity);
  EXPECT_EQ(Identity(Query<IIviScopeMeasurement>(channel.Get()).Get()), identity);
  EXPECT_EQ(Identity(Query<ISupportErrorInfo>(channel.Get()).Get()), identity);
  // The channel is a separate COM object from the driver, so the two identities must differ.
  EXPECT_NE(identity, Identity(driver_.Get()));
  for (const IID* lacking : {&IID_IDispatch, &IID_IProvideClassInfo, &IID_IIviDriver, &IID_IIviScopeChannels}) {
    // The output is preset to a non-null value, so a null after the call shows that QueryInterface
    // cleared it on failure.
    void* face = &face;
    EXPECT_EQ(channel->QueryInterface(*lacking, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
  }
}

TEST_F(ComTest, AChannelPromisesErrorInformationForItsOwnThreeInterfacesAlsoWhenDetached) {
  ASSERT_EQ(Initialize(), S_OK);
  const auto support = Query<ISupportErrorInfo>(Channel<IUnknown>().Get());
  // Close comes before the queries, so the answers are those of a detached channel.
  ASSERT_EQ(Face<IIviDriver>()->Close(), S_OK);
  struct Case {
    const IID* iid;
    HRESULT answer;
  } const cases[] = {
      {&IID_IKeldarionChannel, S_OK},     {&IID_IIviScopeMeasurement, S_OK},   {&IID_IIviScopeChannel, S_OK},
      {&IID_IIviScopeChannels, S_FALSE},  {&IID_ISupportErrorInfo, S_FALSE},   {&IID_IUnknown, S_FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(support->InterfaceSupportsErrorInfo(*c.iid), c.answer);
}

TEST_F(ComTest, AChannelKeptAfterCloseRefusesEveryMemberAndANewInitializeMakesNewChannels) {
  ASSERT_EQ(Initialize(), S_OK);
  const ComPtr<IUnknown> kept = Channel<IUnknown>();
  ASSERT_EQ(Face<IIviDriver>()->Close(), S_OK);
  ExpectEveryMemberRefused(kept.Get());
  // No stub calls shows the refusals were decided in the channel without reaching a driver.
  EXPECT_TRUE(StubLog::Get().Calls().empty());

  ASSERT_EQ(Initialize(), S_OK);
  const ComPtr<IUnknown> fresh = Channel<IUnknown>();
  // A second Initialize yields a different channel; the fresh one works while the kept one stays
  // refused.
  EXPECT_NE(Identity(fresh.Get()), Identity(kept.Get()));
  double range = 0;
  EXPECT_EQ(Query<IIviScopeChannel>(fresh.Get())->get_Range(&range), S_OK);
  EXPECT_EQ(Query<IIviScopeChannel>(kept.Get())->get_Range(&range), com_test::kNotInitialized);
}

TEST_F(ComTest, AChannelOutlivingItsDriverRefusesEveryMemberAndKeepsTheModuleLoaded) {
  ASSERT_EQ(Initialize(), S_OK);
  const ComPtr<IUnknown> kept = Channel<IUnknown>();
  ASSERT_EQ(Face<IIviDriver>()->Close(), S_OK);
  // Dropping the fixture's reference leaves the kept channel as the only holder; no driver
  // survives, yet the module lock count stays one above the baseline.
  driver_ = nullptr;
  ASSERT_EQ(StubLog::Get().driversAlive.load(), 0);
  EXPECT_EQ(kd::com::ModuleLockCount(), locksBefore_ + 1);
  ExpectEveryMemberRefused(kept.Get());
}

TEST_F(ComTest, AfterCloseAKeptChannelNoLongerKeepsItsDriverAlive) {
  ASSERT_EQ(Initialize(), S_OK);
  ComPtr<IIviScopeChannel> channel = Channel<IIviScopeChannel>();
  // root keeps the driver alive after driver_ is dropped, so the channel works before Close; once
  // Close has run and root is released, the held channel keeps no driver alive.
  ComPtr<IIviDriver> root = Face<IIviDriver>();
  driver_ = nullptr;
  double range = 0;
  EXPECT_EQ(channel->get_Range(&range), S_OK);
  EXPECT_EQ(root->Close(), S_OK);
  root = nullptr;
  EXPECT_EQ(StubLog::Get().driversAlive.load(), 0);
  EXPECT_EQ(channel->put_Range(1.0), com_test::kNotInitialized);
}

}  // namespace
