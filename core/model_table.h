// Instrument models and their families: model -> family and family -> models,
// and the driver's own process-wide table of the models it supports.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace kd {

// A model and its family (empty: the model belongs to no family).
struct CModelFamilyPair {
  std::u16string_view model;
  std::u16string_view family;
};

// Built once and read-only afterwards, so concurrent readers need no lock.
// Names are compared exactly: letter case and blanks count.
class CModelTable {
 public:
  // Pairs in list order; a model listed again takes the family of its last
  // pair.
  explicit CModelTable(std::span<const CModelFamilyPair> pairs);

  // True when `name` is a model of the table (a family name is not).
  bool IsTableModel(std::u16string_view name) const;
  // True when `family` is in the table and `model` is one of its models.
  bool IsModelInFamily(std::u16string_view model, std::u16string_view family) const;
  // The models of `family`; empty for a family unknown to the table.
  const std::set<std::u16string, std::less<>>& ModelsOfFamily(std::u16string_view family) const;

 private:
  std::map<std::u16string, std::set<std::u16string, std::less<>>, std::less<>> families_;
  std::map<std::u16string, std::u16string, std::less<>> models_;
};

// The driver's models, in the order of its supported-model list, each with
// its family (the part of the name before the point).
std::span<const CModelFamilyPair> KeldarionModelFamilyPairs();
// "model,model,...": the 26 names, single commas, no blanks.
const std::u16string& KeldarionSupportedInstrumentModels();
// The model assumed when simulating without a configured model.
std::u16string_view KeldarionDefaultModel();

// The driver's process-wide table, built at the first call (thread-safe).
const CModelTable& GetModelTable();

}  // namespace kd
