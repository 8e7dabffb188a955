// The control interface: topology, parameter peek and poke, what the cards
// acquire, faults, the call log.
#include <cstdio>
#include <cstdlib>

#include "simulator.h"

namespace vlkd_sim::detail {
namespace {

// Environment variable that names the topology file, read the first time any control call needs
// the device list.
constexpr std::string_view kTopologyVariable = "VLKD_SIM_TOPOLOGY";

// Error for a name that matches no card. A name that matches only the sync0 device gets it too,
// since that device is not a card.
Status NoCard(std::string_view device) { return {"No card named \"" + std::string(device) + "\""}; }

}  // namespace

// Loads the topology at most once until Reset. The flag is set before anything is read, so an
// unset variable, an unreadable file or an invalid topology all leave the device list empty and
// are not retried on later calls. Callers hold mutex_.
void Simulator::EnsureTopologyLocked() {
  if (topology_loaded_) return;
  topology_loaded_ = true;
  const char* path = std::getenv(kTopologyVariable.data());
  if (path == nullptr || *path == '\0') return;
  Topology topology;
  Status status = ReadTopologyFile(path, topology);
  if (status.ok()) {
    // A file can parse and still break the limits that ValidateTopology checks. Its message then
    // goes into the same status, so the single report below covers both cases.
    if (auto invalid = ValidateTopology(topology)) status.error = std::move(*invalid);
  }
  if (!status.ok()) {
    // No caller to hand this to: the library runs with no devices, and says why once.
    std::fprintf(stderr, "vlkd_win32: %s: %s\n", kTopologyVariable.data(), status.error.c_str());
    return;
  }
  ApplyTopologyLocked(topology);
}

// Handles and open devices go together with the cards because they refer to devices by index, and
// those indices change with the next topology. Faults and the call log are kept.
void Simulator::ClearDevicesLocked() {
  handles_.clear();
  open_devices_.clear();
  runs_.clear();
  cards_.clear();
  local_cards_ = 0;
  corvex_.reset();
}

// Indices follow topology order: local cards first, then each box's instruments in box order. With
// two local cards and a box "h" holding one instrument, the names are /dev/vlkd0, /dev/vlkd1 and
// TCPIP::h::inst0::INSTR at index 2. local_cards_ records where the box instruments start.
void Simulator::ApplyTopologyLocked(const Topology& topology) {
  ClearDevicesLocked();
  // Set here so that a later EnsureTopologyLocked keeps an explicitly set topology instead of
  // reading the environment file over it.
  topology_loaded_ = true;
  for (uint32_t i = 0; i < topology.local_cards.size(); ++i) {
    cards_.emplace_back(LocalDeviceName(i), topology.local_cards[i]);
  }
  local_cards_ = cards_.size();
  for (const Box& box : topology.boxes) {
    for (uint32_t i = 0; i < box.instruments.size(); ++i) {
      CardSpec instrument = box.instruments[i];
      // Each instrument takes its box's identity, replacing whatever box fields its own spec held.
      instrument.box = box.identity;
      cards_.emplace_back(BoxDeviceName(box.host, i), instrument);
    }
  }
  if (topology.has_sync0) corvex_ = Corvex{};
}

Status Simulator::SetTopology(const Topology& topology) {
  // Validation touches no shared state, so it runs before the lock. An invalid topology leaves the
  // current devices untouched.
  if (auto invalid = ValidateTopology(topology)) return {std::move(*invalid)};
  const std::lock_guard lock(mutex_);
  ApplyTopologyLocked(topology);
  return {};
}

void Simulator::Reset() {
  const std::lock_guard lock(mutex_);
  ClearDevicesLocked();
  // Unlike SetTopology, this clears the flag, so the next call reads the environment variable
  // again.
  topology_loaded_ = false;
  faults_.clear();
  log_.clear();
}

std::optional<int64_t> Simulator::Peek(std::string_view device, int32_t number) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  const std::optional<size_t> found = FindDeviceLocked(device);
  if (!found) return std::nullopt;
  if (*found == kCorvex) return corvex_->store.ValueOf(number);
  const Card& card = cards_[*found];
  const ParamDef* def = card.store().Find(number);
  // Parameters whose source is a command hold no readable value, so they are reported the same way
  // as unknown numbers.
  if (def == nullptr || def->source == Source::kCommand) return std::nullopt;
  return card.Value(*def, number);
}

