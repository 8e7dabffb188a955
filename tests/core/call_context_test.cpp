// Call contexts: the descriptor's display name and the driver's stack of
// running members.
#include <gtest/gtest.h>

#include "core/call_context.h"
#include "core/call_context_scope.h"
#include "ivi/ivi_driver.h"
#include "keldarion_ids.h"
#include "support/reporter_fixtures.h"
#include "support/test_driver.h"

namespace {

using core_test::TestDriver;
using core_test::TestTree;

// Each case checks that DisplayName joins the interface and member with a dot and strips only an
// exact lowercase "get_" or "put_" at the start. "Get_Value" keeps its prefix, and "get" without
// the underscore is untouched. "put_" alone leaves an empty member, which gives "IX.". The other
// three getters return the constructor arguments unchanged.
TEST(CallContext, DisplayNameDropsOnlyAnExactAccessorPrefix) {
  struct Case {
    const char16_t* interfaceName;
    const char16_t* member;
    const char16_t* display;
  } const cases[] = {
      {u"IIviDriverOperation", u"get_LogicalName", u"IIviDriverOperation.LogicalName"},
      {u"IIviScopeTrigger", u"put_Continuous", u"IIviScopeTrigger.Continuous"},
      {u"IIviScopeTrigger", u"get_TV", u"IIviScopeTrigger.TV"},
      {u"IIviDriver", u"Initialize", u"IIviDriver.Initialize"},
      {u"IIviDriverOperation", u"GetNextCoercionRecord", u"IIviDriverOperation.GetNextCoercionRecord"},
      {u"IX", u"Get_Value", u"IX.Get_Value"},
      {u"IX", u"get", u"IX.get"},
      {u"IX", u"put_", u"IX."},
  };
  for (const Case& c : cases) {
    const kd::CCallContext context(IID_IKeldarion, c.interfaceName, c.member);
    EXPECT_EQ(context.DisplayName(), c.display);
    EXPECT_EQ(context.MemberName(), c.member);
    EXPECT_EQ(context.InterfaceName(), c.interfaceName);
    EXPECT_EQ(context.InterfaceId(), IID_IKeldarion);
  }
}

// Each test gets a fresh TestTree log, a cleared thread error and one new driver. TearDown drops
// the fixture's reference and then requires that no driver is still alive.
class CallStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTree::Reset();
    core_test::ClearThreadError();
    ASSERT_EQ(TestDriver::Create(&driver_), S_OK);
  }
  void TearDown() override {
    driver_ = nullptr;
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
  }

  // Returns the driver's innermost context, or nullptr whenever GetCallContext reports failure, so
  // callers compare by address against outer_ and inner_.
  const kd::CCallContext* Top() {
    const kd::CCallContext* context = &outer_;
    return SUCCEEDED(driver_->GetCallContext(&context)) ? context : nullptr;
  }

  core_test::ScopedDriverRegistration registration_;
  // Both contexts live as fixture members so their addresses stay fixed for the whole test; the
  // stack is checked by pointer identity, not by name.
  const kd::CCallContext outer_{IID_IIviDriverUtility, u"IIviDriverUtility", u"ResetWithDefaults"};
  const kd::CCallContext inner_{IID_IKeldarion, u"IKeldarion", u"put_Cache"};
  ComPtr<TestDriver> driver_;
};

TEST_F(CallStackTest, EmptyStackFailsWithNoDescriptor) {
  // The pointer is seeded with a non-null value, so the next check shows that a failing
  // GetCallContext writes nullptr instead of leaving the old value.
  const kd::CCallContext* context = &outer_;
  EXPECT_EQ(driver_->GetCallContext(&context), E_FAIL);
  EXPECT_EQ(context, nullptr);
  // A null out pointer is refused with E_POINTER, and popping an empty stack fails with E_FAIL.
  EXPECT_EQ(driver_->GetCallContext(nullptr), E_POINTER);
  EXPECT_EQ(driver_->PopCallContext(), E_FAIL);
}

// A scope pushes on construction and pops on destruction, so leaving each block restores the
// previous top. After the outer block the stack is empty again.
TEST_F(CallStackTest, NestedScopesPushAndPopInOrder) {
  {
    kd::CCallContextScope outer(*driver_.Get(), outer_);
    EXPECT_EQ(Top(), &outer_);
    {
      kd::CCallContextScope inner(*driver_.Get(), inner_);
      EXPECT_EQ(Top(), &inner_);
    }
    EXPECT_EQ(Top(), &outer_);
  }
  EXPECT_EQ(Top(), nullptr);
}

// Reports take their method name and GUID from the top of the stack. Inside the inner scope the
// text names put_Cache under IID_IKeldarion, and after it ends the same report names
// ResetWithDefaults under IID_IIviDriverUtility. The "put_" prefix stays in the report text.
TEST_F(CallStackTest, AReportCarriesTheInnermostMember) {
  kd::CCallContextScope outer(*driver_.Get(), outer_);
  {
    kd::CCallContextScope inner(*driver_.Get(), inner_);
    EXPECT_EQ(driver_->GetErrorReporter()->ReportNullPointer(u"val", u""), KD_HR(0x80047058));
    const core_test::PublishedError published = core_test::TakePublishedError();
    EXPECT_EQ(published.guid, IID_IKeldarion);
    EXPECT_EQ(published.description, u"Keldarion: Null pointer passed for method put_Cache, parameter val.");
  }
  EXPECT_EQ(driver_->GetErrorReporter()->ReportNullPointer(u"val", u""), KD_HR(0x80047058));
  const core_test::PublishedError published = core_test::TakePublishedError();
  EXPECT_EQ(published.guid, IID_IIviDriverUtility);
  EXPECT_EQ(published.description,
            u"Keldarion: Null pointer passed for method ResetWithDefaults, parameter val.");
}

// A scope pushed on one driver leaves a second driver on the same thread with an empty stack, so
// the stack belongs to each driver object.
TEST_F(CallStackTest, DriversKeepSeparateStacks) {
  ComPtr<TestDriver> other;
  ASSERT_EQ(TestDriver::Create(&other), S_OK);
  kd::CCallContextScope scope(*driver_.Get(), outer_);
  const kd::CCallContext* context = nullptr;
  EXPECT_EQ(other->GetCallContext(&context), E_FAIL);
  EXPECT_EQ(Top(), &outer_);
}

}  // namespace
