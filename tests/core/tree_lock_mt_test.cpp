// The instrument's lock and the tree under several threads: members of one
// driver serialise on its lock and each sees its own call; a channel that
// another thread detaches (and whose driver then goes away) is never used
// to reach a freed driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/call_context_scope.h"
#include "keldarion_ids.h"
#include "platform/critical_section.h"
#include "support/reporter_fixtures.h"
#include "support/test_driver.h"

namespace {

using core_test::TestChannel;
using core_test::TestDriver;
using core_test::TestTree;

class TreeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTree::Reset();
    ASSERT_EQ(TestDriver::Create(&driver_), S_OK);
  }
  void TearDown() override {
    driver_ = nullptr;
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  }

  core_test::ScopedDriverRegistration registration_;
  ComPtr<TestDriver> driver_;
};

TEST_F(TreeLockTest, MembersOfOneDriverOnTwoThreadsEachReportTheirOwnCall) {
  ASSERT_EQ(driver_->Open(), S_OK);
  const kd::CCallContext contexts[] = {
      {IID_IKeldarion, u"IKeldarion", u"get_Channels"},
      {IID_IKeldarionChannel, u"IKeldarionChannel", u"put_Range"},
  };
  constexpr int kRounds = 300;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  // A driver member reports through the driver, a channel member through
  // the channel; both read the driver's one stack.
  kd::CNode* const reporters[] = {driver_.Get(), driver_->Channel(u"Channel1")};
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([this, &context = contexts[t], &node = *reporters[t], &mismatches] {
      const std::u16string expected =
          u"Keldarion: Invalid value (7) for method " + context.MemberName() + u", parameter val.";
      for (int i = 0; i < kRounds; ++i) {
        HRESULT hr;
        {
          kd::CriticalSectionLock lock(driver_->InstrumentLock());
          kd::CCallContextScope scope(*driver_.Get(), context);
          hr = node.GetErrorReporter()->ReportInvalidValue(u"val", LONG{7}, u"%d", u"");
        }
        const core_test::PublishedError published = core_test::TakePublishedError();
        if (hr != KD_HR(0x80047010) || published.guid != context.InterfaceId() ||
            published.description != expected) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  driver_->Shut();
}

// One thread keeps a channel and keeps calling into it the way an entry
// point does; another closes the driver and lets it go.
TEST_F(TreeLockTest, AChannelDetachedByAnotherThreadNeverReachesAFreedDriver) {
  for (int round = 0; round < 20; ++round) {
    ComPtr<TestDriver> driver;
    ASSERT_EQ(TestDriver::Create(&driver), S_OK);
    TestTree::Setup().channelNames = {u"Channel2", u"Channel3"};
    ASSERT_EQ(driver->Open(), S_OK);
    ComPtr<TestChannel> kept(driver->Channel(u"Channel2"));

    std::atomic<bool> sawDetached{false};
    std::atomic<int> wrongAnswers{0};
    std::thread client([&kept, &sawDetached, &wrongAnswers] {
      while (!sawDetached) {
        if (const ComPtr<kd::CDriver> owner = kept->AcquireDriver()) {
          kd::CriticalSectionLock lock(owner->InstrumentLock());
          // Detached while this thread waited for the lock: the check under
          // the lock says so.
          if (kept->IsInitialized() && kept->GetDriver() != owner.Get()) ++wrongAnswers;
        } else {
          sawDetached = true;
          if (kept->CheckInitialized() != KD_HR(0x8004701D)) ++wrongAnswers;
          core_test::ClearThreadError();
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    {
      kd::CriticalSectionLock lock(driver->InstrumentLock());
      driver->Shut();
    }
    driver = nullptr;
    client.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_FALSE(kept->IsInitialized());
    kept = nullptr;
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
  }
}

TEST_F(TreeLockTest, ActivatePersonalityWaitsForTheInstrumentsLock) {
  std::atomic<bool> answered{false};
  std::thread caller;
  {
    kd::CriticalSectionLock lock(driver_->InstrumentLock());
    caller = std::thread([this, &answered] {
      driver_->ActivatePersonality(nullptr);
      core_test::ClearThreadError();
      answered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered.load());
  }
  caller.join();
  EXPECT_TRUE(answered.load());
}

}  // namespace
