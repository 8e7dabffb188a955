/*
 * Serves one type of a TypeLibrary through ITypeInfo and ITypeInfo2, reading the library's
 * description by index on each call. Reference counting is passed to the library, so holding a
 * TypeInfo keeps its library alive. Attribute, function and variable descriptions are built into
 * blocks that typeAttrs_, funcDescs_ and varDescs_ keep until the matching Release call hands them
 * back. Lookups by id or name that miss here go to the base interface through AskBase.
 */
#include "type_info.h"

#include "platform/com_boundary.h"
#include "platform/com_object.h"
#include "names.h"
#include "type_library.h"

namespace kd::typelib {
namespace {

// Method, and any value not listed, maps to INVOKE_FUNC.
INVOKEKIND InvokeKindOf(KdMemberKind kind) {
  switch (kind) {
    case KdMemberKind::PropertyGet:
      return INVOKE_PROPERTYGET;
    case KdMemberKind::PropertyPut:
      return INVOKE_PROPERTYPUT;
    case KdMemberKind::PropertyPutRef:
      return INVOKE_PROPERTYPUTREF;
    case KdMemberKind::Method:
      break;
  }
  return INVOKE_FUNC;
}

USHORT ParamFlagsOf(KdParamDir dir) {
  switch (dir) {
    case KdParamDir::Out:
      return PARAMFLAG_FOUT;
    case KdParamDir::InOut:
      return PARAMFLAG_FIN | PARAMFLAG_FOUT;
    case KdParamDir::OutRetval:
      return PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    case KdParamDir::In:
      break;
  }
  return PARAMFLAG_FIN;
}

ELEMDESC PlainElement(VARTYPE vt) {
  ELEMDESC element{};
  element.tdesc.vt = vt;
  return element;
}

}  // namespace

TypeInfo::TypeInfo(TypeLibrary& library, UINT index) : library_(library), index_(index) {}

// index_ is not checked here; it must lie within the library's types for every call below.
const KdTypeDesc& TypeInfo::Type() const { return library_.Description().types[index_]; }

// Only an interface with a named base has one; coclasses, enums and dispatch types never report a
// base.
bool TypeInfo::HasBase() const { return Type().kind == TKIND_INTERFACE && !Type().base.name.empty(); }

HRESULT TypeInfo::QueryInterface(REFIID riid, void** ppv) {
  return QueryInterfaceOf<Chain<ITypeInfo2, ITypeInfo>>(this, riid, ppv);
}

// TypeInfo keeps no count of its own. The counts returned are the library's, and a reference to a
// TypeInfo keeps the library alive.
ULONG TypeInfo::AddRef() { return library_.AddRef(); }
ULONG TypeInfo::Release() { return library_.Release(); }

// The output is cleared before any work, so each failure leaves it null. The version and locale
// come from the library, not the type.
HRESULT TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  *ppTypeAttr = nullptr;
  return Guarded([&] {
    const KdTypeLibDesc& desc = library_.Description();
    const KdTypeDesc& type = Type();
    auto block = std::make_unique<TypeAttrBlock>();
    TYPEATTR& attr = block->head;
    attr = {};
    attr.guid = type.guid;
    attr.lcid = desc.library.lcid;
    attr.memidConstructor = MEMBERID_NIL;
    attr.memidDestructor = MEMBERID_NIL;
    attr.typekind = type.kind;
    attr.wTypeFlags = type.flags;
    attr.wMajorVerNum = desc.library.major;
    attr.wMinorVerNum = desc.library.minor;
    attr.tdescAlias.vt = VT_EMPTY;
    switch (type.kind) {
      case TKIND_ENUM:
        // An enum exposes its constants as variables and is sized as one LONG.
        attr.cVars = static_cast<WORD>(type.constants.size());
        attr.cbSizeInstance = sizeof(LONG);
        attr.cbAlignment = alignof(LONG);
        break;
      case TKIND_INTERFACE:
        attr.cFuncs = static_cast<WORD>(type.members.size());
        attr.cImplTypes = HasBase() ? 1 : 0;
        // The vtable covers the inherited slots plus this type's members. For example, 3 inherited
        // slots and 2 members on a 64-bit build give (3 + 2) * 8 = 40 bytes.
        attr.cbSizeVft = static_cast<WORD>((library_.InheritedSlots(index_) + type.members.size()) *
                                           sizeof(void*));
        attr.cbSizeInstance = sizeof(void*);
        attr.cbAlignment = alignof(void*);
        break;
      // Every other kind, TKIND_DISPATCH included, takes this branch and reports its implemented
      // list.
      default:  // TKIND_COCLASS
        attr.cImplTypes = static_cast<WORD>(type.implemented.size());
        attr.cbSizeInstance = sizeof(void*);
        attr.cbAlignment = alignof(void*);
        break;
    }
    *ppTypeAttr = typeAttrs_.Keep(std::move(block));
    return S_OK;
  });
}

