// A trace listener that calls the driver it listens to, through the
// driver's interfaces, from its OnTraceEvent: the calls reach the driver
// and the trace file, but no listener is told about them; a listener that
// closes the driver ends the trace cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ivi/ivi_driver.h"
#include "support/lifecycle_fixture.h"
#include "tests/support/served_trace_listener.h"

namespace {

using core_test::EndsWith;
using core_test::kResource;

constexpr CLSID kCallingListener{0x7EACE100, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x67}};

// A call's result before the call was made.
constexpr HRESULT kNotCalled = E_FAIL;

// What the listener calls on the driver from its first event.
enum class ListenerCall { Getter, Setter, Close };

struct ListenerCallCase {
  const char* name;
  std::vector<ListenerCall> calls;
};

std::size_t CountOf(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class ListenerCallsTest : public core_test::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    listener_.emplace(kCallingListener, [this](const kd_test::TraceEvent& event) { return OnEvent(event); });
    ASSERT_EQ(driver_->QueryInterface(IID_IIviDriver, root_.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(driver_->QueryInterface(IID_IIviDriverOperation, operation_.ReleaseAndGetVoidAddressOf()), S_OK);
  }
  void TearDown() override {
    root_.Reset();
    operation_.Reset();
    listener_.reset();
    LifecycleTest::TearDown();
  }

  // Records the event; on the first one, makes the calls. An event that
  // arrives while the listener is still busy with one is a call of its own
  // coming back to it: it is counted and not answered with more calls, so
  // that the recursion ends.
  HRESULT OnEvent(const kd_test::TraceEvent& event) {
    events_.push_back(kd::WideToAnsi(event.text));
    if (busy_) {
      ++eventsAboutOwnCalls_;
      return S_OK;
    }
    if (acted_) return S_OK;
    acted_ = true;
    busy_ = true;
    for (const ListenerCall call : calls_) {
      switch (call) {
        case ListenerCall::Getter:
          getterResult_ = root_->get_Initialized(&initialized_);
          break;
        case ListenerCall::Setter:
          setterResult_ = operation_->put_Cache(VARIANT_FALSE);
          break;
        case ListenerCall::Close:
          closeResult_ = root_->Close();
          break;
      }
    }
    busy_ = false;
    return S_OK;
  }

  HRESULT GetCache(VARIANT_BOOL& value) { return operation_->get_Cache(&value); }

  std::optional<kd_test::ServedTraceListener> listener_;
  ComPtr<IIviDriver> root_;
  ComPtr<IIviDriverOperation> operation_;
  std::vector<ListenerCall> calls_;
  std::vector<std::string> events_;
  int eventsAboutOwnCalls_ = 0;
  bool busy_ = false;
  bool acted_ = false;
  VARIANT_BOOL initialized_ = VARIANT_FALSE;
  HRESULT getterResult_ = kNotCalled;
  HRESULT setterResult_ = kNotCalled;
  HRESULT closeResult_ = kNotCalled;
};

TEST_F(ListenerCallsTest, CallsFromAListenerReachTheDriverAndTheFileButNoListener) {
  const ListenerCallCase cases[] = {
      {"getter", {ListenerCall::Getter}},
      {"setter", {ListenerCall::Setter}},
      {"Close", {ListenerCall::Close}},
      {"getter, setter and Close", {ListenerCall::Getter, ListenerCall::Setter, ListenerCall::Close}},
  };
  for (const ListenerCallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const core_test::TraceFolder folder;
    calls_ = c.calls;
    events_.clear();
    eventsAboutOwnCalls_ = 0;
    acted_ = false;
    getterResult_ = setterResult_ = closeResult_ = kNotCalled;
    const bool closes = c.calls.back() == ListenerCall::Close;
    ASSERT_EQ(Initialize(kResource, folder.Options("Hv2.11x")), S_OK);

    // The first event comes from this call; the listener acts in it.
    VARIANT_BOOL cache = VARIANT_FALSE;
    EXPECT_EQ(GetCache(cache), S_OK);
    EXPECT_EQ(cache, VARIANT_TRUE);
    EXPECT_EQ(eventsAboutOwnCalls_, 0);
    if (!closes) {
      EXPECT_EQ(GetCache(cache), S_OK);
      EXPECT_EQ(root_->Close(), S_OK);
    }

    // Each listener call did its work.
    for (const ListenerCall call : c.calls) {
      if (call == ListenerCall::Getter) {
        EXPECT_EQ(getterResult_, S_OK);
        EXPECT_EQ(initialized_, VARIANT_TRUE);
      } else if (call == ListenerCall::Setter) {
        EXPECT_EQ(setterResult_, S_OK);
        if (!closes) {
          EXPECT_EQ(cache, VARIANT_FALSE) << "the second get_Cache did not see the listener's put_Cache";
        }
      } else {
        EXPECT_EQ(closeResult_, S_OK);
      }
    }
    EXPECT_FALSE(driver_->IsInitialized());
    EXPECT_FALSE(driver_->GetTraceWriter()->IsFileOpen());

    // The listener heard about the calls made outside it only, each event
    // one record, with nothing of the listener's own calls carried over.
    const std::vector<std::string> expected =
        closes ? std::vector<std::string>{"get_Cache"} : std::vector<std::string>{"get_Cache", "get_Cache", "Close"};
    EXPECT_EQ(events_.size(), expected.size());
    for (std::size_t i = 0; i < std::min(events_.size(), expected.size()); ++i) {
      EXPECT_TRUE(events_[i].starts_with("<Method Name=\"" + expected[i] + "\"")) << events_[i];
      EXPECT_EQ(CountOf(events_[i], "<Method "), 1u) << events_[i];
    }

    // The file holds every call, the listener's among them, and ends with
    // the Close record.
    const std::string trace = folder.Content();
    EXPECT_EQ(CountOf(trace, "\n\t<Method "), (closes ? 1u : 3u) + c.calls.size()) << trace;
    EXPECT_EQ(CountOf(trace, "\n\t<Method "), CountOf(trace, "\n\t</Method>"));
    for (const ListenerCall call : c.calls) {
      const char* const name = call == ListenerCall::Getter   ? "get_Initialized"
                               : call == ListenerCall::Setter ? "put_Cache"
                                                              : "Close";
      EXPECT_NE(trace.find("\n\t<Method Name=\"" + std::string(name) + "\""), std::string::npos) << name;
    }
    const std::size_t lastRecord = trace.rfind("\n\t<Method ");
    EXPECT_EQ(trace.compare(lastRecord, 22, "\n\t<Method Name=\"Close\""), 0) << trace;
    EXPECT_TRUE(EndsWith(trace, "\t</Method>\r\n</TraceRecords>\r\n")) << trace;
  }
}

}  // namespace
