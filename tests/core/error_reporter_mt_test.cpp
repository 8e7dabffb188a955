/*
 * Checks that a single error reporter, shared by two threads, credits each published error to the
 * call context of the thread that raised it. PerThreadCalls keeps the current context in a
 * thread_local pointer, so one provider object answers differently on each thread. Each thread
 * enters its own context, reports a null pointer 200 times and takes its own thread's published
 * error right after each report. A wrong status, missing error, wrong interface or wrong member
 * name counts as a mismatch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/error_reporter.h"
#include "keldarion_ids.h"
#include "support/reporter_fixtures.h"

namespace {

// Each thread sees its own call, as each instrument call runs on its
// caller's thread.
class PerThreadCalls final : public kd::ICallContextProvider {
 public:
  // With no context entered on the calling thread, this writes null and returns E_FAIL.
  HRESULT GetCallContext(const kd::CCallContext** context) override {
    *context = current_;
    return current_ ? S_OK : E_FAIL;
  }
  static void Enter(const kd::CCallContext* context) { current_ = context; }

 private:
  // Static and thread_local: every instance shares it, but each thread has its own copy.
  static thread_local const kd::CCallContext* current_;
};
thread_local const kd::CCallContext* PerThreadCalls::current_ = nullptr;

TEST(ErrorReporterThreads, EachThreadPublishesItsOwnCallsError) {
  core_test::ScopedDriverRegistration registration;
  PerThreadCalls calls;
  kd::CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls);

  const kd::CCallContext contexts[] = {
      {IID_IKeldarion, u"IKeldarion", u"get_Channels"},
      {IID_IKeldarionChannel, u"IKeldarionChannel", u"put_Range"},
  };
  constexpr int kRounds = 200;
  // Atomic because both threads increment it at the same time.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (const auto& context : contexts) {
    // The reference to context stays valid: the array outlives the threads, which are joined
    // before the test returns.
    threads.emplace_back([&reporter, &context, &mismatches] {
      PerThreadCalls::Enter(&context);
      const std::string expected =
          "Keldarion: Null pointer passed for method " + kd::WideToAnsi(context.MemberName()) + ", parameter val.";
      for (int i = 0; i < kRounds; ++i) {
        const HRESULT hr = reporter.ReportNullPointer(u"val", u"");
        const core_test::PublishedError published = core_test::TakePublishedError();
        if (hr != KD_HR(0x80047058) || !published.present || published.guid != context.InterfaceId() ||
            kd::WideToAnsi(published.description) != expected) {
          ++mismatches;
        }
      }
      // Resets this thread's pointer before the thread ends.
      PerThreadCalls::Enter(nullptr);
    });
  }
  // All threads are joined before the count is read, so every increment is counted.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