void TypeInfo::ReleaseTypeAttr(TYPEATTR* pTypeAttr) {
  GuardedVoid([&] { typeAttrs_.Return(pTypeAttr); });
}

// Wraps the base type in one VT_PTR per pointer level, storing each inner level in pointees.
// push_back on a deque leaves earlier elements in place, so each lptdesc stays valid. For VT_I4
// with 2 pointers, the result is PTR to PTR to I4.
TYPEDESC TypeInfo::Describe(const KdTypeSpec& spec, std::deque<TYPEDESC>& pointees) const {
  TYPEDESC desc{};
  desc.vt = spec.vt;
  if (spec.vt == VT_USERDEFINED) desc.hreftype = library_.RefTypeOf(spec.ref);
  for (WORD level = 0; level < spec.pointers; ++level) {
    pointees.push_back(desc);
    desc = {};
    desc.lptdesc = &pointees.back();
    desc.vt = VT_PTR;
  }
  return desc;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  const KdTypeDesc& type = Type();
  if (type.kind != TKIND_INTERFACE || index >= type.members.size()) return TYPE_E_ELEMENTNOTFOUND;
  return Guarded([&] {
    const KdMemberDesc& member = type.members[index];
    auto block = std::make_unique<FuncDescBlock>();
    for (const KdParamDesc& param : member.params) {
      ELEMDESC element{};
      // Pointee chains go into the same block as the parameters, so they are released together.
      element.tdesc = Describe(param.type, block->pointees);
      element.paramdesc.wParamFlags = ParamFlagsOf(param.dir);
      block->params.push_back(element);
    }
    FUNCDESC& func = block->head;
    func = {};
    func.memid = member.id;
    func.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
    func.funckind = FUNC_PUREVIRTUAL;
    func.invkind = InvokeKindOf(member.kind);
    func.callconv = CC_STDCALL;
    func.cParams = static_cast<SHORT>(member.params.size());
    // The vtable offset follows the inherited slots. With 3 inherited slots, index 1 on a 64-bit
    // build gives (3 + 1) * 8 = 32.
    func.oVft = static_cast<SHORT>((library_.InheritedSlots(index_) + index) *
                                   sizeof(void*));
    func.elemdescFunc = PlainElement(VT_HRESULT);
    *ppFuncDesc = funcDescs_.Keep(std::move(block));
    return S_OK;
  });
}

void TypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) {
  GuardedVoid([&] { funcDescs_.Return(pFuncDesc); });
}

HRESULT TypeInfo::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (!ppVarDesc) return E_INVALIDARG;
  *ppVarDesc = nullptr;
  const KdTypeDesc& type = Type();
  if (type.kind != TKIND_ENUM || index >= type.constants.size()) return TYPE_E_ELEMENTNOTFOUND;
  return Guarded([&] {
    auto block = std::make_unique<VarDescBlock>();
    // The value lives in the block, so lpvarValue stays valid until ReleaseVarDesc.
    VariantInit(&block->value);
    block->value.vt = VT_I4;
    block->value.lVal = type.constants[index].value;
    VARDESC& var = block->head;
    var = {};
    // Constant ids start at kFirstConstantId; FindMember and GetIDsOfNames use the same numbering.
    var.memid = kFirstConstantId + static_cast<MEMBERID>(index);
    var.lpvarValue = &block->value;
    var.elemdescVar = PlainElement(VT_I4);
    var.varkind = VAR_CONST;
    *ppVarDesc = varDescs_.Keep(std::move(block));
    return S_OK;
  });
}

