/*
 * Supplies the bodies behind the stub driver and channel. A process-wide log guarded by one mutex
 * records each stub run and holds the action a test picked for each operation name. Helpers turn
 * arguments into text and fill outputs with known values. The driver's overrides check the log for
 * "FinalConstruct" and "Reset". The driver offers one repeated capability, the channel, whose
 * default names come from ChannelDefaultNames and whose extra physical names come from the log's
 * channelNames; the channel offers none. Constructors and destructors of both classes count live
 * objects in the log, so a test can check that nothing leaks.
 */
#include "stub_driver.h"

#include <array>
#include <new>
#include <span>
#include <stdexcept>

#include "com/object_forms.h"
#include "keldarion_ids.h"
#include "platform/safearray_holder.h"
#include "tests/support/keldarion_driver_info.h"

namespace com_test {

namespace {

// The list is "Channel1" followed by an empty string; static storage keeps the returned span valid
// after the call.
std::span<const std::u16string_view> ChannelDefaultNames() {
  static constexpr std::array<std::u16string_view, 2> kNames = {u"Channel1", u""};
  return kNames;
}

constexpr kd::CRepCapInfo kChannelInfo{u"KeldarionChannel", &kd::com::CreateChannelObject<StubChannelObject>,
                                       &ChannelDefaultNames};
// Both lists end in nullptr, and kNoRepCaps holds only that end entry.
constexpr const kd::CRepCapInfo* kDriverRepCaps[] = {&kChannelInfo, nullptr};
constexpr const kd::CRepCapInfo* kNoRepCaps[] = {nullptr};

}  // namespace

// ---- StubLog ----------------------------------------------------------------------------

StubLog& StubLog::Get() {
  // A function-local static is built on first use, and C++ makes that first construction
  // thread-safe.
  static StubLog log;
  return log;
}

void StubLog::Clear() {
  std::lock_guard guard(lock_);
  calls_.clear();
  actions_.clear();
  // Clear also empties channelNames, so names a test added don't reach later trees; the live
  // counters are left as they are, so leak checks hold across clears.
  channelNames.clear();
}

std::vector<StubCall> StubLog::Calls() const {
  std::lock_guard guard(lock_);
  // Returns a copy, so a test can walk the calls while stubs on other threads keep appending.
  return calls_;
}

void StubLog::Act(std::u16string operation, StubAction action) {
  std::lock_guard guard(lock_);
  // A later Act for the same operation replaces the earlier action.
  actions_[std::move(operation)] = action;
}

StubAction StubLog::ActionOf(const std::u16string& operation) const {
  std::lock_guard guard(lock_);
  const auto it = actions_.find(operation);
  // An operation never named in Act succeeds.
  return it == actions_.end() ? StubAction::Succeed : it->second;
}

void StubLog::Add(StubCall call) {
  std::lock_guard guard(lock_);
  calls_.push_back(std::move(call));
}

// ---- Stub helpers ------------------------------------------------------------------------

namespace stub_detail {

std::string Describe(VARIANT_BOOL value) {
  // VARIANT_TRUE gives "true" and VARIANT_FALSE gives "false"; any other value prints as a
  // decimal, so the sentinel 0x1234 prints as "4660".
  return value == VARIANT_TRUE ? "true" : value == VARIANT_FALSE ? "false" : std::to_string(value);
}
std::string Describe(LONG value) { return std::to_string(value); }
// "%g" prints 2.5 as "2.5" and kStubDouble as "0.5".
std::string Describe(double value) { return kd::FormatNarrow("%g", value); }
std::string Describe(BSTR value) { return value ? kd::WideToAnsi(value) : "(null)"; }
// The caller's array pointer may be anything: it is not followed.
std::string Describe(SAFEARRAY* value) { return value ? "(array)" : "(null)"; }

void Fill(VARIANT_BOOL* output) { *output = VARIANT_TRUE; }
void Fill(LONG* output) { *output = kStubLong; }
void Fill(double* output) { *output = kStubDouble; }
// The length comes from the view's size, because a u16string_view need not end in a null
// character.
void Fill(BSTR* output) { *output = SysAllocStringLen(kStubText.data(), static_cast<UINT>(kStubText.size())); }
// A one-element vector of doubles with lower bound 0; the caller owns it afterwards.
void Fill(SAFEARRAY** output) { *output = SafeArrayCreateVector(VT_R8, 0, 1); }

std::u16string CurrentCall(kd::CNode& node) {
  const kd::CCallContext* call = nullptr;
  node.GetCallContext(&call);
  // A node that reports no call context is recorded as "(none)".
  return call ? call->DisplayName() : u"(none)";
}

// Fail, and any action not listed, returns kStubFailure; the two throw actions raise an exception
// out of the stub instead of returning.
HRESULT Act(StubAction action) {
  switch (action) {
    case StubAction::ThrowBadAlloc: throw std::bad_alloc();
    case StubAction::ThrowOther: throw std::runtime_error("stub");
    default: return kStubFailure;
  }
}

}  // namespace stub_detail

// ---- StubChannel ------------------------------------------------------------------------

StubChannel::StubChannel() { ++StubLog::Get().channelsAlive; }
// The destructor gives back the count the constructor took, so channelsAlive returns to its old
// value once every channel is gone.
StubChannel::~StubChannel() { --StubLog::Get().channelsAlive; }

kd::IErrorReporter* StubChannel::GetErrorReporter() {
  const ComPtr<kd::CDriver> driver = AcquireDriver();
  // AcquireDriver gives null once the channel is detached, and then there is no reporter.
  return driver ? driver->GetErrorReporter() : nullptr;
}

const kd::CRepCapInfo* const* StubChannel::GetRepCapInfos() { return kNoRepCaps; }

// ---- StubDriver -------------------------------------------------------------------------

StubDriver::StubDriver() { ++StubLog::Get().driversAlive; }
StubDriver::~StubDriver() { --StubLog::Get().driversAlive; }

HRESULT StubDriver::FinalConstruct() {
  kd_test::FillKeldarionDriverInfo(MutableDriverInfo());
  // The reporter exists before the base step runs, so GetErrorReporter already returns it during
  // CDriver::FinalConstruct.
  reporter_ = std::make_unique<kd::CKeldarionErrorReporter>(CLSID_Keldarion, this);
  const HRESULT hr = CDriver::FinalConstruct();
  const StubAction action = StubLog::Get().ActionOf(u"FinalConstruct");
  // The base step always runs; a set action replaces its result. For example, Fail returns
  // kStubFailure even when the base succeeded.
  return action == StubAction::Succeed ? hr : stub_detail::Act(action);
}

HRESULT StubDriver::Reset() {
  const StubAction action = StubLog::Get().ActionOf(u"Reset");
  // A set action skips CDriver::Reset entirely instead of running it first.
  return action == StubAction::Succeed ? CDriver::Reset() : stub_detail::Act(action);
}

void StubDriver::FinalRelease() {
  CDriver::FinalRelease();
  // The reporter is freed only after the base teardown, so that teardown can still reach it.
  reporter_.reset();
}

HRESULT StubDriver::GetPhysicalNames(std::u16string_view repCapName, std::vector<std::u16string>* names) {
  // Only the channel capability gets extra names; they are appended after what `names` already
  // holds, and every other name leaves it unchanged.
  if (repCapName == kChannelInfo.name) {
    const std::vector<std::u16string> extra = StubLog::Get().channelNames;
    names->insert(names->end(), extra.begin(), extra.end());
  }
  return S_OK;
}

const kd::CRepCapInfo* const* StubDriver::GetRepCapInfos() { return kDriverRepCaps; }

}  // namespace com_test
