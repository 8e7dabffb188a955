/*
 * Keeps one coclass's type information, loaded from its registered type library under a mutex at
 * the first request that succeeds, and hands out a new reference each time. It also answers
 * IProvideClassInfo2::GetGUID for objects with no event source and ISupportErrorInfo by scanning a
 * list of interface identifiers.
 */
#include "core/class_info.h"

#include <utility>

#include "keldarion_ids.h"

namespace kd {

namespace {

// The registered library is 1.2; asking for 1.1 lets the loader take the
// highest minor version of major 1 that is registered.
constexpr WORD kMajorVersion = 1;
constexpr WORD kMinorVersion = 1;

}  // namespace

HRESULT CClassInfoCache::Get(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // The lock covers the whole load, so two first requests cannot both load; a failure returns
  // before info_ is set, leaving nothing cached.
  const std::lock_guard guard(lock_);
  if (!info_) {
    ComPtr<ITypeLib> library;
    HRESULT hr = LoadRegTypeLib(libid_, kMajorVersion, kMinorVersion, LOCALE_NEUTRAL,
                                library.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<ITypeInfo> coclass;
    hr = library->GetTypeInfoOfGuid(clsid_, coclass.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<ITypeInfo2> richer;
    // ITypeInfo2 derives from ITypeInfo, so the richer pointer is kept and is still handed out as
    // an ITypeInfo.
    if (SUCCEEDED(coclass.As(&richer))) coclass = ComPtr<ITypeInfo>(richer.Get());
    info_ = coclass.Detach();
  }
  info_->AddRef();
  *info = info_;
  return S_OK;
}

void CClassInfoCache::Release() {
  ITypeInfo* released = nullptr;
  {
    const std::lock_guard guard(lock_);
    // The pointer is taken and info_ left null under the lock, so a later Get loads afresh.
    std::swap(released, info_);
  }
  // Outside the lock: the release may free the library.
  if (released) released->Release();
}

namespace {

constinit CClassInfoCache g_driverClassInfo(LIBID_KeldarionLib, CLSID_Keldarion);

}  // namespace

CClassInfoCache& DriverClassInfo() { return g_driverClassInfo; }

HRESULT NoSourceInterfaceGuid(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID_NULL;
  // Only the default-source kind is a valid question, and this object has no source to name.
  return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
}

HRESULT SupportsErrorInfo(std::span<const IID* const> interfaces, REFIID iid) {
  // A linear scan; an identifier not in the list gives S_FALSE, not an error.
  for (const IID* candidate : interfaces) {
    if (*candidate == iid) return S_OK;
  }
  return S_FALSE;
}

}  // namespace kd
