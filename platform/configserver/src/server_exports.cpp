// The module's four exports, as every in-process COM server has them.
#include "config_store.h"
#include "platform/com_boundary.h"
#include "iviconfig.h"
#include "module_lifetime.h"
#include "platform/combase.h"
#include "server_registration.h"

KD_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv);
KD_EXPORT HRESULT DllCanUnloadNow();
KD_EXPORT HRESULT DllRegisterServer();
KD_EXPORT HRESULT DllUnregisterServer();

namespace kd::iviconfig {
namespace {

// One class object for the module's life; LockServer keeps the module in use.
class StoreClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf<IClassFactory>(this, riid, ppv);
  }
  // The factory is a static object that lives as long as the module, so no reference count is kept
  // and these numbers mean nothing; references to the factory do not keep the module in use, only
  // LockServer does.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Aggregation is refused; `*ppv` has already been nulled, so the caller sees null on this and
    // every other failure.
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateConfigStore(riid, ppv);
  }
  // Lock and unlock move the same counter that every ServerObject moves, so DllCanUnloadNow sees
  // locks and live stores alike; each lock needs a matching unlock.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ModuleAddRef();
    else
      ModuleRelease();
    return S_OK;
  }
};

// constinit makes the factory exist before any export can be called, with no dynamic
// initialization to order.
constinit StoreClassFactory g_factory;

}  // namespace
}  // namespace kd::iviconfig

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only the store's class is served; any other CLSID is refused before the interface is looked
  // at.
  if (clsid != CLSID_IviConfigStore) return CLASS_E_CLASSNOTAVAILABLE;
  return kd::iviconfig::g_factory.QueryInterface(riid, ppv);
}

// S_FALSE tells COM to keep the module loaded while any store or server lock is live.
HRESULT DllCanUnloadNow() { return kd::iviconfig::ModuleInUse() ? S_FALSE : S_OK; }

HRESULT DllRegisterServer() {
  return kd::Guarded([] { return kd::iviconfig::RegisterServer(); });
}

HRESULT DllUnregisterServer() {
  return kd::Guarded([] { return kd::iviconfig::UnregisterServer(); });
}
