/*
 * Implements the test tree: a driver whose channels and sub-channels come from repeated-capability
 * records, and whose lifecycle hooks each log an event into a shared TreeLog and fail when the
 * shared TreeSetup asks them to. TestTree keeps one setup and one log as function-local statics,
 * so every driver and channel in the process reads and writes the same pair, and TestTree::Reset
 * must run between tests. Channels come from CreateChannel or CreateSubChannel through the record
 * tables. They count themselves in the log's alive counters and delete themselves when their last
 * reference goes. Open and Shut call InitializeTree and CloseChildren, OnClose and DetachNode
 * directly, outside Initialize and Close.
 */
#include "test_driver.h"

#include <array>
#include <new>
#include <span>
#include <utility>

#include "com/driver_object.h"
#include "com/object_forms.h"
#include "keldarion_ids.h"
#include "tests/support/keldarion_driver_info.h"

namespace core_test {

namespace {

using TestDriverObject = kd::com::DriverObject<TestDriver, kd::com::InherentInterfaces>;

// Two entries, "Channel1" and an empty view. The array is static, so the returned span stays valid
// after the function returns.
std::span<const std::u16string_view> ChannelDefaultNames() {
  static constexpr std::array<std::u16string_view, 2> kNames = {u"Channel1", u""};
  return kNames;
}

// An empty span, so sub-channels have no default names.
std::span<const std::u16string_view> NoDefaultNames() { return {}; }

constexpr kd::CRepCapInfo kChannelInfo{kChannelRepCap, &TestChannel::CreateChannel, &ChannelDefaultNames};
constexpr kd::CRepCapInfo kSubChannelInfo{kSubChannelRepCap, &TestChannel::CreateSubChannel,
                                          &NoDefaultNames};

// Each record table ends with a null entry. The driver has the channel record, a channel has the
// sub-channel record, and a sub-channel has none; GetRepCapInfos picks kNoRepCaps when sub_ is
// set.
constexpr const kd::CRepCapInfo* kDriverRepCaps[] = {&kChannelInfo, nullptr};
constexpr const kd::CRepCapInfo* kChannelRepCaps[] = {&kSubChannelInfo, nullptr};
constexpr const kd::CRepCapInfo* kNoRepCaps[] = {nullptr};

// Returns S_OK unless a failing label is set and equals this node's label. An empty failing label
// never matches, so a default setup fails nothing. For example, failInitializeOf = "Channel2"
// fails Channel2's OnInitialize but not that of "Channel2/Sub1".
HRESULT HookResult(std::u16string_view label, std::u16string_view failing) {
  if (failing.empty() || label != failing) return S_OK;
  if (TestTree::Setup().hookThrows) throw std::bad_alloc();
  return TestTree::Setup().hookFailure;
}

}  // namespace

// ---- TestTree -------------------------------------------------------------------

void TreeLog::Add(std::u16string event) {
  // The lock lets hooks on several threads log at once. Events returns a copy, so a reader never
  // sees the vector change under it.
  std::lock_guard guard(lock_);
  events_.push_back(std::move(event));
}

std::vector<std::u16string> TreeLog::Events() const {
  std::lock_guard guard(lock_);
  return events_;
}

void TreeLog::Clear() {
  std::lock_guard guard(lock_);
  events_.clear();
}

TreeSetup& TestTree::Setup() {
  static TreeSetup setup;
  return setup;
}

TreeLog& TestTree::Log() {
  static TreeLog log;
  return log;
}

void TestTree::Reset() {
  // Assigning a fresh TreeSetup restores every default: no extra names, no failing hook and a
  // creator limit of -1.
  Setup() = TreeSetup();
  Log().Clear();
  // channelsMade restarts at zero because CreateChannel compares it with
  // channelsBeforeCreatorFails.
  Log().channelsMade = 0;
}

// ---- TestChannel ----------------------------------------------------------------

TestChannel::TestChannel(bool sub) : sub_(sub), reporter_(CLSID_Keldarion, this) {
  ++TestTree::Log().channelsAlive;
}

TestChannel::~TestChannel() { --TestTree::Log().channelsAlive; }

kd::CRepCap* TestChannel::CreateChannel() {
  const int limit = TestTree::Setup().channelsBeforeCreatorFails;
  // With a limit n ≥ 0, the first n calls make channels and every later call returns null. For
  // example, limit 1 gives Channel1 and then null for Channel2. A negative limit never refuses.
  if (limit >= 0 && TestTree::Log().channelsMade.load() >= limit) return nullptr;
  ++TestTree::Log().channelsMade;
  return new TestChannel(false);
}

kd::CRepCap* TestChannel::CreateSubChannel() { return new TestChannel(true); }

HRESULT STDMETHODCALLTYPE TestChannel::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown) return E_NOINTERFACE;
  *object = static_cast<IUnknown*>(static_cast<kd::CNode*>(this));
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE TestChannel::Release() {
  const ULONG count = InternalRelease();
  // FinalRelease runs before delete, while the object is still whole. The count is held in a
  // local, so it can be returned after the members are gone.
  if (count == 0) {
    FinalRelease();
    delete this;
  }
  return count;
}

// A channel's label is its name. A sub-channel's label is "<parent name>/<name>", or "?/<name>"
// when the parent cannot be acquired or is not a CRepCap.
std::u16string TestChannel::Label() const {
  if (!sub_) return Name();
  const ComPtr<kd::CNode> parent = AcquireParent();
  const auto* channel = dynamic_cast<const kd::CRepCap*>(parent.Get());
  return (channel ? channel->Name() : std::u16string(u"?")) + u"/" + Name();
}

HRESULT TestChannel::OnInitialize() {
  // The event is logged before the result is decided, so a failing hook still shows in the event
  // order.
  TestTree::Log().Add(u"init " + Label());
  return HookResult(Label(), TestTree::Setup().failInitializeOf);
}

