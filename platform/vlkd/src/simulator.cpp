// The library's calls: handles, parameter access, the pending error of each
// handle, injected faults and the call log.
#include "simulator.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/library_static.h"

namespace vlkd_sim::detail {
namespace {

// Once this many records are held, LogLocked drops the oldest before adding a new one.
constexpr size_t kLogCapacity = 65536;
// GetErrorInfo copies up to this many characters plus a terminator, so its text buffer needs 256
// bytes.
constexpr size_t kMaxErrorText = 255;
// Open reads at most this many characters of the name, and both looks up and logs that truncated
// name.
constexpr size_t kMaxLoggedName = 256;

int32_t WidthBits(Width width) { return width == kWidth32 ? 32 : 64; }

Function SetFunction(Width width) { return width == kWidth32 ? Function::kSetParam32 : Function::kSetParam64; }
Function GetFunction(Width width) { return width == kWidth32 ? Function::kGetParam32 : Function::kGetParam64; }

Failure InvalidHandle(int32_t handle) {
  return Failure{error::kInvalidHandle, "Handle " + std::to_string(handle) + " is not open"};
}

// The library's unload: freed with the driver module that brought it in, it
// frees the simulator; the process's end (after the program's statics and
// atexit handlers) leaves it to the threads still inside.
[[gnu::destructor]] void UnloadLibrary() { kd::UnloadLibraryStatics(); }

}  // namespace

// Lives as long as the library: a driver closed from a static destructor or
// an atexit handler still closes its cards.
Simulator& Simulator::Instance() {
  static kd::LibraryStatic<Simulator> simulator;
  return simulator.get();
}

const std::string& Simulator::DeviceNameLocked(size_t device) const {
  // DeviceNameLocked returns a reference, so the Corvex name needs storage that outlives the call.
  static const kd::LibraryStatic<std::string> corvex_name(kCorvexDeviceName);
  return device == kCorvex ? corvex_name.get() : cards_[device].name();
}

std::optional<size_t> Simulator::FindDeviceLocked(std::string_view name) const {
  // The Corvex name compares exactly, not through SameDeviceName, and finds a device only when a
  // Corvex module exists.
  if (name == kCorvexDeviceName) return corvex_ ? std::optional<size_t>(kCorvex) : std::nullopt;
  for (size_t i = 0; i < cards_.size(); ++i) {
    if (SameDeviceName(cards_[i].name(), name)) return i;
  }
  return std::nullopt;
}

Card* Simulator::FindCardLocked(std::string_view name) {
  const std::optional<size_t> device = FindDeviceLocked(name);
  // Null both for an unknown name and for the Corvex module.
  return device && *device != kCorvex ? &cards_[*device] : nullptr;
}

// Unset fault fields match any call. A fault that names a parameter or value never matches a call
// without one, so a value filter never matches a get. Occurrence 0 fires on every match.
// Occurrence 3 fires on the third match only, or on the third and later with and_later. The first
// due fault in insertion order wins.
Outcome Simulator::InjectedFaultLocked(Function function, std::string_view device, int32_t handle,
                                      std::optional<int32_t> parameter, std::optional<int64_t> value) {
  Outcome fired;
  // Every matching fault counts the call, also when an earlier one fires.
  for (FaultEntry& entry : faults_) {
    const Fault& fault = entry.fault;
    if (fault.function && *fault.function != function) continue;
    if (fault.device && !SameDeviceName(*fault.device, device)) continue;
    if (fault.handle && *fault.handle != handle) continue;
    if (fault.parameter && (!parameter || *fault.parameter != *parameter)) continue;
    if (fault.value && (!value || *fault.value != *value)) continue;
    ++entry.matches;
    const bool due = fault.occurrence == 0 || entry.matches == fault.occurrence ||
                     (fault.and_later && entry.matches > fault.occurrence);
    if (!fired && due) fired = Failure{fault.code, fault.text};
  }
  return fired;
}

void Simulator::FailLocked(HandleEntry& entry, int32_t parameter, Failure failure) {
  // Truncating here keeps the stored text within what GetErrorInfo copies. The new error replaces
  // any earlier pending one.
  if (failure.text.size() > kMaxErrorText) failure.text.resize(kMaxErrorText);
  entry.error = PendingError{failure.code, parameter, std::move(failure.text)};
}

void Simulator::LogLocked(CallRecord record) {
  if (log_.size() == kLogCapacity) log_.pop_front();
  log_.push_back(std::move(record));
}

// Checks run in order: injected fault, unknown or null name, device already open, handles
// exhausted. The returned handle stays 0 on any failure. Each device holds at most one handle at a
// time.
int32_t Simulator::Open(const char* name) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  const std::string asked = name == nullptr ? std::string() : std::string(name, strnlen(name, kMaxLoggedName));
  CallRecord record{Function::kOpen, asked, 0, 0, 0, 0, 0};

