#include "description_model.h"

#include <vector>

namespace kd::typelib {
namespace {

constexpr UINT kUnknownSlots = 3;
constexpr UINT kDispatchSlots = 7;
// FUNCDESC::oVft is a SHORT byte offset.
constexpr UINT kMaxSlots = 0x7FFF / sizeof(void*);
constexpr std::size_t kMaxCount = 0xFFFF;  // TYPEATTR counts are WORDs
constexpr std::size_t kMaxParams = 0x7FFF;
constexpr WORD kMaxPointers = 16;

bool IsImported(const KdTypeRef& ref) { return ref.import != kKdLocalType; }

// Bases that every library imports rather than describes.
std::optional<UINT> WellKnownSlots(const KdTypeRef& ref) {
  if (!IsImported(ref)) return std::nullopt;
  if (ref.guid == IID_IUnknown) return kUnknownSlots;
  if (ref.guid == IID_IDispatch) return kDispatchSlots;
  return std::nullopt;
}

bool HasBase(const KdTypeDesc& type) { return !type.base.name.empty(); }

class Checker {
 public:
  explicit Checker(const KdTypeLibDesc& desc) : desc_(desc) {}

  bool Run() {
    if (desc_.library.name.empty() || desc_.types.size() > kMaxCount) return false;
    for (const KdImportDesc& import : desc_.imports)
      if (import.file.empty()) return false;
    for (std::size_t i = 0; i < desc_.types.size(); ++i) {
      const KdTypeDesc& type = desc_.types[i];
      if (type.name.empty() || !UniqueGuid(i)) return false;
      if (!CheckType(type)) return false;
    }
    for (UINT i = 0; i < desc_.types.size(); ++i)
      if (desc_.types[i].kind == TKIND_INTERFACE && !SlotsFit(i)) return false;
    return true;
  }

 private:
  bool UniqueGuid(std::size_t index) const {
    const GUID& guid = desc_.types[index].guid;
    if (guid == GUID_NULL) return true;
    for (std::size_t j = 0; j < index; ++j)
      if (desc_.types[j].guid == guid) return false;
    return true;
  }

  bool CheckType(const KdTypeDesc& type) const {
    switch (type.kind) {
      case TKIND_ENUM:
        if (type.constants.size() > kMaxCount) return false;
        for (const KdConstDesc& constant : type.constants)
          if (constant.name.empty()) return false;
        return true;
      case TKIND_INTERFACE:
        if (type.members.size() > kMaxCount) return false;
        if (HasBase(type) && !CheckBase(type)) return false;
        for (const KdMemberDesc& member : type.members)
          if (!CheckMember(member)) return false;
        return true;
      case TKIND_COCLASS:
        if (type.implemented.size() > kMaxCount) return false;
        for (const KdImplDesc& impl : type.implemented)
          if (!RefersToInterface(impl.type)) return false;
        return true;
      default:
        return false;
    }
  }

  bool CheckBase(const KdTypeDesc& type) const {
    if (!RefersToInterface(type.base)) return false;
    if (IsImported(type.base) && !WellKnownSlots(type.base))
      return type.baseSlots >= kUnknownSlots;
    return true;
  }

  bool CheckMember(const KdMemberDesc& member) const {
    if (member.name.empty() || member.params.size() > kMaxParams) return false;
    for (const KdParamDesc& param : member.params) {
      if (param.name.empty() || param.type.pointers > kMaxPointers) return false;
      // Pointers are counted in `pointers`; arrays are not described.
      if (param.type.vt == VT_PTR || param.type.vt == VT_SAFEARRAY ||
          (param.type.vt & ~VT_TYPEMASK) != 0)
        return false;
      if (param.type.vt == VT_USERDEFINED && !Resolves(param.type.ref)) return false;
    }
    return true;
  }

  bool Resolves(const KdTypeRef& ref) const {
    if (!IsImported(ref)) return FindLocalType(desc_, ref).has_value();
    return ref.import >= 0 && static_cast<std::size_t>(ref.import) < desc_.imports.size() &&
           ref.guid != GUID_NULL;
  }

  bool RefersToInterface(const KdTypeRef& ref) const {
    if (!Resolves(ref)) return false;
    if (IsImported(ref)) return true;  // the imported library is not at hand
    return desc_.types[*FindLocalType(desc_, ref)].kind == TKIND_INTERFACE;
  }

  // Follows local bases; a cycle or an overlong vtable fails.
  bool SlotsFit(UINT index) const {
    UINT slots = 0;
    std::vector<bool> seen(desc_.types.size(), false);
    for (;;) {
      if (seen[index]) return false;
      seen[index] = true;
      const KdTypeDesc& type = desc_.types[index];
      slots += static_cast<UINT>(type.members.size());
      if (slots > kMaxSlots) return false;
      if (!HasBase(type)) return true;
      if (IsImported(type.base)) {
        const auto known = WellKnownSlots(type.base);
        return slots + (known ? *known : type.baseSlots) <= kMaxSlots;
      }
      index = *FindLocalType(desc_, type.base);
    }
  }

  const KdTypeLibDesc& desc_;
};

}  // namespace

std::optional<UINT> FindLocalType(const KdTypeLibDesc& desc, const KdTypeRef& ref) {
  if (IsImported(ref)) return std::nullopt;
  for (UINT i = 0; i < desc.types.size(); ++i) {
    const KdTypeDesc& type = desc.types[i];
    if (ref.guid != GUID_NULL ? type.guid == ref.guid : type.name == ref.name) return i;
  }
  return std::nullopt;
}

UINT InheritedSlots(const KdTypeLibDesc& desc, UINT typeIndex) {
  const KdTypeDesc& type = desc.types[typeIndex];
  if (!HasBase(type)) return 0;
  if (IsImported(type.base)) {
    const auto known = WellKnownSlots(type.base);
    return known ? *known : type.baseSlots;
  }
  const UINT base = *FindLocalType(desc, type.base);
  return InheritedSlots(desc, base) + static_cast<UINT>(desc.types[base].members.size());
}

HRESULT CheckDescription(const KdTypeLibDesc& desc) {
  return Checker(desc).Run() ? S_OK : TYPE_E_UNSUPFORMAT;
}

}  // namespace kd::typelib
