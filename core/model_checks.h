// The node's eight model checks (IsModelKnown, IsModelKnownImpl,
// IsModelOfFamily, ...). CNode keeps them as virtual operations so that a
// driver class may replace an Impl; each Impl is a one-line call of the
// matching function here, e.g.
//
//   bool CNode::IsModelKnownImpl() {
//     return ModelChecks::IsModelKnown(GetModelTable(), IsInitialized(), GetInstrumentModel());
//   }
//
// `initialized` is the node's IsInitialized() and `instrumentModel` its
// GetInstrumentModel(); every check but IsModelInFamily answers false while
// the driver is not initialized, whatever the model field holds, and for an
// empty instrument model.
#pragma once

#include <string_view>

#include "core/model_table.h"

namespace kd::ModelChecks {

// Whether the instrument model is a model of the table.
bool IsModelKnown(const CModelTable& table, bool initialized, std::u16string_view instrumentModel);
// Whether the instrument model belongs to `family`.
bool IsModelOfFamily(const CModelTable& table, bool initialized, std::u16string_view instrumentModel,
                     std::u16string_view family);
// Whether the instrument model is exactly `name`.
bool IsModel(bool initialized, std::u16string_view instrumentModel, std::u16string_view name);
// Whether `model` belongs to `family`; no initialized test.
bool IsModelInFamily(const CModelTable& table, std::u16string_view model, std::u16string_view family);

}  // namespace kd::ModelChecks