  std::optional<size_t> device;
  if (name != nullptr) device = FindDeviceLocked(asked);
  if (const Outcome fault = InjectedFaultLocked(Function::kOpen, asked, 0, std::nullopt)) {
    record.result = fault->code;
  } else if (!device) {
    record.result = error::kNoDevice;
  } else if (open_devices_.contains(*device)) {
    record.result = error::kDeviceBusy;
  } else if (next_handle_ == std::numeric_limits<int32_t>::max()) {
    record.result = error::kNoMoreHandles;
  } else {
    // Handles count up from next_handle_; a closed one is not handed out again by this path.
    record.handle = next_handle_++;
    handles_.emplace(record.handle, HandleEntry{*device, {}});
    open_devices_.emplace(*device, record.handle);
  }
  const int32_t handle = record.handle;
  LogLocked(std::move(record));
  return handle;
}

// An unknown handle is only logged: there is no entry to hold a pending error.
void Simulator::Close(int32_t handle) {
  const std::lock_guard lock(mutex_);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    LogLocked({Function::kClose, "", handle, 0, 0, 0, error::kInvalidHandle});
    return;
  }
  const size_t device = it->second.device;
  // The Corvex module has no card to stop or transfer to forget.
  if (device != kCorvex) {
    // The caller frees the buffer after closing: the card must not touch it.
    DetachFromRunLocked(device);
    cards_[device].Stop();
    cards_[device].ForgetTransfer();
  }
  LogLocked({Function::kClose, DeviceNameLocked(device), handle, 0, 0, 0, 0});
  open_devices_.erase(device);
  handles_.erase(it);
}

// Handle check first, then injected faults, matched on parameter and value, then the device's own
// checks. Any failure is logged with its code and becomes the handle's pending error, tagged with
// the parameter number.
uint32_t Simulator::SetParam(int32_t handle, int32_t number, int64_t value, Width width) {
  const std::lock_guard lock(mutex_);
  const Function function = SetFunction(width);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    LogLocked({function, "", handle, number, WidthBits(width), value, error::kInvalidHandle});
    return error::kInvalidHandle;
  }
  const size_t device = it->second.device;
  const std::string& name = DeviceNameLocked(device);
  Outcome outcome;
  // Faults are checked before the number is looked up, so a fault can fire on a parameter that
  // does not exist.
  if (Outcome fault = InjectedFaultLocked(function, name, handle, number, value)) {
    outcome = std::move(fault);
  } else if (device == kCorvex) {
    outcome = SetCorvexParamLocked(number, value, width);
  } else {
    outcome = SetCardParamLocked(device, number, value, width);
  }
  const uint32_t result = outcome ? outcome->code : 0;
  LogLocked({function, name, handle, number, WidthBits(width), value, result});
  if (outcome) FailLocked(it->second, number, std::move(*outcome));
  return result;
}

// A missing output pointer is checked after injected faults, so a matching fault wins over it.
uint32_t Simulator::GetParam(int32_t handle, int32_t number, Width width, bool has_output, int64_t& value) {
  const std::lock_guard lock(mutex_);
  const Function function = GetFunction(width);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    LogLocked({function, "", handle, number, WidthBits(width), 0, error::kInvalidHandle});
    return error::kInvalidHandle;
  }
  const size_t device = it->second.device;
  const std::string& name = DeviceNameLocked(device);
  int64_t read = 0;
  Outcome outcome;
  if (Outcome fault = InjectedFaultLocked(function, name, handle, number)) {
    outcome = std::move(fault);
  } else if (!has_output) {
    outcome = Failure{error::kInvalidArgument, "No place to store parameter " + std::to_string(number)};
  } else if (device == kCorvex) {
    outcome = GetCorvexParamLocked(number, width, read);
  } else {
    outcome = GetCardParamLocked(device, number, width, read);
  }
  // A 32-bit read of a value outside int32 fails instead of truncating. For example, 5000000000
  // gives kValueTooWide, and `value` is left unchanged.
  if (!outcome && width == kWidth32 &&
      (read < std::numeric_limits<int32_t>::min() || read > std::numeric_limits<int32_t>::max())) {
    outcome = Failure{error::kValueTooWide,
                      "Parameter " + std::to_string(number) + " holds " + std::to_string(read) + ", beyond 32 bits"};
  }
  const uint32_t result = outcome ? outcome->code : 0;
  // Failed reads log 0 as the value.
  LogLocked({function, name, handle, number, WidthBits(width), outcome ? 0 : read, result});
  if (outcome) {
    FailLocked(it->second, number, std::move(*outcome));
  } else {
    value = read;
  }
  return result;
}