void TestChannel::ResetNodeState() { TestTree::Log().Add(u"reset " + Label()); }

HRESULT TestChannel::OnClose() {
  TestTree::Log().Add(u"close " + Label());
  return HookResult(Label(), TestTree::Setup().failCloseOf);
}

std::u16string TestChannel::GetNodeName() {
  return std::u16string(sub_ ? kSubChannelRepCap : kChannelRepCap);
}

HRESULT TestChannel::GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) {
  // Only a channel answers, and only for the sub-channel record. A sub-channel, or any other
  // record name, adds nothing and succeeds. A failing status is returned before anything is
  // appended, and names are appended after what *names already holds.
  if (sub_ || repCapName != kSubChannelRepCap) return S_OK;
  const TreeSetup& setup = TestTree::Setup();
  if (FAILED(setup.subChannelNamesStatus)) return setup.subChannelNamesStatus;
  names->insert(names->end(), setup.subChannelNames.begin(), setup.subChannelNames.end());
  return S_OK;
}

const kd::CRepCapInfo* const* TestChannel::GetRepCapInfos() { return sub_ ? kNoRepCaps : kChannelRepCaps; }

// ---- TestDriver -----------------------------------------------------------------

TestDriver::TestDriver() { ++TestTree::Log().driversAlive; }

TestDriver::~TestDriver() { --TestTree::Log().driversAlive; }

HRESULT TestDriver::Create(ComPtr<TestDriver>* driver) {
  ComPtr<TestDriverObject> made;
  const HRESULT hr = kd::com::CreatePlainDriver(&made);
  // On failure, *driver is left as it was.
  if (SUCCEEDED(hr)) *driver = ComPtr<TestDriver>(made.Get());
  return hr;
}

ComPtr<TestDriver> TestDriver::Construct() {
  // Skips FinalConstruct, so there is no driver info and reporter_ stays null.
  return ComPtr<TestDriver>(new kd::com::PlainObject<TestDriverObject>());
}

HRESULT TestDriver::FinalConstruct() {
  // Driver info and the error reporter are in place before the base class's FinalConstruct runs.
  kd_test::FillKeldarionDriverInfo(MutableDriverInfo());
  reporter_ = std::make_unique<kd::CKeldarionErrorReporter>(CLSID_Keldarion, this);
  return CDriver::FinalConstruct();
}

void TestDriver::FinalRelease() {
  // The base release runs while reporter_ still exists; the reporter is dropped afterwards.
  CDriver::FinalRelease();
  reporter_.reset();
}

HRESULT TestDriver::OnFinalRelease() {
  if (TestTree::Setup().queryItselfInFinalRelease) {
    IUnknown* self = nullptr;
    // Takes a new reference to the object and gives it back while the object is in its final
    // release.
    if (SUCCEEDED(QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)))) self->Release();
  }
  return S_OK;
}

HRESULT TestDriver::OnInitialize() {
  TestTree::Log().Add(u"init Driver");
  return HookResult(u"Driver", TestTree::Setup().failInitializeOf);
}

void TestDriver::ResetNodeState() { TestTree::Log().Add(u"reset Driver"); }

HRESULT TestDriver::Reset() {
  const kd::CCallContext* call = nullptr;
  GetCallContext(&call);
  // Logs "(no call)" when GetCallContext leaves the pointer null. When driverReset holds a value,
  // that value is returned and the base Reset is skipped.
  TestTree::Log().Add(u"Reset as " + (call ? call->DisplayName() : std::u16string(u"(no call)")));
  const std::optional<HRESULT> result = TestTree::Setup().driverReset;
  return result ? *result : CDriver::Reset();
}

HRESULT TestDriver::OnClose() {
  TestTree::Log().Add(u"close Driver");
  return HookResult(u"Driver", TestTree::Setup().failCloseOf);
}

HRESULT TestDriver::GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) {
  // Only the channel record gets names. A failing channelNamesStatus is returned before anything
  // is appended.
  if (repCapName != kChannelRepCap) return S_OK;
  const TreeSetup& setup = TestTree::Setup();
  if (FAILED(setup.channelNamesStatus)) return setup.channelNamesStatus;
  names->insert(names->end(), setup.channelNames.begin(), setup.channelNames.end());
  return S_OK;
}

const kd::CRepCapInfo* const* TestDriver::GetRepCapInfos() { return kDriverRepCaps; }

HRESULT TestDriver::Open() {
  SetInitialized(true);
  // The driver is marked initialized before the build. On failure the flag is cleared and the
  // partly built tree is detached.
  const HRESULT hr = InitializeTree();
  if (FAILED(hr)) {
    SetInitialized(false);
    DetachNode();
  }
  return hr;
}

HRESULT TestDriver::Shut() {
  SetInitialized(false);
  // Children close before the driver's own OnClose, and a failing child skips OnClose. DetachNode
  // runs in every case. The close failure wins; otherwise DetachNode's result is returned.
  HRESULT hr = CloseChildren();
  if (SUCCEEDED(hr)) hr = OnClose();
  const HRESULT detached = DetachNode();
  return FAILED(hr) ? hr : detached;
}

TestChannel* TestDriver::Channel(std::u16string_view name) {
  const ChildArray* channels = FindChildren(kChannelRepCap);
  if (!channels) return nullptr;
  for (const ComPtr<kd::CRepCap>& channel : *channels) {
    // The static_cast assumes every child of the channel record was made by CreateChannel. Returns
    // null when the driver has no such children or no name matches.
    if (channel->Name() == name) return static_cast<TestChannel*>(channel.Get());
  }
  return nullptr;
}

}  // namespace core_test
