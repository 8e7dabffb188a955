// The driver object's class information (IProvideClassInfo2) and its answer
// to ISupportErrorInfo, shared by the framework's COM object roots.
#pragma once

#include <mutex>
#include <span>
#include <type_traits>

#include "platform/windows.h"

namespace kd {

// The type information of one coclass, loaded from its registered type
// library at the first request that succeeds and kept until Release.
// It has no destructor of its own: only the module's end-of-module work
// gives the information up, at the module's unload or at exit, and never
// after the module's code is gone.
class CClassInfoCache {
 public:
  constexpr CClassInfoCache(REFGUID libid, REFCLSID clsid) : libid_(libid), clsid_(clsid) {}
  CClassInfoCache(const CClassInfoCache&) = delete;
  CClassInfoCache& operator=(const CClassInfoCache&) = delete;

  // A new reference to the coclass's type information (its ITypeInfo2 form
  // when the library offers one), or the loader's failure with null; a
  // failure is not kept, so the next request tries again.
  HRESULT Get(ITypeInfo** info);
  // Gives the cached information up: the module's end-of-module work.
  void Release();

 private:
  std::mutex lock_;
  GUID libid_;
  CLSID clsid_;
  ITypeInfo* info_ = nullptr;  // one reference while cached
};
static_assert(std::is_trivially_destructible_v<CClassInfoCache>);

// The driver's coclass in KeldarionLib. The module releases it at its end,
// while OLE Automation is still there to take the release.
CClassInfoCache& DriverClassInfo();

// IProvideClassInfo2::GetGUID of an object that has no event source.
HRESULT NoSourceInterfaceGuid(DWORD kind, GUID* guid);

// ISupportErrorInfo::InterfaceSupportsErrorInfo over a list of identifiers.
HRESULT SupportsErrorInfo(std::span<const IID* const> interfaces, REFIID iid);

}  // namespace kd
