/*
 * Holds one device's stored parameters in two maps, defaults and current values, both filled from
 * the parameter table. Only Source::kValue parameters get entries, so ValueOf is empty for
 * computed ones. Write checks a value against the table's rule, using this store as the
 * RuleContext, before storing it. Store writes without any check. RestoreSettings copies the
 * defaults back for read-write parameters only.
 */
#include "parameter_store.h"

#include <string>

#include "vlkd_sim.h"

namespace vlkd_sim::detail {

ParameterStore::ParameterStore(std::span<const ParamDef> table, int32_t channels, uint64_t installed_memory)
    : table_(table), channels_(channels), installed_memory_(installed_memory) {
  for (const ParamDef& def : table_) {
    if (def.source != Source::kValue) continue;
    // A stride of 0 means one entry. Otherwise there is one entry per channel at base + stride*c;
    // for example, stride 100 with 4 channels gives base, base+100, base+200 and base+300.
    const int32_t count = def.stride == 0 ? 1 : channels_;
    for (int32_t c = 0; c < count; ++c) defaults_[def.base + def.stride * c] = def.default_value;
  }
  // Both maps now share one key set. SetDefault and Store only touch existing keys, so the set
  // never grows.
  values_ = defaults_;
}

const ParamDef* ParameterStore::Find(int32_t number) const { return FindParameter(table_, number, channels_); }

std::optional<int64_t> ParameterStore::ValueOf(int32_t number) const {
  const auto it = values_.find(number);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Changing the default also changes the current value, so the new default takes effect at once.
bool ParameterStore::SetDefault(int32_t number, int64_t value) {
  const auto it = defaults_.find(number);
  if (it == defaults_.end()) return false;
  it->second = value;
  values_[number] = value;
  return true;
}

void ParameterStore::RestoreSettings() {
  for (const auto& [number, value] : defaults_) {
    const ParamDef* def = Find(number);
    // Read-only and write-only entries keep their current values, so a card's identity survives a
    // reset.
    if (def != nullptr && def->access == Access::kReadWrite) values_[number] = value;
  }
}

// No rule is checked here. A number that is not stored is refused with false.
bool ParameterStore::Store(int32_t number, int64_t value) {
  const auto it = values_.find(number);
  if (it == values_.end()) return false;
  it->second = value;
  return true;
}

Outcome ParameterStore::Write(const ParamDef& def, int32_t number, int64_t value) {
  // The rule sees the other parameters' current values. A refusal becomes error::kValueRejected
  // carrying the rule's text, and nothing is stored.
  if (auto refusal = CheckRule(def, number, value, *this)) return Failure{error::kValueRejected, std::move(*refusal)};
  Store(number, value);
  return std::nullopt;
}

Outcome CheckAccess(const ParamDef& def, int32_t number, Width width, bool write) {
  const std::string subject = "Parameter " + std::to_string(number) + " (" + std::string(def.name) + ")";
  // The width is checked before the direction, so a wrong-width write to a read-only parameter
  // reports the width.
  if ((def.widths & width) == 0) {
    return Failure{error::kWrongWidth,
                   subject + " is not a " + (width == kWidth32 ? "32" : "64") + "-bit parameter"};
  }
  if (write && def.access == Access::kReadOnly) return Failure{error::kReadOnly, subject + " is read-only"};
  if (!write && def.access == Access::kWriteOnly) return Failure{error::kWriteOnly, subject + " is write-only"};
  return std::nullopt;
}

// Gives error::kUnknownParameter with a text that names the number.
Failure UnknownParameter(int32_t number) {
  return Failure{error::kUnknownParameter, "Parameter " + std::to_string(number) + " is unknown"};
}

}  // namespace vlkd_sim::detail