Status Simulator::Poke(std::string_view device, int32_t number, int64_t value) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  const std::optional<size_t> found = FindDeviceLocked(device);
  if (!found) return {"No device named \"" + std::string(device) + "\""};
  // Unlike the card-only controls, Poke can also store into the sync0 device's parameters.
  ParameterStore& store = *found == kCorvex ? corvex_->store : cards_[*found].store();
  if (!store.Store(number, value)) {
    return {"Parameter " + std::to_string(number) + " of " + std::string(device) + " holds no value of its own"};
  }
  return {};
}

Status Simulator::SetEnabledChannels(std::string_view device, uint32_t mask) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  Card* card = FindCardLocked(device);
  return card == nullptr ? NoCard(device) : card->SetEnabledMask(mask);
}

Status Simulator::SetPollsToComplete(std::string_view device, int32_t polls) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  Card* card = FindCardLocked(device);
  if (card == nullptr) return NoCard(device);
  // kNeverCompletes is the smallest accepted value. A lower value is refused before the card
  // changes.
  if (polls < kNeverCompletes) return {"Polls to complete must be -1 (never) or more"};
  card->set_polls_to_complete(polls);
  return {};
}

Status Simulator::SetPattern(std::string_view device, Pattern pattern, std::vector<std::vector<int16_t>> samples) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  Card* card = FindCardLocked(device);
  if (card == nullptr) return NoCard(device);
  // Fewer arrays than channels is allowed. The card gets only what was supplied.
  if (samples.size() > static_cast<size_t>(card->channels())) return {"More sample arrays than channels"};
  card->set_samples(pattern, std::move(samples));
  return {};
}

std::optional<int64_t> Simulator::SampleCode(std::string_view device, int32_t channel, int64_t index) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  const Card* card = FindCardLocked(device);
  // The channel is range-checked here, so the unsigned cast only ever sees 0..channels-1. The
  // index is passed on unchecked.
  if (card == nullptr || channel < 0 || channel >= card->channels()) return std::nullopt;
  return card->SampleCode(static_cast<uint32_t>(channel), index);
}

// Succeeds only for a card, not the sync0 device, that is currently running. The out parameter is
// written only on success.
Status Simulator::RunningCardLocked(std::string_view name, size_t& card) {
  const std::optional<size_t> device = FindDeviceLocked(name);
  if (!device || *device == kCorvex) return NoCard(name);
  if (cards_[*device].state() != RunState::kRunning) return {std::string(name) + " runs no acquisition"};
  card = *device;
  return {};
}

Status Simulator::CompleteAcquisition(std::string_view device) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  size_t card = 0;
  if (Status refusal = RunningCardLocked(device, card); !refusal.ok()) return refusal;
  CompleteRunLocked(cards_[card].run());
  return {};
}

Status Simulator::StopAcquisition(std::string_view device) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  size_t card = 0;
  if (Status refusal = RunningCardLocked(device, card); !refusal.ok()) return refusal;
  StopRunOfLocked(card);
  return {};
}

Status Simulator::OverrideStatus(std::string_view device, std::optional<int32_t> status) {
  const std::lock_guard lock(mutex_);
  EnsureTopologyLocked();
  Card* card = FindCardLocked(device);
  if (card == nullptr) return NoCard(device);
  card->set_status_override(status);
  return {};
}

Status Simulator::AddFault(const Fault& fault) {
  // Both checks run before the lock, so a refused fault is never stored.
  if (fault.code == 0) return {"A fault needs a nonzero code"};
  if (fault.function == Function::kClose || fault.function == Function::kGetErrorInfo) {
    return {"vlkd_vClose and vlkd_dwGetErrorInfo_i32 cannot be made to fail"};
  }
  const std::lock_guard lock(mutex_);
  // Faults are kept in the order they were added, and duplicates are kept as well.
  faults_.push_back({fault, 0});
  return {};
}

void Simulator::ClearFaults() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<CallRecord> Simulator::CallLog() {
  const std::lock_guard lock(mutex_);
  // The log is returned as a copy, so the caller can read it after the lock is released.
  return {log_.begin(), log_.end()};
}

void Simulator::ClearCallLog() {
  const std::lock_guard lock(mutex_);
  log_.clear();
}

int32_t Simulator::OpenHandleCount() {
  const std::lock_guard lock(mutex_);
  return static_cast<int32_t>(handles_.size());
}

std::optional<std::string> Simulator::DeviceOf(int32_t handle) {
  const std::lock_guard lock(mutex_);
  const auto it = handles_.find(handle);
  // An unknown or already closed handle gives nullopt.
  if (it == handles_.end()) return std::nullopt;
  return DeviceNameLocked(it->second.device);
}

}  // namespace vlkd_sim::detail
