// ITypeLib over a description. The library and its type infos are one COM
// object as far as lifetime goes: each type info counts its references on
// the library, so a type info keeps its library (and the description)
// alive, and the library hands out the same type info every time.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "description_model.h"
#include "description_source.h"
#include "handed_out.h"
#include "platform/com_object.h"
#include "platform/comptr.h"

namespace kd::typelib {

class TypeInfo;

class TypeLibrary final : public ComObject<TypeLibrary, ITypeLib> {
 public:
  // Fails with TYPE_E_UNSUPFORMAT when the description is not whole.
  static HRESULT Create(std::unique_ptr<DescriptionSource> source, ComPtr<ITypeLib>& out);

  // ITypeLib
  UINT STDMETHODCALLTYPE GetTypeInfoCount() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
  HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
  HRESULT STDMETHODCALLTYPE FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                                     MEMBERID* rgMemId, USHORT* pcFound) override;
  void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override;

  // For the type infos.
  const KdTypeLibDesc& Description() const { return desc_; }
  UINT InheritedSlots(UINT typeIndex) const { return model_.InheritedSlots(typeIndex); }
  // The HREFTYPE under which a type info hands out `ref`, a reference
  // inside this library's description: a local type's index, or a mark
  // for an imported type.
  HREFTYPE RefTypeOf(const KdTypeRef& ref) const;
  HRESULT RefTypeInfo(HREFTYPE href, ITypeInfo** out);

 private:
  struct LibAttrBlock {
    TLIBATTR head;
  };

  friend BasicComObject;  // deletes the library on its last release

  TypeLibrary(std::unique_ptr<DescriptionSource> source, DescriptionModel model);
  ~TypeLibrary();

  std::unique_ptr<DescriptionSource> source_;
  const KdTypeLibDesc& desc_;
  DescriptionModel model_;
  std::vector<std::unique_ptr<TypeInfo>> infos_;
  // The description's references to imported types, in a fixed order;
  // their HREFTYPEs are kImportedRef plus the position here.
  std::vector<const KdTypeRef*> importedRefs_;
  std::unordered_map<const KdTypeRef*, HREFTYPE> importedPositions_;
  HandedOut<TLIBATTR, LibAttrBlock> libAttrs_;
};

}  // namespace kd::typelib
