/*
 * Models one simulated card. ValidateCardSpec checks a card description, and the constructor
 * builds the card's parameter store from the table, the description's identity values and its
 * overriding defaults. Value computes the read-only derived parameters. An acquisition moves from
 * idle to running to complete: Start takes a Capture of the current settings, and Complete writes
 * samples made from that Capture into the defined transfer buffer. Stop and ResetToDefaults end a
 * run early. ValidateCardSpec builds a throwaway Card once the channel factors are known to be
 * good, so it can check the default memory size against the installed memory.
 */
#include "card.h"

#include <bit>
#include <limits>
#include <span>
#include <utility>

namespace vlkd_sim::detail {
namespace {

constexpr int32_t kMaxChannels = 32;
constexpr int32_t kMaxBytesPerSample = 8;

// Sets the low `channels` bits, for example 4 gives 0xF. The shift is done in 64 bits so that 32
// channels gives 0xFFFFFFFF. Callers pass 1 to 32.
uint32_t AllChannels(int32_t channels) { return static_cast<uint32_t>((uint64_t{1} << channels) - 1); }

int32_t ChannelCountOf(const CardSpec& spec) {
  // The product is widened to 64 bits so that large factors cannot overflow before the 32-channel
  // limit is checked.
  return static_cast<int32_t>(int64_t{spec.channel_factor_a} * spec.channel_factor_b);
}

// A value fits when the parameter takes 64-bit calls or the value lies in the int32 range. A
// default for a 32-bit-only parameter must stay readable by a 32-bit call.
bool FitsWidths(const ParamDef& def, int64_t value) {
  return (def.widths & kWidth64) != 0 ||
         (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max());
}

}  // namespace

std::optional<std::string> ValidateCardSpec(const CardSpec& spec) {
  // The factors are checked first, because every later step uses the channel count they give.
  if (spec.channel_factor_a < 1 || spec.channel_factor_b < 1 ||
      int64_t{spec.channel_factor_a} * spec.channel_factor_b > kMaxChannels) {
    return "channel factors " + std::to_string(spec.channel_factor_a) + " x " + std::to_string(spec.channel_factor_b) +
           " do not give 1 to 32 channels";
  }
  const int32_t channels = ChannelCountOf(spec);
  // Bits above the card's channels are refused. For example, with 4 channels a mask of 0x10 fails.
  if (spec.enabled_channels && (*spec.enabled_channels & ~AllChannels(channels)) != 0) {
    return "enabled channels " + std::to_string(*spec.enabled_channels) + " name a channel that the card lacks";
  }
  if (spec.polls_to_complete < kNeverCompletes) return "polls to complete must be -1 (never) or more";
  if (spec.samples.size() > static_cast<size_t>(channels)) return "more sample arrays than channels";
  for (const auto& [number, value] : spec.defaults) {
    // A default may only name a parameter that the store holds a value for at this channel count.
    // A channel parameter beyond the card's last channel is not found.
    const ParamDef* def = FindParameter(CardParameters(), number, channels);
    if (def == nullptr || def->source != Source::kValue) {
      return "parameter " + std::to_string(number) + " holds no value of its own";
    }
    if (!FitsWidths(*def, value)) return "parameter " + std::to_string(number) + " is 32-bit";
  }
  if (spec.post_trigger_percent < 0 || spec.post_trigger_percent > 100) {
    return "post-trigger share " + std::to_string(spec.post_trigger_percent) + " is not 0 to 100 percent";
  }
  // The card must hold its own default record.
  const Card card("", spec);
  // This reads the memory size after the constructor has applied spec.defaults, so an overriding
  // default is what gets checked.
  const int64_t memory_size = card.store().ValueOf(param::kMemorySize).value_or(0);
  // The ceiling is installed bytes / channels / bytes per sample. For example, 65536 bytes, 2
  // channels and 2 bytes give 16384, which lets the table default of 16384 pass.
  if (const int64_t ceiling = MemorySizeCeiling(card.store()); memory_size > ceiling) {
    return "installed memory of " + std::to_string(spec.installed_memory) + " bytes holds " +
           std::to_string(ceiling) + " samples per channel, less than the memory size " + std::to_string(memory_size);
  }
  return std::nullopt;
}

// samples_ is built from name_ rather than from `name`. This works because name_ is declared
// before samples_ and so is already initialised. The table defaults come first, then the
// description, then spec.defaults, so spec.defaults win over the description.
Card::Card(std::string name, const CardSpec& spec)
    : name_(std::move(name)),
      store_(CardParameters(), ChannelCountOf(spec), spec.installed_memory),
      enabled_mask_(spec.enabled_channels.value_or(AllChannels(ChannelCountOf(spec)))),
      polls_to_complete_(spec.polls_to_complete),
      samples_{spec.pattern, spec.samples, DeviceTag(name_)},
      post_trigger_percent_(spec.post_trigger_percent) {
  const std::pair<int32_t, int64_t> description[] = {
      {param::kCardType, spec.type},
      {param::kSerialNumber, spec.serial},
      {param::kChannelFactorA, spec.channel_factor_a},
      {param::kChannelFactorB, spec.channel_factor_b},
      {param::kFeatures, spec.features},
      {param::kInputFeatures, spec.input_features},
      {param::kExtTriggerFeatures, spec.trigger_features},
      {param::kBoxType, spec.box.type},
      {param::kBoxSerialNumber, spec.box.serial},
      {param::kBoxVersion, spec.box.version},
  };
  // SetDefault sets both the default and the current value. It returns false for a number that is
  // not stored, and that result is ignored here.
  for (const auto& [number, value] : description) store_.SetDefault(number, value);
  for (const auto& [number, value] : spec.defaults) store_.SetDefault(number, value);
}

int64_t Card::Value(const ParamDef& def, int32_t number) const {
  switch (def.source) {
    case Source::kValue:
      return store_.ValueOf(number).value_or(0);
    case Source::kStatus:
      // A status set through the control interface replaces the one from the run state.
      if (status_override_) return *status_override_;
      switch (state_) {
        case RunState::kIdle:
          return status::kIdle;
        case RunState::kRunning:
          return status::kRunning;
        case RunState::kComplete:
          return status::kComplete;
      }
      // This is reached only if state_ holds a value outside the enum.
      return status::kIdle;
    case Source::kEnabledMask:
      // Bit 31 of a 32-channel card reads as a negative 32-bit value.
      return static_cast<int32_t>(enabled_mask_);
    case Source::kEnabledCount:
      return std::popcount(enabled_mask_);
    case Source::kPostTrigger: {
      // N * percent / 100 without overflow, even for a poked N.
      const int64_t memory_size = store_.ValueOf(param::kMemorySize).value_or(0);
      // Example: N=16384 at 50 percent gives 163*50 + 84*50/100 = 8150 + 42 = 8192. The result
      // rounds down.
      return memory_size / 100 * post_trigger_percent_ + memory_size % 100 * post_trigger_percent_ / 100;
    }
    case Source::kCommand:
      // Commands hold no value, and CheckAccess already refuses reads of a write-only parameter.
      return 0;
  }
  return 0;
}

// Only the pattern and the arrays change. The tag made from the name at construction stays.
void Card::set_samples(Pattern pattern, std::vector<std::vector<int16_t>> arrays) {
  samples_.pattern = pattern;
  samples_.arrays = std::move(arrays);
}

int64_t Card::SampleCode(uint32_t channel, int64_t index) const {
  // The current largest sample code is passed on, so that later changes to it show up here.
  return PatternCode(samples_, channel, index, store_.ValueOf(param::kLargestSampleCode).value_or(0));
}

Status Card::SetEnabledMask(uint32_t mask) {
  if ((mask & ~AllChannels(channels())) != 0) {
    return {name_ + ": mask " + std::to_string(mask) + " names a channel that the card lacks"};
  }
  enabled_mask_ = mask;
  return {};
}

// The checks run in a fixed order (transfer, enabled channels, bytes per sample). Only the first
// one that fails is reported, always as error::kSequence.
Outcome Card::CheckStartable() const {
  if (!HasTransfer()) return Failure{error::kSequence, name_ + ": start without a defined transfer"};
  if (enabled_mask_ == 0) return Failure{error::kSequence, name_ + ": start with no channel enabled"};
  const int64_t bytes = store_.ValueOf(param::kBytesPerSample).value_or(0);
  if (bytes < 1 || bytes > kMaxBytesPerSample) {
    return Failure{error::kSequence, name_ + ": cannot acquire " + std::to_string(bytes) + " bytes per sample"};
  }
  return std::nullopt;
}

void Card::Start(uint64_t run) {
  // The settings are taken now so that changes after the start do not alter the samples written at
  // Complete. A missing bytes-per-sample value counts as 2.
  capture_ = Capture{
      .samples_per_channel = store_.ValueOf(param::kMemorySize).value_or(0),
      .enabled_mask = enabled_mask_,
      .order_mode = static_cast<int32_t>(store_.ValueOf(param::kSampleOrderMode).value_or(0)),
      .bytes_per_sample = static_cast<int32_t>(store_.ValueOf(param::kBytesPerSample).value_or(2)),
      .largest_code = store_.ValueOf(param::kLargestSampleCode).value_or(0),
  };
  state_ = RunState::kRunning;
  run_ = run;
}

void Card::Complete() {
  // Completing a card that is idle or already complete does nothing.
  if (state_ != RunState::kRunning) return;
  if (HasTransfer()) {
    // The span covers exactly `length` bytes of the caller's buffer, which bounds what
    // WriteCapture may touch.
    WriteCapture(capture_, samples_,
                 std::span(static_cast<std::byte*>(transfer_.buffer), static_cast<size_t>(transfer_.length)));
  }
  state_ = RunState::kComplete;
  // A run number of 0 means that no run is in progress.
  run_ = 0;
}

void Card::Stop() {
  // A completed card keeps its kComplete state, but its run number is still cleared.
  if (state_ == RunState::kRunning) state_ = RunState::kIdle;
  run_ = 0;
}

void Card::ResetToDefaults() {
  // Stop leaves a completed card at kComplete, so the state is forced to idle afterwards. The run
  // ends before the transfer is forgotten.
  Stop();
  state_ = RunState::kIdle;
  store_.RestoreSettings();
  ForgetTransfer();
}

}  // namespace vlkd_sim::detail