// Lookup, then access and width, then commands, which store nothing. Anything else goes to
// store.Write.
Outcome Simulator::SetCardParamLocked(size_t card, int32_t number, int64_t value, Width width) {
  ParameterStore& store = cards_[card].store();
  const ParamDef* def = store.Find(number);
  if (def == nullptr) return UnknownParameter(number);
  if (Outcome refusal = CheckAccess(*def, number, width, true)) return refusal;
  if (def->source == Source::kCommand) return CardCommandLocked(card, value);
  return store.Write(*def, number, value);
}

Outcome Simulator::GetCardParamLocked(size_t card, int32_t number, Width width, int64_t& value) {
  const ParamDef* def = cards_[card].store().Find(number);
  if (def == nullptr) return UnknownParameter(number);
  if (Outcome refusal = CheckAccess(*def, number, width, false)) return refusal;
  // An overridden status is the test's, not the acquisition's: no poll.
  if (def->source == Source::kStatus && !cards_[card].status_override()) PollLocked(card);
  value = cards_[card].Value(*def, number);
  return std::nullopt;
}

// Every non-command Corvex parameter is stored only after passing the mask check. Storing any
// number other than the cards mask marks the clock as written.
Outcome Simulator::SetCorvexParamLocked(int32_t number, int64_t value, Width width) {
  const ParamDef* def = corvex_->store.Find(number);
  if (def == nullptr) return UnknownParameter(number);
  if (Outcome refusal = CheckAccess(*def, number, width, true)) return refusal;
  if (def->source == Source::kCommand) return CorvexCommandLocked(value);
  if (Outcome refusal = CheckCorvexMaskLocked(number, value)) return refusal;
  corvex_->store.Store(number, value);
  (number == param::kCorvexCards ? corvex_->cards_written : corvex_->clock_written) = true;
  return std::nullopt;
}

Outcome Simulator::GetCorvexParamLocked(int32_t number, Width width, int64_t& value) {
  const ParamDef* def = corvex_->store.Find(number);
  if (def == nullptr) return UnknownParameter(number);
  if (Outcome refusal = CheckAccess(*def, number, width, false)) return refusal;
  // A parameter with no stored value reads as 0.
  value = corvex_->store.ValueOf(number).value_or(0);
  return std::nullopt;
}

// An unknown handle reports kInvalidHandle without storing it. Only a call with all three pointers
// null clears the pending error; any non-null pointer leaves it for later. The returned code
// matches the error reported.
uint32_t Simulator::GetErrorInfo(int32_t handle, uint32_t* error_param, int32_t* error_value, char* text) {
  const std::lock_guard lock(mutex_);
  const auto it = handles_.find(handle);
  PendingError error;
  if (it == handles_.end()) {
    Failure unknown = InvalidHandle(handle);
    error = PendingError{unknown.code, 0, std::move(unknown.text)};
  } else {
    error = it->second.error;
    if (error_param == nullptr && error_value == nullptr && text == nullptr) it->second.error = {};
  }
  if (error_param != nullptr) *error_param = static_cast<uint32_t>(error.parameter);
  if (error_value != nullptr) *error_value = static_cast<int32_t>(error.code);
  if (text != nullptr) {
    // The text buffer receives up to 255 characters and a terminator.
    const size_t length = std::min(error.text.size(), kMaxErrorText);
    std::memcpy(text, error.text.data(), length);
    text[length] = '\0';
  }
  const std::string device = it == handles_.end() ? std::string() : DeviceNameLocked(it->second.device);
  LogLocked({Function::kGetErrorInfo, device, handle, error.parameter, 0, static_cast<int32_t>(error.code),
             error.code});
  return error.code;
}

}  // namespace vlkd_sim::detail
