// Reading a type-library description: finding the types its references
// name, working out vtable layout, and checking that it is whole before a
// library is served over it (a description may come from a file).
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/typelib_desc.h"

namespace kd::typelib {

// Levels of indirection a parameter type may have.
inline constexpr WORD kMaxPointerLevels = 16;

// The lookups over one description, worked out once when it is checked so
// that neither loading nor serving searches the types linearly: a file with
// long inheritance chains loads in time n log n.
class DescriptionModel {
 public:
  // The model of a whole description, or nullopt when the description has a
  // type of a kind that is not served, a reference that names nothing, an
  // inheritance cycle, two types with one GUID, or counts that do not fit
  // the Automation structures.
  static std::optional<DescriptionModel> Check(const KdTypeLibDesc& desc);

  // The index of the library's own type that `ref` names, if it is local and
  // exists: by GUID when the reference has one, else by name (the first
  // type of that name).
  std::optional<UINT> FindLocalType(const KdTypeRef& ref) const;
  std::optional<UINT> FindByGuid(REFGUID guid) const;

  // Vtable slots that come before an interface's own members.
  UINT InheritedSlots(UINT typeIndex) const { return inheritedSlots_[typeIndex]; }

 private:
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
  };

  std::map<GUID, UINT, GuidLess> byGuid_;
  std::map<std::u16string_view, UINT> byName_;
  std::vector<UINT> inheritedSlots_;  // 0 for types that are not interfaces

  friend class ModelBuilder;
};

}  // namespace kd::typelib