void TypeInfo::ReleaseVarDesc(VARDESC* pVarDesc) {
  GuardedVoid([&] { varDescs_.Return(pVarDesc); });
}

// Members are matched by id first; an id at or above kFirstConstantId then selects a constant by
// offset. With 3 constants, kFirstConstantId + 2 gives constants[2] and kFirstConstantId + 3 gives
// nothing.
std::optional<TypeInfo::Member> TypeInfo::FindMember(MEMBERID memid) const {
  const KdTypeDesc& type = Type();
  for (const KdMemberDesc& member : type.members)
    if (member.id == memid) return Member{member.name, member.helpString, member.helpContext, member.params};
  const auto position = static_cast<std::size_t>(memid) - static_cast<std::size_t>(kFirstConstantId);
  if (memid >= kFirstConstantId && position < type.constants.size())
    return Member{type.constants[position].name, {}, 0, {}};
  return std::nullopt;
}

template <class Ask>
HRESULT TypeInfo::AskBase(HRESULT notFound, Ask&& ask) {
  // Registered libraries may import each other in a circle; the walk up
  // the bases stops well before the stack would.
  constexpr int kMaxBaseDepth = 64;
  // depth counts nested base lookups on this thread. DepthGuard undoes its step on every exit,
  // thrown exceptions included.
  thread_local int depth = 0;
  if (!HasBase() || depth >= kMaxBaseDepth) return notFound;
  struct DepthGuard {
    DepthGuard() { ++depth; }
    ~DepthGuard() { --depth; }
  } guard;
  ComPtr<ITypeInfo> base;
  // A base that cannot be resolved gives notFound, not the failure from RefTypeInfo.
  if (FAILED(library_.RefTypeInfo(library_.RefTypeOf(Type().base), base.ReleaseAndGetAddressOf())))
    return notFound;
  return ask(*base.Get());
}

// Returns the member name, then its parameter names, at most cMaxNames in all. A member with 3
// parameters and cMaxNames 2 gives the name and the first parameter. Every string is allocated
// before any is stored, so E_OUTOFMEMORY leaves rgBstrNames untouched.
HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!rgBstrNames || !pcNames) return E_INVALIDARG;
  *pcNames = 0;
  const auto member = FindMember(memid);
  if (!member) {
    return AskBase(TYPE_E_ELEMENTNOTFOUND, [&](ITypeInfo& base) {
      return base.GetNames(memid, rgBstrNames, cMaxNames, pcNames);
    });
  }
  return Guarded([&] {
    std::vector<BStr> names;
    auto add = [&](std::u16string_view name) {
      if (names.size() >= cMaxNames) return true;
      names.emplace_back(name);
      return !names.back().IsNull();
    };
    if (!add(member->name)) return E_OUTOFMEMORY;
    for (const KdParamDesc& param : member->params)
      if (!add(param.name)) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < names.size(); ++i) rgBstrNames[i] = names[i].Detach();
    *pcNames = static_cast<UINT>(names.size());
    return S_OK;
  });
}

