/*
 * Implements ITypeLib over a checked description. Create checks the source's description through
 * DescriptionModel::Check before any library exists. The constructor then builds one TypeInfo per
 * type and numbers every reference to an imported type in the order it meets them. GetTypeInfo
 * hands out those same objects and counts the reference on the library. RefTypeOf and RefTypeInfo
 * turn a description reference into an HREFTYPE and back: a local type by its index, an imported
 * one by its position with the high bit set, which is resolved through the registry.
 */
#include "type_library.h"

#include "platform/com_boundary.h"
#include "names.h"
#include "type_info.h"
#include "platform/kernel.h"

namespace kd::typelib {
namespace {

// The high bit marks an imported reference, and the low bits hold its position in importedRefs_.
// Position 3 gives 0x80000003, so local type indexes must stay below this bit.
constexpr HREFTYPE kImportedRef = 0x80000000u;
// The GetDocumentation index that asks about the library rather than one of its types.
constexpr INT kLibraryItself = -1;

}  // namespace

HRESULT TypeLibrary::Create(std::unique_ptr<DescriptionSource> source, ComPtr<ITypeLib>& out) {
  out = nullptr;
  // A description that fails the check yields TYPE_E_UNSUPFORMAT and no library; `source` is then
  // freed when Create returns.
  auto model = DescriptionModel::Check(source->Description());
  if (!model) return TYPE_E_UNSUPFORMAT;
  out = ComPtr<ITypeLib>::Attach(new TypeLibrary(std::move(source), std::move(*model)));
  return S_OK;
}

TypeLibrary::TypeLibrary(std::unique_ptr<DescriptionSource> source, DescriptionModel model)
    : source_(std::move(source)), desc_(source_->Description()), model_(std::move(model)) {
  // Local references are skipped. Each imported reference gets the next position, keyed by its
  // address in the description, so one imported type named in two places gets two HREFTYPEs.
  auto noteImported = [this](const KdTypeRef& ref) {
    if (ref.import == kKdLocalType) return;
    importedPositions_.emplace(&ref, static_cast<HREFTYPE>(importedRefs_.size()));
    importedRefs_.push_back(&ref);
  };
  // This order fixes the imported positions: for each type, its base, then its members'
  // user-defined parameter types, then its implemented types.
  for (UINT i = 0; i < desc_.types.size(); ++i) {
    infos_.push_back(std::make_unique<TypeInfo>(*this, i));
    const KdTypeDesc& type = desc_.types[i];
    // Only an interface whose base has a name carries a base reference.
    if (type.kind == TKIND_INTERFACE && !type.base.name.empty()) noteImported(type.base);
    for (const KdMemberDesc& member : type.members)
      for (const KdParamDesc& param : member.params)
        if (param.type.vt == VT_USERDEFINED) noteImported(param.type.ref);
    for (const KdImplDesc& impl : type.implemented) noteImported(impl.type);
  }
}

TypeLibrary::~TypeLibrary() = default;

UINT TypeLibrary::GetTypeInfoCount() { return static_cast<UINT>(desc_.types.size()); }

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = infos_[index].get();
  // The reference is counted on the library rather than on the type info, because a type info's
  // references are counted there too.
  AddRef();
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (!pTKind) return E_INVALIDARG;
  if (index >= desc_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pTKind = desc_.types[index].kind;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (!ppTinfo) return E_INVALIDARG;
  *ppTinfo = nullptr;
  const auto index = model_.FindByGuid(guid);
  // GetTypeInfo does the bounds check and the AddRef for the found index.
  return index ? GetTypeInfo(*index, ppTinfo) : TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (!ppTLibAttr) return E_INVALIDARG;
  *ppTLibAttr = nullptr;
  return Guarded([&] {
    auto block = std::make_unique<LibAttrBlock>();
    const KdLibraryDesc& lib = desc_.library;
    block->head = {lib.libid, lib.lcid, lib.syskind, lib.major, lib.minor, lib.flags};
    *ppTLibAttr = libAttrs_.Keep(std::move(block));
    return S_OK;
  });
}

void TypeLibrary::ReleaseTLibAttr(TLIBATTR* pTLibAttr) {
  GuardedVoid([&] { libAttrs_.Return(pTLibAttr); });
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                      DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const KdLibraryDesc& lib = desc_.library;
  std::u16string_view name, doc;
  DWORD context = 0;
  // Any other negative index, or one past the last type, gives TYPE_E_ELEMENTNOTFOUND. Both cases
  // report the library's help file.
  if (index == kLibraryItself) {
    name = lib.name;
    doc = lib.helpString;
    context = lib.helpContext;
  } else if (index >= 0 && static_cast<std::size_t>(index) < desc_.types.size()) {
    const KdTypeDesc& type = desc_.types[static_cast<std::size_t>(index)];
    name = type.name;
    doc = type.helpString;
    context = type.helpContext;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return Guarded([&] {
    OptionalText nameOut(pBstrName), docOut(pBstrDocString), fileOut(pBstrHelpFile);
    // All three texts are prepared before any is committed, and a failed Prepare returns before
    // the first Commit.
    if (!nameOut.Prepare(name) || !docOut.Prepare(doc) || !fileOut.Prepare(lib.helpFile))
      return E_OUTOFMEMORY;
    nameOut.Commit();
    docOut.Commit();
    fileOut.Commit();
    if (pdwHelpContext) *pdwHelpContext = context;
    return S_OK;
  });
}

HRESULT TypeLibrary::IsName(LPOLESTR, ULONG, BOOL* pfName) {
  if (pfName) *pfName = FALSE;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* pcFound) {
  if (pcFound) *pcFound = 0;
  return E_NOTIMPL;
}

HREFTYPE TypeLibrary::RefTypeOf(const KdTypeRef& ref) const {
  // A local type's index is also the HREFTYPE that RefTypeInfo passes straight to GetTypeInfo.
  if (const auto local = model_.FindLocalType(ref)) return *local;
  // The lookup is by address, so `ref` must be the KdTypeRef inside desc_ itself; a copy is not
  // found.
  if (const auto it = importedPositions_.find(&ref); it != importedPositions_.end())
    return kImportedRef | it->second;
  return ~HREFTYPE{0};  // not reached for a checked description
}

HRESULT TypeLibrary::RefTypeInfo(HREFTYPE href, ITypeInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Without the high bit, the HREFTYPE is a local index, and GetTypeInfo bounds-checks it.
  if (!(href & kImportedRef)) return GetTypeInfo(href, out);
  const HREFTYPE position = href & ~kImportedRef;
  if (position >= importedRefs_.size()) return TYPE_E_ELEMENTNOTFOUND;
  // An imported type comes from its library as registered, as it would on
  // any other machine.
  const KdTypeRef& ref = *importedRefs_[position];
  // The constructor recorded only references whose import is not kKdLocalType, so ref.import
  // indexes desc_.imports.
  const KdImportDesc& import = desc_.imports[static_cast<std::size_t>(ref.import)];
  ComPtr<ITypeLib> library;
  // Loads the library registered under the import's libid and version with the neutral locale; its
  // failure code is returned as is.
  if (const HRESULT hr = LoadRegTypeLib(import.libid, import.major, import.minor, LOCALE_NEUTRAL,
                                        library.ReleaseAndGetAddressOf());
      FAILED(hr))
    return hr;
  // The type is looked up by GUID in the loaded library, which the ComPtr releases on return.
  return library->GetTypeInfoOfGuid(ref.guid, out);
}

}  // namespace kd::typelib
