/*
 * Defines the card and Corvex parameter tables, finds a parameter number in a table and checks a
 * written value against the entry's rule. Each entry gives a base number and a stride (0 for a
 * single parameter, otherwise the step between channels), the call widths allowed, access, the
 * value's source, a default, a name and a rule. Rules read other current values through
 * RuleContext. Whether a value passes can therefore depend on the device's feature bits, its step
 * and size parameters and its installed memory.
 */
#include "parameter_table.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "vlkd_sim.h"

namespace vlkd_sim::detail {
namespace {

// This serves as the upper bound of the trigger delay and as the cap on the memory ceiling.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Parameters that a card's description fills in (type, serial number, channel
// factors, features, box identity) have default 0 here.
constexpr auto kCardTable = std::to_array<ParamDef>({
    {param::kCommand, 0, kWidth32, Access::kWriteOnly, Source::kCommand, 0, "command"},
    {param::kStatus, 0, kWidth32, Access::kReadOnly, Source::kStatus, 0, "status"},
    {param::kChannelFactorA, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "channel factor"},
    {param::kChannelFactorB, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "channel factor"},
    {param::kBytesPerSample, 0, kWidth32, Access::kReadOnly, Source::kValue, 2, "bytes per sample"},
    {param::kLargestSampleCode, 0, kWidth32, Access::kReadOnly, Source::kValue, 32767, "largest sample code"},
    {param::kCardType, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "card type"},
    {param::kSerialNumber, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "serial number"},
    {param::kHighestSampleRate, 0, kWidth64, Access::kReadOnly, Source::kValue, 500'000'000, "highest sample rate"},
    {param::kFeatures, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "card features"},
    {param::kTriggerLevelSteps, 0, kWidth32, Access::kReadOnly, Source::kValue, 10000, "trigger level steps"},
    {param::kInputFeatures, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "input features"},
    {param::kMemorySize, 0, kWidth32, Access::kReadWrite, Source::kValue, 16384, "memory size",
     {.check = Check::kMemoryGrid}},
    {param::kPostTrigger, 0, kWidth32, Access::kReadOnly, Source::kPostTrigger, 0, "post-trigger samples"},
    {param::kSmallestMemorySize, 0, kWidth32, Access::kReadOnly, Source::kValue, 32, "smallest memory size"},
    {param::kMemorySizeStep, 0, kWidth32, Access::kReadOnly, Source::kValue, 16, "memory size step"},
    {param::kEnabledMask, 0, kWidth32, Access::kReadOnly, Source::kEnabledMask, 0, "enabled-channel mask"},
    {param::kEnabledCount, 0, kWidth32, Access::kReadOnly, Source::kEnabledCount, 0, "enabled-channel count"},
    {param::kSampleOrderMode, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "sample order mode"},
    {param::kSampleRate, 0, kWidth64, Access::kReadWrite, Source::kValue, 100'000'000, "sample rate",
     {.check = Check::kUpToParameter, .lo = 1, .parameter = param::kHighestSampleRate}},
    {param::Offset(0), 100, kWidth64, Access::kReadWrite, Source::kValue, 0, "channel offset",
     {.check = Check::kChannelOffset, .lo = -10000, .hi = 10000}},
    // The waveform fetch reads the range 32-bit, everything else 64-bit.
    {param::Range(0), 100, kWidthBoth, Access::kReadWrite, Source::kValue, 1000, "channel range",
     {.check = Check::kBetween, .lo = 10, .hi = 10000}},
    {param::Coupling(0), 100, kWidth32, Access::kReadWrite, Source::kValue, 0, "channel coupling",
     {.check = Check::kFeatureSwitch, .parameter = param::kInputFeatures, .bit_for_one = 0x80, .bit_for_zero = 0x40}},
    {param::Impedance(0), 100, kWidth32, Access::kReadWrite, Source::kValue, 0, "channel impedance",
     {.check = Check::kFeatureSwitch, .parameter = param::kInputFeatures, .bit_for_one = 0x1}},
    {param::Filter(0), 100, kWidth32, Access::kReadWrite, Source::kValue, 0, "channel filter",
     {.check = Check::kFeatureSwitch, .parameter = param::kInputFeatures, .bit_for_one = 0x100}},
    {param::InputPath(0), 100, kWidth32, Access::kReadWrite, Source::kValue, 0, "channel input path",
     {.check = Check::kBetween, .lo = 0, .hi = 1}},
    {param::kExtTriggerCoupling, 0, kWidth32, Access::kReadWrite, Source::kValue, 0, "external trigger coupling",
     {.check = Check::kFeatureSwitch,
      .parameter = param::kExtTriggerFeatures,
      .bit_for_one = 0x8,
      .bit_for_zero = 0x4}},
    {param::kTriggerSourceMask, 0, kWidth32, Access::kReadWrite, Source::kValue, 2, "trigger source mask",
     {.check = Check::kMaskWithin, .hi = 2}},
    {param::kChannelTriggerMask, 0, kWidth32, Access::kReadWrite, Source::kValue, 0, "channel trigger mask",
     {.check = Check::kChannelMask}},
    {param::kExtTriggerSlope, 0, kWidth32, Access::kReadWrite, Source::kValue, 1, "external trigger slope",
     {.check = Check::kBetween, .lo = 1, .hi = 2}},
    {param::kExtTriggerFeatures, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "external trigger features"},
    {param::TriggerSlope(0), 1, kWidth32, Access::kReadWrite, Source::kValue, 1, "channel trigger slope",
     {.check = Check::kBetween, .lo = 1, .hi = 2}},
    {param::kTriggerDelay, 0, kWidth64, Access::kReadWrite, Source::kValue, 0, "trigger delay",
     {.check = Check::kBetween, .lo = 0, .hi = kInt64Max}},
    {param::TriggerLevel(0), 1, kWidth32, Access::kReadWrite, Source::kValue, 0, "channel trigger level",
     {.check = Check::kWithinParameter, .parameter = param::kTriggerLevelSteps}},
    {param::kExtTriggerLevel, 0, kWidth32, Access::kReadWrite, Source::kValue, 1400, "external trigger level",
     {.check = Check::kFeatureGated, .lo = -10000, .hi = 10000, .parameter = param::kExtTriggerFeatures,
      .bit_for_one = 0x100}},
    {param::kFilterCutOff, 0, kWidth32, Access::kReadOnly, Source::kValue, 20'000'000, "filter cut-off"},
    {param::kBoxType, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "box type"},
    {param::kBoxSerialNumber, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "box serial number"},
    {param::kBoxVersion, 0, kWidth32, Access::kReadOnly, Source::kValue, 0, "box version"},
});

// The masks' rules need the topology; the simulator checks them.
constexpr auto kCorvexTable = std::to_array<ParamDef>({
    {param::kCommand, 0, kWidth32, Access::kWriteOnly, Source::kCommand, 0, "command"},
    {param::kCorvexCards, 0, kWidth32, Access::kReadWrite, Source::kValue, 0, "Corvex cards"},
    {param::kCorvexClockCard, 0, kWidth32, Access::kReadWrite, Source::kValue, 0, "Corvex clock card"},
});

// These builders produce the refusal texts that Write passes on with error::kValueRejected.
std::string Describe(const ParamDef& def, int32_t number) {
  return "Parameter " + std::to_string(number) + " (" + std::string(def.name) + ")";
}

std::string OutsideRange(const ParamDef& def, int32_t number, int64_t value, int64_t lo, int64_t hi) {
  return Describe(def, number) + ": " + std::to_string(value) + " is outside " + std::to_string(lo) + " to " +
         std::to_string(hi);
}

std::string MissingFeature(const ParamDef& def, int32_t number, int64_t value, int32_t feature_param, int32_t bit) {
  return Describe(def, number) + ": " + std::to_string(value) + " needs feature bit " + std::to_string(bit) +
         " of parameter " + std::to_string(feature_param);
}

// A parameter without a stored value counts as 0, so its bits read as absent.
bool HasBit(const RuleContext& context, int32_t number, int32_t bit) {
  return (context.ValueOf(number).value_or(0) & bit) != 0;
}

}  // namespace

// These are spans over the namespace-scope constexpr arrays, so they stay valid for the whole
// program.
std::span<const ParamDef> CardParameters() { return kCardTable; }
std::span<const ParamDef> CorvexParameters() { return kCorvexTable; }

int64_t MemorySizeCeiling(const RuleContext& context) {
  // Bytes per sample count as 1 when missing or not positive, and channels are at least 1, so
  // neither division is by zero.
  const int64_t bytes = std::max<int64_t>(1, context.ValueOf(param::kBytesPerSample).value_or(1));
  const auto channels = static_cast<uint64_t>(std::max(1, context.ChannelCount()));
  // The result is samples per channel. For example, 1,048,576 bytes, 4 channels and 2 bytes give
  // 131072.
  const uint64_t ceiling = context.InstalledMemory() / channels / static_cast<uint64_t>(bytes);
  // The unsigned quotient is capped so that the conversion to int64_t cannot wrap.
  return static_cast<int64_t>(std::min<uint64_t>(ceiling, kInt64Max));
}

// Scans the table in order and returns the first match, or null when nothing matches. A
// per-channel entry matches base + k*stride for 0 <= k < channels. For example, with stride 100
// and 4 channels, base+300 matches but base+400 and base+50 do not.
const ParamDef* FindParameter(std::span<const ParamDef> table, int32_t number, int32_t channels) {
  for (const ParamDef& def : table) {
    if (def.stride == 0) {
      if (number == def.base) return &def;
      continue;
    }
    // The difference is taken in 64 bits, so it cannot overflow for any int32 number and base.
    const int64_t distance = int64_t{number} - def.base;
    if (distance >= 0 && distance % def.stride == 0 && distance / def.stride < channels) return &def;
  }
  return nullptr;
}

// Returns the refusal text, or empty when the value is accepted. kNone accepts every value.
std::optional<std::string> CheckRule(const ParamDef& def, int32_t number, int64_t value, const RuleContext& context) {
  const Rule& rule = def.rule;
  switch (rule.check) {
    case Check::kNone:
      return std::nullopt;
    case Check::kBetween:
      // Both bounds are inclusive.
      if (value < rule.lo || value > rule.hi) return OutsideRange(def, number, value, rule.lo, rule.hi);
      return std::nullopt;
    case Check::kUpToParameter: {
      // The upper bound is another parameter's current value. With the defaults, the sample rate
      // must lie in 1 to 500,000,000. If that parameter is missing, the bound is 0 and every value
      // from 1 up fails.
      const int64_t hi = context.ValueOf(rule.parameter).value_or(0);
      if (value < rule.lo || value > hi) return OutsideRange(def, number, value, rule.lo, hi);
      return std::nullopt;
    }
    case Check::kWithinParameter: {
      // The bound is symmetric, taken from the absolute value of the named parameter. With 10000
      // trigger level steps, the range is -10000 to 10000.
      const int64_t hi = std::abs(context.ValueOf(rule.parameter).value_or(0));
      if (value < -hi || value > hi) return OutsideRange(def, number, value, -hi, hi);
      return std::nullopt;
    }
    case Check::kMemoryGrid: {
      // The value must equal the smallest size plus a whole number of steps. With the defaults of
      // 32 and 16, 48 and 16384 pass and 40 fails. The step is at least 1, so the modulo never
      // divides by zero.
      const int64_t smallest = context.ValueOf(param::kSmallestMemorySize).value_or(1);
      const int64_t step = std::max<int64_t>(1, context.ValueOf(param::kMemorySizeStep).value_or(1));
      if (value < smallest || (value - smallest) % step != 0) {
        return Describe(def, number) + ": " + std::to_string(value) + " is not " + std::to_string(smallest) +
               " plus a multiple of " + std::to_string(step);
      }
      // The grid is checked first, so a value that fails both checks reports the grid.
      if (const int64_t ceiling = MemorySizeCeiling(context); value > ceiling) {
        return Describe(def, number) + ": " + std::to_string(value) + " is above " + std::to_string(ceiling) +
               ", what the installed memory holds";
      }
      return std::nullopt;
    }
    case Check::kFeatureSwitch: {
      // Only 0 and 1 are allowed, and each of the two may need its own feature bit. A bit of 0
      // means that value needs no feature. For example, impedance 1 needs bit 0x1 of the input
      // features while 0 needs nothing, and coupling 1 needs 0x80 while 0 needs 0x40.
      if (value != 0 && value != 1) return OutsideRange(def, number, value, 0, 1);
      const int32_t bit = value == 1 ? rule.bit_for_one : rule.bit_for_zero;
      if (bit != 0 && !HasBit(context, rule.parameter, bit)) {
        return MissingFeature(def, number, value, rule.parameter, bit);
      }
      return std::nullopt;
    }
    case Check::kFeatureGated:
      // The feature is checked before the range, so a missing feature is reported even for an
      // in-range value.
      if (!HasBit(context, rule.parameter, rule.bit_for_one)) {
        return MissingFeature(def, number, value, rule.parameter, rule.bit_for_one);
      }
      if (value < rule.lo || value > rule.hi) return OutsideRange(def, number, value, rule.lo, rule.hi);
      return std::nullopt;
    case Check::kChannelOffset: {
      // With bit 0x8 of the input features set, the offset range becomes -100 to 100 in place of
      // the rule's own bounds.
      const bool percent = HasBit(context, param::kInputFeatures, 0x8);
      const int64_t lo = percent ? -100 : rule.lo;
      const int64_t hi = percent ? 100 : rule.hi;
      if (value < lo || value > hi) return OutsideRange(def, number, value, lo, hi);
      return std::nullopt;
    }
    case Check::kChannelMask: {
      // A 32-bit mask: with 32 channels bit 31 makes the written value negative.
      const int32_t channels = context.ChannelCount();
      // Sets the low `channels` bits, for example 0xF for 4 channels. For 32 or more channels all
      // 32 bits are allowed.
      const uint64_t allowed = channels >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << channels) - 1;
      // The value must lie in the int32 range and is then judged by its 32-bit pattern. For
      // example, -1 becomes 0xFFFFFFFF, which passes only on a 32-channel card.
      if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max() ||
          (static_cast<uint32_t>(value) & ~allowed) != 0) {
        return Describe(def, number) + ": " + std::to_string(value) + " names a channel that the card lacks";
      }
      return std::nullopt;
    }
    case Check::kMaskWithin:
      // Every set bit must also be set in rule.hi. With hi = 2 only 0 and 2 pass, and any negative
      // value fails through its high bits.
      if ((value & ~rule.hi) != 0) {
        return Describe(def, number) + ": " + std::to_string(value) + " has bits outside " + std::to_string(rule.hi);
      }
      return std::nullopt;
  }
  // This is reached only for a check value outside the enum.
  return std::nullopt;
}

}  // namespace vlkd_sim::detail