// A coclass answers from its implemented list; an interface with a base answers index 0 with that
// base. On failure, *pRefType is left as it was.
HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (!pRefType) return E_INVALIDARG;
  const KdTypeDesc& type = Type();
  if (type.kind == TKIND_COCLASS && index < type.implemented.size()) {
    *pRefType = library_.RefTypeOf(type.implemented[index].type);
    return S_OK;
  }
  if (HasBase() && index == 0) {
    *pRefType = library_.RefTypeOf(type.base);
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (!pImplTypeFlags) return E_INVALIDARG;
  const KdTypeDesc& type = Type();
  if (type.kind == TKIND_COCLASS && index < type.implemented.size()) {
    *pImplTypeFlags = type.implemented[index].flags;
    return S_OK;
  }
  if (HasBase() && index == 0) {
    *pImplTypeFlags = 0;
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// Every name is checked, and every id preset to MEMBERID_NIL, before the lookup, so any id left
// unmatched reads as MEMBERID_NIL.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!rgszNames || !pMemId || cNames == 0) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) {
    if (!rgszNames[i]) return E_INVALIDARG;
    pMemId[i] = MEMBERID_NIL;
  }
  const std::u16string_view wanted(rgszNames[0]);
  const KdTypeDesc& type = Type();
  std::span<const KdParamDesc> params;
  bool found = false;
  for (const KdMemberDesc& member : type.members) {
    if (SameName(member.name, wanted)) {
      pMemId[0] = member.id;
      params = member.params;
      found = true;
      break;
    }
  }
  for (std::size_t i = 0; !found && i < type.constants.size(); ++i) {
    if (SameName(type.constants[i].name, wanted)) {
      pMemId[0] = kFirstConstantId + static_cast<MEMBERID>(i);
      found = true;
    }
  }
  if (!found) {
    // On a miss, the whole array, parameter names included, goes to the base.
    return AskBase(DISP_E_UNKNOWNNAME, [&](ITypeInfo& base) {
      return base.GetIDsOfNames(rgszNames, cNames, pMemId);
    });
  }
  // Further names are the member's parameters; their ids are positions.
  HRESULT hr = S_OK;
  // For Move(x, y), the names {Move, y} give the member's id, then 1. An unmatched name keeps
  // MEMBERID_NIL and makes the result DISP_E_UNKNOWNNAME, while the other ids are still filled. If
  // two parameters share a name, the later position wins.
  for (UINT i = 1; i < cNames; ++i) {
    const std::u16string_view name(rgszNames[i]);
    for (std::size_t p = 0; p < params.size(); ++p)
      if (SameName(params[p].name, name)) pMemId[i] = static_cast<MEMBERID>(p);
    if (pMemId[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInfo::Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// MEMBERID_NIL documents the type itself. All requested strings are allocated before any is
// committed, so on E_OUTOFMEMORY no output is written. Null outputs are skipped, and the help file
// is always the library's.
HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const KdTypeDesc& type = Type();
  std::optional<Member> item;
  if (memid == MEMBERID_NIL) {
    item = Member{type.name, type.helpString, type.helpContext, {}};
  } else if (!(item = FindMember(memid))) {
    return AskBase(TYPE_E_ELEMENTNOTFOUND, [&](ITypeInfo& base) {
      return base.GetDocumentation(memid, pBstrName, pBstrDocString, pdwHelpContext,
                                   pBstrHelpFile);
    });
  }
  return Guarded([&] {
    OptionalText name(pBstrName), doc(pBstrDocString), file(pBstrHelpFile);
    if (!name.Prepare(item->name) || !doc.Prepare(item->helpString) ||
        !file.Prepare(library_.Description().library.helpFile))
      return E_OUTOFMEMORY;
    name.Commit();
    doc.Commit();
    file.Commit();
    if (pdwHelpContext) *pdwHelpContext = item->helpContext;
    return S_OK;
  });
}

HRESULT TypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) { return E_NOTIMPL; }

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  return Guarded([&] { return library_.RefTypeInfo(hRefType, ppTInfo); });
}

HRESULT TypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::CreateInstance(IUnknown*, REFIID, void** ppvObj) {
  if (ppvObj) *ppvObj = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
  if (pBstrMops) *pBstrMops = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

// The returned library carries a reference that the caller must release; either output may be
// null.
HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib) {
    *ppTLib = &library_;
    library_.AddRef();
  }
  if (pIndex) *pIndex = index_;
  return S_OK;
}

HRESULT TypeInfo::GetTypeKind(TYPEKIND* pTypeKind) {
  if (!pTypeKind) return E_INVALIDARG;
  *pTypeKind = Type().kind;
  return S_OK;
}

HRESULT TypeInfo::GetTypeFlags(ULONG* pTypeFlags) {
  if (!pTypeFlags) return E_INVALIDARG;
  *pTypeFlags = Type().flags;
  return S_OK;
}

}  // namespace kd::typelib
