/*
 * Answers the node's model checks as free functions over a model table, the initialized flag and
 * the instrument model. Each CNode Impl is one call here, and the table decides membership.
 */
#include "core/model_checks.h"

namespace kd::ModelChecks {

bool IsModelKnown(const CModelTable& table, bool initialized, std::u16string_view instrumentModel) {
  return initialized && !instrumentModel.empty() && table.IsTableModel(instrumentModel);
}

bool IsModelOfFamily(const CModelTable& table, bool initialized, std::u16string_view instrumentModel,
                     std::u16string_view family) {
  return initialized && !instrumentModel.empty() && IsModelInFamily(table, instrumentModel, family);
}

// Compares exactly and does not consult the table, so a name the table lacks can still match.
bool IsModel(bool initialized, std::u16string_view instrumentModel, std::u16string_view name) {
  return initialized && !instrumentModel.empty() && instrumentModel == name;
}

bool IsModelInFamily(const CModelTable& table, std::u16string_view model, std::u16string_view family) {
  return table.IsModelInFamily(model, family);
}

}  // namespace kd::ModelChecks
