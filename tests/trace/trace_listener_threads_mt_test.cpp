// A listener busy on one thread keeps only that thread's own calls from
// reaching the listeners: another thread's records are told as ever.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/trace_test_support.h"
#include "tests/support/served_trace_listener.h"

namespace {

using kd::CTraceWriter;
using trace_test::TracedCall;
using namespace std::chrono_literals;

constexpr CLSID kBusyListener{0x7EACE200, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x68}};

TEST(TraceListenerThreads, AListenerBusyOnOneThreadMutesNoOtherThread) {
  const trace_test::ScratchFolder folder;
  const trace_test::ApartmentScope apartment;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::u16string> heard;  // the identifiers of the events, in order
  bool otherDone = false;

  // Holds the first instrument's event until the other thread's call is over.
  const kd_test::ServedTraceListener listener(kBusyListener, [&](const kd_test::TraceEvent& event) {
    std::unique_lock lock(mutex);
    heard.push_back(event.identifier);
    changed.notify_all();
    if (event.identifier == u"first") changed.wait_for(lock, 5s, [&] { return otherDone; });
    return S_OK;
  });

  CTraceWriter first;
  CTraceWriter second;
  first.SetTraceName(u"first");
  second.SetTraceName(u"second");
  first.SetTrace(true);
  second.SetTrace(true);
  ASSERT_EQ(first.InitializeTrace(u"first"), S_OK);
  ASSERT_EQ(second.InitializeTrace(u"second"), S_OK);

  std::thread other([&] {
    const trace_test::ApartmentScope otherApartment;
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 5s, [&] { return !heard.empty(); });
    }
    TracedCall(second, u"IIviDriver", u"Reset", {}, [] { return S_OK; });
    const std::lock_guard lock(mutex);
    otherDone = true;
    changed.notify_all();
  });
  TracedCall(first, u"IIviDriver", u"Reset", {}, [] { return S_OK; });
  other.join();

  EXPECT_EQ(heard, (std::vector<std::u16string>{u"first", u"second"}));
}

}  // namespace
