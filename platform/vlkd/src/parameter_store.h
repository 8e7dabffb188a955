// The stored parameters of one device: every parameter of its table that
// holds a value, materialised for each of its channels, with the defaults
// that a reset brings back.
#ifndef KELDARION_VLKD_PARAMETER_STORE_H
#define KELDARION_VLKD_PARAMETER_STORE_H

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "failure.h"
#include "parameter_table.h"

namespace vlkd_sim::detail {

class ParameterStore final : public RuleContext {
 public:
  ParameterStore(std::span<const ParamDef> table, int32_t channels, uint64_t installed_memory = 0);

  const ParamDef* Find(int32_t number) const;

  std::optional<int64_t> ValueOf(int32_t number) const override;
  int32_t ChannelCount() const override { return channels_; }
  uint64_t InstalledMemory() const override { return installed_memory_; }

  // False when `number` is not a stored parameter.
  bool SetDefault(int32_t number, int64_t value);
  bool Store(int32_t number, int64_t value);
  // Checks the parameter's rule against the other current values first.
  Outcome Write(const ParamDef& def, int32_t number, int64_t value);
  // Read-write parameters only: the others describe the device.
  void RestoreSettings();

 private:
  std::span<const ParamDef> table_;
  int32_t channels_;
  uint64_t installed_memory_;
  std::map<int32_t, int64_t> defaults_;
  std::map<int32_t, int64_t> values_;
};

// Whether a call of `width` may read (or write) the parameter at all.
Outcome CheckAccess(const ParamDef& def, int32_t number, Width width, bool write);

// An unknown parameter number, in the library's words.
Failure UnknownParameter(int32_t number);

}  // namespace vlkd_sim::detail

#endif  // KELDARION_VLKD_PARAMETER_STORE_H
