// Trace listeners: classes of the trace-listener category, served by this
// process through the COM runtime, told about each finished top-level call.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "keldarion_ids.h"
#include "platform/bstr.h"
#include "platform/oaidl.h"
#include "support/trace_test_support.h"
#include "tests/support/served_trace_listener.h"

namespace {

using kd::CTraceParameter;
using kd::CTraceWriter;
using trace_test::TracedCall;

// One event as one listener received it, plus the listener's number and the thread it ran on, so
// the tests can check order, thread and payload after the calls.
struct TraceEvent {
  int listener;
  DWORD thread;
  std::vector<VARTYPE> types;
  DWORD processId;
  std::u16string identifier;
  LONG kind;
  std::u16string text;
};

// A function-local static shared by every handler and cleared by SetUp and TearDown; nothing locks
// it.
std::vector<TraceEvent>& Events() {
  static std::vector<TraceEvent> events;
  return events;
}

// A listener's event handler; `failing` ones also leave error information
// of their own and fail the call.
kd_test::TraceEventHandler Listener(int id, bool failing) {
  // The event is recorded before the handler decides to fail, so a failing listener still shows up
  // in Events.
  return [id, failing](const kd_test::TraceEvent& received) -> HRESULT {
    Events().push_back(TraceEvent{id, GetCurrentThreadId(), received.types, received.processId,
                                  received.identifier, received.kind, received.text});
    if (!failing) return S_OK;
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(create.ReleaseAndGetAddressOf());
    char16_t text[] = u"listener trouble";
    create->SetDescription(text);
    ComPtr<IErrorInfo> info;
    create.As(&info);
    SetErrorInfo(0, info.Get());
    // The listener's own error information replaces whatever was on the thread; the
    // failing-listener test checks that the caller's survives this.
    return E_FAIL;
  };
}

// Answers only IUnknown: no IDispatch.
class Mute final : public IUnknown {
 public:
  // Clears *object before refusing; answering only IUnknown means a request for IDispatch gets
  // E_NOINTERFACE, and the batch test expects such a class to be left out of the count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count starts at 0, so the first AddRef, from the ComPtr made in Register, brings it to 1;
  // the destructor is private, so only the last Release deletes the object.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
  }

 private:
  ~Mute() = default;
  std::atomic<ULONG> refs_{0};
};

enum class Kind { Listener, FailingListener, Mute };

// n is added to the first field only, so each n gives its own class: 0 to 64, 100 and 101 never
// clash.
CLSID ListenerClass(int n) {
  return CLSID{0x7EACE000u + static_cast<std::uint32_t>(n), 0x1111, 0x2222,
               {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
}

// Lists a class in the category without serving it, so the writer finds a class it cannot create.
void ListInCategory(REFCLSID clsid) { kd_test::ServedTraceListener::ListInCategory(clsid); }

class TraceListeners : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.result(), S_OK);
    Events().clear();
  }
  void TearDown() override {
    served_.clear();
    Events().clear();
  }

  // Serves class `n` from this process and lists it in the category.
  void Register(int n, Kind kind = Kind::Listener) {
    // A Mute class is served with a factory that makes a fresh Mute per creation; the rest get an
    // event handler that fails when the kind says so.
    if (kind == Kind::Mute) {
      served_.push_back(std::make_unique<kd_test::ServedTraceListener>(
          ListenerClass(n), [] { return ComPtr<IUnknown>(new Mute()); }));
    } else {
      served_.push_back(
          std::make_unique<kd_test::ServedTraceListener>(ListenerClass(n), Listener(n, kind == Kind::FailingListener)));
    }
  }

  // InitializeTrace is also where listeners are loaded, so ListenerCount means something only
  // after it.
  void Start(CTraceWriter& writer) {
    writer.SetTraceName(u"listened");
    writer.SetTrace(true);
    ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  }

  trace_test::ScratchFolder folder_;
  trace_test::ApartmentScope apartment_;
  std::vector<std::unique_ptr<kd_test::ServedTraceListener>> served_;
};

