// The parameters of a card and of the Corvex module, as data: number, the
// widths a call may use, where the value comes from, its default and the rule
// a written value must pass.
#ifndef KELDARION_VLKD_PARAMETER_TABLE_H
#define KELDARION_VLKD_PARAMETER_TABLE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vlkd_sim::detail {

enum Width : uint8_t { kWidth32 = 1, kWidth64 = 2, kWidthBoth = kWidth32 | kWidth64 };

enum class Access : uint8_t { kReadWrite, kReadOnly, kWriteOnly };

enum class Source : uint8_t {
  kValue,         // stored, reset to its default
  kCommand,       // acts, holds nothing
  kStatus,        // from the acquisition state
  kEnabledMask,   // from the enable state
  kEnabledCount,  // from the enable state
  kPostTrigger,   // a share of the memory size
};

enum class Check : uint8_t {
  kNone,
  kBetween,            // lo <= v <= hi
  kUpToParameter,      // lo <= v <= value of `parameter`
  kWithinParameter,    // |v| <= value of `parameter`
  kMemoryGrid,         // smallest memory size + k * step, up to what the installed memory holds
  kFeatureSwitch,      // 0 or 1; 1 needs `bit_for_one` of `parameter`, 0 needs `bit_for_zero`
  kFeatureGated,       // needs `bit_for_one` of `parameter`, then lo <= v <= hi
  kChannelOffset,      // millivolts within lo..hi, or percent within -100..100 with input feature 0x8
  kChannelMask,        // only bits of existing channels
  kMaskWithin,         // only the bits of hi
};

struct Rule {
  Check check = Check::kNone;
  int64_t lo = 0;
  int64_t hi = 0;
  int32_t parameter = 0;
  int32_t bit_for_one = 0;
  int32_t bit_for_zero = 0;
};

struct ParamDef {
  int32_t base;
  int32_t stride;  // 0: a single parameter; else one per channel at base + stride * c
  uint8_t widths;
  Access access;
  Source source;
  int64_t default_value;
  std::string_view name;
  Rule rule{};
};

std::span<const ParamDef> CardParameters();
std::span<const ParamDef> CorvexParameters();

// The entry that answers `number` on a device with `channels` channels.
const ParamDef* FindParameter(std::span<const ParamDef> table, int32_t number, int32_t channels);

// What a rule needs from the rest of the card.
struct RuleContext {
  virtual std::optional<int64_t> ValueOf(int32_t number) const = 0;
  virtual int32_t ChannelCount() const = 0;
  virtual uint64_t InstalledMemory() const = 0;

 protected:
  ~RuleContext() = default;
};

// The largest memory size that the installed memory holds for every channel.
int64_t MemorySizeCeiling(const RuleContext& context);

// Why `value` may not be written to `number`; empty when it may.
std::optional<std::string> CheckRule(const ParamDef& def, int32_t number, int64_t value, const RuleContext& context);

}  // namespace vlkd_sim::detail

#endif  // KELDARION_VLKD_PARAMETER_TABLE_H
