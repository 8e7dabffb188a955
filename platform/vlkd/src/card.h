// One simulated card: its parameters, its channel enable state, the buffer
// its transfer goes to and the state of its acquisition.
#ifndef KELDARION_VLKD_CARD_H
#define KELDARION_VLKD_CARD_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "parameter_store.h"
#include "sample_writer.h"
#include "vlkd_sim.h"

namespace vlkd_sim::detail {

enum class RunState : uint8_t { kIdle, kRunning, kComplete };

struct Transfer {
  void* buffer = nullptr;
  uint64_t length = 0;
};

class Card {
 public:
  // `spec` has passed ValidateCardSpec.
  Card(std::string name, const CardSpec& spec);

  const std::string& name() const { return name_; }
  int32_t channels() const { return store_.ChannelCount(); }
  const ParameterStore& store() const { return store_; }
  ParameterStore& store() { return store_; }

  // A readable parameter's value, computed ones included; the status as it
  // stands, without counting a poll.
  int64_t Value(const ParamDef& def, int32_t number) const;
  bool CarriesCorvex() const { return (store_.ValueOf(param::kFeatures).value_or(0) & 0x60) != 0; }

  uint32_t enabled_mask() const { return enabled_mask_; }
  Status SetEnabledMask(uint32_t mask);
  int32_t polls_to_complete() const { return polls_to_complete_; }
  void set_polls_to_complete(int32_t polls) { polls_to_complete_ = polls; }
  // Keeps the card's own signature.
  void set_samples(Pattern pattern, std::vector<std::vector<int16_t>> arrays);
  // What the card's pattern gives for sample `index` of `channel` now.
  int64_t SampleCode(uint32_t channel, int64_t index) const;
  // A status that reads of parameter 110 give instead of the acquisition's.
  const std::optional<int32_t>& status_override() const { return status_override_; }
  void set_status_override(std::optional<int32_t> status) { status_override_ = status; }

  bool HasTransfer() const { return transfer_.buffer != nullptr; }
  // The transfer is bound from the start until the run ends: the simulator
  // refuses a new definition while the card runs, and a reset or a close
  // stops the card before it forgets the buffer.
  void DefineTransfer(Transfer transfer) { transfer_ = transfer; }
  void ForgetTransfer() { transfer_ = {}; }

  // Why the card cannot start now; empty when it can.
  Outcome CheckStartable() const;
  // Takes the settings the samples will be made with.
  void Start(uint64_t run);
  void Complete();
  void Stop();
  // The reset command: settings back to their defaults, acquisition stopped,
  // transfer forgotten. What describes the card (read-only parameters, the
  // enable state, the sample source) stays.
  void ResetToDefaults();

  RunState state() const { return state_; }
  uint64_t run() const { return run_; }

 private:
  std::string name_;
  ParameterStore store_;
  uint32_t enabled_mask_;
  int32_t polls_to_complete_;
  SampleSource samples_;
  Transfer transfer_;
  Capture capture_;
  RunState state_ = RunState::kIdle;
  uint64_t run_ = 0;
  std::optional<int32_t> status_override_;
  int32_t post_trigger_percent_;
};

// Why the simulator cannot model the card; empty when it can.
std::optional<std::string> ValidateCardSpec(const CardSpec& spec);

}  // namespace vlkd_sim::detail

#endif  // KELDARION_VLKD_CARD_H
