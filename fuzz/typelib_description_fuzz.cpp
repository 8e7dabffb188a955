// The type-library description text on arbitrary bytes: a description the
// parser and the checker accept is served without fault, and what is served
// keeps the Automation structures' bounds (vtable offsets fit, every user
// type leads to a type of the library or an import). The checker must also
// stay fast on long inheritance chains; libFuzzer's time-out catches a slow
// one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/comptr.h"
#include "platform/oleauto.h"
#include "typelib/description_text.h"
#include "typelib/type_library.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr HREFTYPE kImportedRef = 0x80000000u;

void CheckReference(ITypeLib* library, HREFTYPE href) {
  if (href & kImportedRef) return;  // served through the registry, not here
  Check(href < library->GetTypeInfoCount());
}

void CheckType(ITypeLib* library, ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  Check(SUCCEEDED(info->GetTypeAttr(&attr)) && attr);
  for (UINT f = 0; f < attr->cFuncs; ++f) {
    FUNCDESC* func = nullptr;
    Check(SUCCEEDED(info->GetFuncDesc(f, &func)) && func);
    Check(func->oVft >= 0 && func->oVft + static_cast<int>(sizeof(void*)) <= attr->cbSizeVft);
    for (SHORT p = 0; p < func->cParams; ++p) {
      const TYPEDESC* type = &func->lprgelemdescParam[p].tdesc;
      while (type->vt == VT_PTR) type = type->lptdesc;
      if (type->vt == VT_USERDEFINED) CheckReference(library, type->hreftype);
    }
    info->ReleaseFuncDesc(func);
  }
  for (UINT v = 0; v < attr->cVars; ++v) {
    VARDESC* var = nullptr;
    Check(SUCCEEDED(info->GetVarDesc(v, &var)) && var);
    info->ReleaseVarDesc(var);
  }
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE href = 0;
    Check(SUCCEEDED(info->GetRefTypeOfImplType(i, &href)));
    CheckReference(library, href);
  }
  info->ReleaseTypeAttr(attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<kd::typelib::DescriptionSource> source = kd::typelib::ParseDescriptionText(text);
  if (!source) return 0;
  for (const KdTypeDesc& type : source->Description().types)
    for (const KdMemberDesc& member : type.members)
      for (const KdParamDesc& param : member.params) Check(param.type.pointers <= kd::typelib::kMaxPointerLevels);
  ComPtr<ITypeLib> library;
  if (FAILED(kd::typelib::TypeLibrary::Create(std::move(source), library))) return 0;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    Check(SUCCEEDED(library->GetTypeInfo(i, info.ReleaseAndGetAddressOf())));
    CheckType(library.Get(), info.Get());
  }
  return 0;
}
