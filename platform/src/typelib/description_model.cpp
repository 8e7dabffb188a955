#include "description_model.h"

namespace kd::typelib {
namespace {

constexpr UINT kUnknownSlots = 3;
constexpr UINT kDispatchSlots = 7;
// FUNCDESC::oVft is a SHORT byte offset.
constexpr UINT kMaxSlots = 0x7FFF / sizeof(void*);
constexpr std::size_t kMaxCount = 0xFFFF;  // TYPEATTR counts are WORDs
constexpr std::size_t kMaxParams = 0x7FFF;

bool IsImported(const KdTypeRef& ref) { return ref.import != kKdLocalType; }

// Bases that every library imports rather than describes.
std::optional<UINT> WellKnownSlots(const KdTypeRef& ref) {
  if (!IsImported(ref)) return std::nullopt;
  if (ref.guid == IID_IUnknown) return kUnknownSlots;
  if (ref.guid == IID_IDispatch) return kDispatchSlots;
  return std::nullopt;
}

bool HasBase(const KdTypeDesc& type) { return !type.base.name.empty(); }

}  // namespace

class ModelBuilder {
 public:
  explicit ModelBuilder(const KdTypeLibDesc& desc) : desc_(desc) {}

  std::optional<DescriptionModel> Run() {
    if (desc_.library.name.empty() || desc_.types.size() > kMaxCount) return std::nullopt;
    for (const KdImportDesc& import : desc_.imports)
      if (import.file.empty()) return std::nullopt;
    if (!IndexTypes()) return std::nullopt;
    for (const KdTypeDesc& type : desc_.types)
      if (!CheckType(type)) return std::nullopt;
    if (!LayOutVtables()) return std::nullopt;
    return std::move(model_);
  }

 private:
  bool IndexTypes() {
    for (UINT i = 0; i < desc_.types.size(); ++i) {
      const KdTypeDesc& type = desc_.types[i];
      if (type.name.empty()) return false;
      if (type.guid != GUID_NULL && !model_.byGuid_.emplace(type.guid, i).second) return false;
      model_.byName_.emplace(type.name, i);  // the first of a name is the one found
    }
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
      if (param.name.empty() || param.type.pointers > kMaxPointerLevels) return false;
      // Pointers are counted in `pointers`; arrays are not described.
      if (param.type.vt == VT_PTR || param.type.vt == VT_SAFEARRAY ||
          (param.type.vt & ~VT_TYPEMASK) != 0)
        return false;
      if (param.type.vt == VT_USERDEFINED && !Resolves(param.type.ref)) return false;
    }
    return true;
  }

  bool Resolves(const KdTypeRef& ref) const {
    if (!IsImported(ref)) return model_.FindLocalType(ref).has_value();
    return ref.import >= 0 && static_cast<std::size_t>(ref.import) < desc_.imports.size() &&
           ref.guid != GUID_NULL;
  }

  bool RefersToInterface(const KdTypeRef& ref) const {
    if (!Resolves(ref)) return false;
    if (IsImported(ref)) return true;  // the imported library is not at hand
    return desc_.types[*model_.FindLocalType(ref)].kind == TKIND_INTERFACE;
  }

  // The slots before each interface's own members, each chain walked once:
  // a walk stops at an interface already laid out, so the whole layout is
  // linear in the number of types. A cycle or an overlong vtable fails.
  bool LayOutVtables() {
    enum class State : unsigned char { Open, OnPath, Done };
    std::vector<State> state(desc_.types.size(), State::Open);
    model_.inheritedSlots_.assign(desc_.types.size(), 0);
    std::vector<UINT> path;
    for (UINT start = 0; start < desc_.types.size(); ++start) {
      if (desc_.types[start].kind != TKIND_INTERFACE || state[start] == State::Done) continue;
      // Down the chain to a root, an imported base or a laid-out interface.
      UINT below = 0;  // slots that the lowest interface on the path inherits
      for (UINT index = start;;) {
        if (state[index] == State::OnPath) return false;
        if (state[index] == State::Done) {
          below = model_.inheritedSlots_[index] + static_cast<UINT>(desc_.types[index].members.size());
          break;
        }
        state[index] = State::OnPath;
        path.push_back(index);
        const KdTypeDesc& type = desc_.types[index];
        if (!HasBase(type)) break;
        if (IsImported(type.base)) {
          const auto known = WellKnownSlots(type.base);
          below = known ? *known : type.baseSlots;
          break;
        }
        index = *model_.FindLocalType(type.base);
      }
      // Back up the chain, each interface on top of its base.
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const UINT own = static_cast<UINT>(desc_.types[*it].members.size());
        if (below > kMaxSlots || own > kMaxSlots - below) return false;
        model_.inheritedSlots_[*it] = below;
        state[*it] = State::Done;
        below += own;
      }
      path.clear();
    }
    return true;
  }

  const KdTypeLibDesc& desc_;
  DescriptionModel model_;
};

std::optional<DescriptionModel> DescriptionModel::Check(const KdTypeLibDesc& desc) {
  return ModelBuilder(desc).Run();
}

std::optional<UINT> DescriptionModel::FindLocalType(const KdTypeRef& ref) const {
  if (IsImported(ref)) return std::nullopt;
  if (ref.guid != GUID_NULL) return FindByGuid(ref.guid);
  const auto it = byName_.find(ref.name);
  return it == byName_.end() ? std::nullopt : std::optional<UINT>(it->second);
}

std::optional<UINT> DescriptionModel::FindByGuid(REFGUID guid) const {
  if (guid == GUID_NULL) return std::nullopt;
  const auto it = byGuid_.find(guid);
  return it == byGuid_.end() ? std::nullopt : std::optional<UINT>(it->second);
}

}  // namespace kd::typelib
