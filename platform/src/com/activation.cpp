// Class activation: CoGetClassObject and CoCreateInstance. A class is looked
// for among those the process registered itself, then among the runtime's
// own, then in the registry (CLSID\{clsid}\InprocServer32); CoCreateInstance
// of the standard global interface table skips the search.
#include <string>

#include "apartment.h"
#include "builtin_classes.h"
#include "class_registrations.h"
#include "global_interface_table.h"
#include "platform/com_boundary.h"
#include "module_table.h"
#include "platform/combase.h"
#include "platform/kernel.h"
#include "registry_read.h"

namespace {

HRESULT GetRegisteredServerClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  std::u16string path;
  if (const LONG status = kd::com::ReadClassesRootDefault(kd::com::ClassKeyPath(clsid, u"InprocServer32"), path);
      status != ERROR_SUCCESS)
    return kd::com::ReadFailure(status, REGDB_E_CLASSNOTREG);
  HMODULE module = kd::com::LoadServerModule(path);
  if (!module) return CO_E_DLLNOTFOUND;
  const auto getClassObject =
      reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return CO_E_ERRORINDLL;
  return getClassObject(clsid, riid, ppv);
}

HRESULT GetClassObject(REFCLSID clsid, DWORD clsctx, REFIID riid, void** ppv) {
  if (!kd::com::ThreadJoinedApartment()) return CO_E_NOTINITIALIZED;
  // Only in-process servers exist here.
  if (!(clsctx & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (const ComPtr<IUnknown> registered = kd::com::FindRegisteredClassObject(clsid))
    return registered->QueryInterface(riid, ppv);
  if (const HRESULT hr = kd::com::GetBuiltinClassObject(clsid, riid, ppv); hr != REGDB_E_CLASSNOTREG)
    return hr;
  return GetRegisteredServerClassObject(clsid, riid, ppv);
}

// The standard global interface table is one object per process, asked for
// on every call of the IVI-C face: it is handed out as it is, without the
// search through registered class objects, the runtime's classes and the
// registry, and without its class object. Refusals are those of the long way,
// in the same order.
HRESULT CreateGlobalInterfaceTable(IUnknown* outer, DWORD clsctx, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  if (!kd::com::ThreadJoinedApartment()) return CO_E_NOTINITIALIZED;
  if (!(clsctx & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  return kd::com::QueryGlobalInterfaceTable(riid, ppv);
}

// A failing callee must not leave its out-parameter set.
HRESULT ClearOnFailure(HRESULT hr, void** ppv) {
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, LPVOID /*reserved*/, REFIID riid,
                         LPVOID* ppv) {
  return kd::Guarded([&] {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return ClearOnFailure(GetClassObject(clsid, clsctx, riid, ppv), ppv);
  });
}

namespace {

// CoCreateInstance of every class but the table, kept apart so that the
// table's way pays nothing for it.
[[gnu::noinline]] HRESULT CreateClassInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid,
                                              LPVOID* ppv) {
  return kd::Guarded([&] {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can only hand its outer object the inner IUnknown.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    void* classObject = nullptr;
    if (const HRESULT hr = GetClassObject(clsid, clsctx, IID_IClassFactory, &classObject); FAILED(hr))
      return hr;
    const auto factory = ComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(classObject));
    return ClearOnFailure(factory->CreateInstance(outer, riid, ppv), ppv);
  });
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, LPVOID* ppv) {
  if (clsid == CLSID_StdGlobalInterfaceTable) return CreateGlobalInterfaceTable(outer, clsctx, riid, ppv);
  return CreateClassInstance(clsid, outer, clsctx, riid, ppv);
}