TEST_F(TraceListeners, EachTopLevelRecordReachesTheListenerOnceInOrder) {
  Register(1);
  CTraceWriter writer;
  Start(writer);
  ASSERT_EQ(writer.ListenerCount(), 1u);

  VARIANT_BOOL value = VARIANT_FALSE;
  const auto record = CTraceParameter::OutBoolean("val", &value);
  TracedCall(writer, u"IIviDriverOperation", u"get_Cache", {&record}, [] { return S_OK; });
  const auto range = CTraceParameter::InDouble("Range", 2.0);
  TracedCall(writer, u"IIviScopeChannel", u"Configure", {&range}, [&] {
    const auto nested = CTraceParameter::InDouble("val", 2.0);
    return TracedCall(writer, u"IIviScopeChannel", u"put_Range", {&nested}, [] { return S_OK; });
  });
  TracedCall(writer, u"IIviDriver", u"Close", {}, [&] {
    writer.RequestClose();
    return S_OK;
  });

  // The events are the file's top-level Method elements, nested calls inside.
  const std::string file = trace_test::ReadWholeFile(folder_.path() / "listened.xml");
  std::vector<std::string> topLevel;
  // Cuts the file into its top-level Method elements: those start a line with one tab, so
  // searching for a newline, a tab and "<Method " skips nested ones, which have two. 14 is the
  // length of the closing line with its line breaks, so end takes it in, and at = end - 1 resumes
  // the search at that final newline. Each piece starts at '<', without its leading tab.
  for (std::size_t at = file.find("\t<Method "); at != std::string::npos; at = file.find("\n\t<Method ", at)) {
    const std::size_t start = file.find('<', at);
    const std::size_t end = file.find("\r\n\t</Method>\r\n", start) + 14;
    topLevel.push_back(file.substr(start, end - start));
    at = end - 1;
  }
  ASSERT_EQ(topLevel.size(), 3u);
  ASSERT_EQ(Events().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const TraceEvent& event = Events()[i];
    // The four values of every event, by type: process id, identifier, kind and text, as the
    // checks below read them.
    EXPECT_EQ(event.types, (std::vector<VARTYPE>{VT_UI4, VT_BSTR, VT_I4, VT_BSTR}));
    EXPECT_EQ(event.thread, GetCurrentThreadId());
    EXPECT_EQ(event.processId, GetCurrentProcessId());
    EXPECT_EQ(event.identifier, u"Keldarion");
    EXPECT_EQ(event.kind, 1);
    EXPECT_EQ(kd::WideToAnsi(event.text), topLevel[i]);
  }
  // put_Range reaches the listener only inside Configure's text, never as an event of its own.
  EXPECT_NE(Events()[1].text.find(u"<Method Name=\"put_Range\""), std::u16string::npos);
}

// The listener leaves its own error information and fails, yet the caller still reads "driver
// trouble" afterwards.
TEST_F(TraceListeners, TheCallersErrorInformationSurvivesAFailingListener) {
  Register(1, Kind::FailingListener);
  CTraceWriter writer;
  Start(writer);
  const HRESULT hr = TracedCall(writer, u"IIviDriver", u"Reset", {}, [] {
    ComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(create.ReleaseAndGetAddressOf());
    char16_t text[] = u"driver trouble";
    create->SetDescription(text);
    ComPtr<IErrorInfo> info;
    create.As(&info);
    SetErrorInfo(0, info.Get());
    return E_FAIL;
  });
  EXPECT_EQ(hr, E_FAIL);
  ASSERT_EQ(Events().size(), 1u);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.ReleaseAndGetAddressOf()), S_OK);
  BStr description;
  info->GetDescription(description.ReleaseAndGetAddressOf());
  EXPECT_EQ(description.View(), u"driver trouble");
}

TEST_F(TraceListeners, EveryBatchIsLoadedOnceAndUnusableClassesAreSkipped) {
  // The mute class and the unserved one are listed but left out, so the count is 65, and events
  // arrive in registration order 0 to 64.
  constexpr int kListeners = 65;  // one full batch of 64 and a short one
  for (int n = 0; n < kListeners; ++n) Register(n);
  Register(100, Kind::Mute);
  ListInCategory(ListenerClass(101));  // listed, but nobody serves it
  CTraceWriter writer;
  Start(writer);
  EXPECT_EQ(writer.ListenerCount(), static_cast<std::size_t>(kListeners));

  TracedCall(writer, u"IIviDriver", u"Reset", {}, [] { return S_OK; });
  ASSERT_EQ(Events().size(), static_cast<std::size_t>(kListeners));
  std::vector<int> order;
  for (const TraceEvent& event : Events()) order.push_back(event.listener);
  std::vector<int> expected;
  for (int n = 0; n < kListeners; ++n) expected.push_back(n);
  EXPECT_EQ(order, expected);

  // The next Initialize replaces the listeners instead of adding to them.
  writer.TraceClose();
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  EXPECT_EQ(writer.ListenerCount(), static_cast<std::size_t>(kListeners));
}

TEST_F(TraceListeners, AFewListedClassesStillCount) {
  Register(1);
  Register(2);
  CTraceWriter writer;
  Start(writer);
  EXPECT_EQ(writer.ListenerCount(), 2u);
}

TEST_F(TraceListeners, WithoutTraceNobodyIsCalled) {
  Register(1);
  CTraceWriter writer;
  // SetTrace is never turned on: listeners are still loaded, but no call reaches them.
  ASSERT_EQ(writer.InitializeTrace(u"Keldarion"), S_OK);
  EXPECT_EQ(writer.ListenerCount(), 1u);
  TracedCall(writer, u"IIviDriver", u"Reset", {}, [] { return S_OK; });
  EXPECT_TRUE(Events().empty());
}

TEST(TraceListenersWithoutCom, AThreadOutsideAnyApartmentCannotLoadListeners) {
  trace_test::ScratchFolder folder;
  CTraceWriter writer;
  // No ApartmentScope on this thread, so InitializeTrace returns CO_E_NOTINITIALIZED.
  EXPECT_EQ(writer.InitializeTrace(u"Keldarion"), CO_E_NOTINITIALIZED);
}

}  // namespace
