/*
 * Builds each process-wide converter once, from constant tables. VARIANT_BOOL gets a command
 * converter whose only entry is keyed under the all-models name "", so a lookup for any instrument
 * model falls back to it. Two IviScope enumerations get name converters. FindEnumConverter and
 * GetCommandConverter hand out only the VARIANT_BOOL converter.
 */
#include "core/enum_converters.h"

#include <iterator>

#include "platform/library_static.h"

namespace kd {
namespace {

constexpr std::u16string_view kBoolOn[] = {u"1, ON"};
constexpr std::u16string_view kBoolOff[] = {u"0, OFF"};
// Both true values write "1, ON"; reading "1, ON" gives the later entry, -1.
constexpr CEnumCommandEntry<SHORT> kVariantBoolCommands[] = {
    {1, kBoolOn},
    {-1, kBoolOn},
    {0, kBoolOff},
};

constexpr CEnumName kTriggerTypeNames[] = {
    {1, u"IviScopeTriggerEdge"},   {2, u"IviScopeTriggerWidth"},     {3, u"IviScopeTriggerRunt"},
    {4, u"IviScopeTriggerGlitch"}, {5, u"IviScopeTriggerTV"},        {6, u"IviScopeTriggerImmediate"},
    {7, u"IviScopeTriggerACLine"},
};

constexpr CEnumName kTriggerCouplingNames[] = {
    {0, u"IviScopeTriggerCouplingAC"},
    {1, u"IviScopeTriggerCouplingDC"},
    {3, u"IviScopeTriggerCouplingHFReject"},
    {4, u"IviScopeTriggerCouplingLFReject"},
    {5, u"IviScopeTriggerCouplingNoiseReject"},
};

}  // namespace

// Both maps are filled from the same table. insert_or_assign lets a repeated value or name keep
// its later entry, just as CEnumCommand does with its maps.
CEnumNameConverter::CEnumNameConverter(std::span<const CEnumName> names) {
  for (const auto& [value, name] : names) {
    names_.insert_or_assign(value, std::u16string(name));
    values_.insert_or_assign(std::u16string(name), value);
  }
}

// A miss returns false and leaves `name` as it was. For example, 5 gives "IviScopeTriggerTV" and 2
// gives "IviScopeTriggerWidth".
bool CEnumNameConverter::ToName(LONG value, std::u16string& name) const {
  const auto it = names_.find(value);
  if (it == names_.end()) return false;
  name = it->second;
  return true;
}

// The match is exact and case-sensitive. A miss leaves `value` untouched.
bool CEnumNameConverter::FromName(std::u16string_view name, LONG& value) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

const IEnumCommandConverter16& VariantBoolConverter() {
  // The lambda runs once and builds the whole map. The converter then works out its longest
  // command word from every entry it owns.
  static const LibraryStatic<CEnumCommandConverter<SHORT>> converter([] {
    CModelBasedMap<CEnumCommand<SHORT>> map;
    map.Add(std::make_unique<CEnumCommand<SHORT>>(u"", kVariantBoolCommands), GetModelTable());
    return CEnumCommandConverter<SHORT>(std::move(map));
  }());
  return converter.get();
}

const IEnumNameConverter& TriggerTypeNames() {
  static const LibraryStatic<CEnumNameConverter> converter(kTriggerTypeNames);
  return converter.get();
}

const IEnumNameConverter& TriggerCouplingNames() {
  static const LibraryStatic<CEnumNameConverter> converter(kTriggerCouplingNames);
  return converter.get();
}

const IEnumCommandConverter16* FindEnumConverter(std::u16string_view typeName,
                                                 std::u16string_view /*displayName*/) {
  // "variant_bool" matches as well. Any other type name returns null, and the formatter reports
  // that as an unknown type.
  if (EqualsIgnoringAsciiCase(typeName, u"VARIANT_BOOL")) return &VariantBoolConverter();
  return nullptr;
}

const IEnumCommandConverter16& GetCommandConverter(std::u16string_view /*displayName*/) {
  return VariantBoolConverter();
}

}  // namespace kd
