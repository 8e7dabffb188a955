// ITypeInfo2 over one type of a description. Its references are counted on
// the library it belongs to (type_library.h).
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "handed_out.h"
#include "platform/comptr.h"
#include "platform/oaidl.h"
#include "platform/typelib_desc.h"

namespace kd::typelib {

class TypeLibrary;

// Enumeration constants have no member ids of their own in a description;
// they get this base plus their position.
inline constexpr MEMBERID kFirstConstantId = 0x40000000;

class TypeInfo final : public ITypeInfo2 {
 public:
  TypeInfo(TypeLibrary& library, UINT index);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ITypeInfo
  HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                                     UINT* pcNames) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames,
                                          MEMBERID* pMemId) override;
  HRESULT STDMETHODCALLTYPE Invoke(void* pvInstance, MEMBERID memid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName,
                                             BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                             BSTR* pBstrHelpFile) override;
  HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                        BSTR* pBstrName, WORD* pwOrdinal) override;
  HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind,
                                            void** ppv) override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                           void** ppvObj) override;
  HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) override;
  HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) override;
  void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) override;
  void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) override;

  // ITypeInfo2
  HRESULT STDMETHODCALLTYPE GetTypeKind(TYPEKIND* pTypeKind) override;
  HRESULT STDMETHODCALLTYPE GetTypeFlags(ULONG* pTypeFlags) override;

 private:
  struct TypeAttrBlock {
    TYPEATTR head;
  };
  struct FuncDescBlock {
    FUNCDESC head;
    std::vector<ELEMDESC> params;
    std::deque<TYPEDESC> pointees;  // what VT_PTR descriptions point at
  };
  struct VarDescBlock {
    VARDESC head;
    VARIANT value;
  };

  // A member of this type by id: a function or an enumeration constant.
  struct Member {
    std::u16string_view name;
    std::u16string_view helpString;
    DWORD helpContext = 0;
    std::span<const KdParamDesc> params;
  };

  const KdTypeDesc& Type() const;
  bool HasBase() const;
  std::optional<Member> FindMember(MEMBERID memid) const;
  // Runs `ask` on the base interface's type info, for members this type
  // inherits; `notFound` when there is no base or it cannot be had.
  template <class Ask>
  HRESULT AskBase(HRESULT notFound, Ask&& ask);
  TYPEDESC Describe(const KdTypeSpec& spec, std::deque<TYPEDESC>& pointees) const;

  TypeLibrary& library_;
  UINT index_;
  HandedOut<TYPEATTR, TypeAttrBlock> typeAttrs_;
  HandedOut<FUNCDESC, FuncDescBlock> funcDescs_;
  HandedOut<VARDESC, VarDescBlock> varDescs_;
};

}  // namespace kd::typelib
