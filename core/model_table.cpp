/*
 * Builds the driver's model table from a fixed list of model and family pairs and hands it out as
 * a process-wide, read-only object. The constructor fills two maps from the pairs: model to
 * family, and family to its set of models. Lookups go through `std::less<>`, so string views are
 * searched without building a string. The comma-joined model list and the table are built once, on
 * first call; that first use of a function-local static is thread-safe in C++.
 */
#include "core/model_table.h"

#include <iterator>

#include "platform/library_static.h"

namespace kd {
namespace {

// The names are those of the card session's identity reply: a card series is
// the family, a point, the series byte in lower-case hex and "xx Series"; a
// network box is "Hv", its generation, a point, the model byte and "x".
constexpr CModelFamilyPair kKeldarionModels[] = {
    {u"Hv2.10x", u"Hv2"},
    {u"Hv2.11x", u"Hv2"},
    {u"Hv2.12x", u"Hv2"},
    {u"Hv2.20x", u"Hv2"},
    {u"Hv2.21x", u"Hv2"},
    {u"Rx5.10xx Series", u"Rx5"},
    {u"Rx5.11xx Series", u"Rx5"},
    {u"Rx5.12xx Series", u"Rx5"},
    {u"Rx5.20xx Series", u"Rx5"},
    {u"Rx5.21xx Series", u"Rx5"},
    {u"Rx5.2axx Series", u"Rx5"},
    {u"Rx5.30xx Series", u"Rx5"},
    {u"Rx6.10xx Series", u"Rx6"},
    {u"Rx6.11xx Series", u"Rx6"},
    {u"Rx6.13xx Series", u"Rx6"},
    {u"Rx6.20xx Series", u"Rx6"},
    {u"Rx7.10xx Series", u"Rx7"},
    {u"Rx7.11xx Series", u"Rx7"},
    {u"Ry7.10xx Series", u"Ry7"},
    {u"Ry7.1bxx Series", u"Ry7"},
    {u"Hv6.10x", u"Hv6"},
    {u"Hv6.11x", u"Hv6"},
    {u"Hv6.20x", u"Hv6"},
    {u"Hv6.21x", u"Hv6"},
    {u"Hv6.2fx", u"Hv6"},
    {u"Rz5.40xx Series", u"Rz5"},
};
// Keeps the header's count of 26 names in step with the list; adding or removing a pair fails the
// build until both agree.
static_assert(std::size(kKeldarionModels) == 26);

// Shared empty set, so ModelsOfFamily can return a reference for an unknown family without
// allocating.
const LibraryStatic<std::set<std::u16string, std::less<>>> kNoModels;

}  // namespace

CModelTable::CModelTable(std::span<const CModelFamilyPair> pairs) {
  for (const auto& pair : pairs) {
    // A pair with an empty family adds no family entry, but its model still goes into `models_`,
    // so IsTableModel accepts it.
    if (!pair.family.empty()) {
      // The set ignores a model already in that family, so a duplicate pair leaves one entry.
      families_[std::u16string(pair.family)].emplace(pair.model);
    }
    // insert_or_assign keeps the family of the last pair for a repeated model.
    models_.insert_or_assign(std::u16string(pair.model), std::u16string(pair.family));
  }
}

bool CModelTable::IsTableModel(std::u16string_view name) const { return models_.find(name) != models_.end(); }

bool CModelTable::IsModelInFamily(std::u16string_view model, std::u16string_view family) const {
  const auto it = families_.find(family);
  return it != families_.end() && it->second.find(model) != it->second.end();
}

const std::set<std::u16string, std::less<>>& CModelTable::ModelsOfFamily(std::u16string_view family) const {
  const auto it = families_.find(family);
  return it == families_.end() ? kNoModels.get() : it->second;
}

std::span<const CModelFamilyPair> KeldarionModelFamilyPairs() { return kKeldarionModels; }

const std::u16string& KeldarionSupportedInstrumentModels() {
  static const LibraryStatic<std::u16string> list([] {
    std::u16string text;
    for (const auto& pair : kKeldarionModels) {
      // A comma goes only before the second and later names. For two models A and B the text is
      // "A,B", with no leading or trailing comma.
      if (!text.empty()) text += u',';
      text += pair.model;
    }
    return text;
  }());
  return list.get();
}

// The second pair of the list, not the first.
std::u16string_view KeldarionDefaultModel() { return kKeldarionModels[1].model; }

const CModelTable& GetModelTable() {
  // Built at the first call from the same list as the other accessors.
  static const LibraryStatic<CModelTable> table(kKeldarionModels);
  return table.get();
}

}  // namespace kd
