// Classes that the COM runtime itself provides: the standard global
// interface table and the standard component categories manager. Each is
// one process-wide object, which its class object hands out.
#include "builtin_classes.h"

#include "component_categories.h"
#include "global_interface_table.h"
#include "platform/com_object.h"
#include "platform/combase.h"

namespace {

using ObjectGetter = IUnknown& (*)();

class SingletonClassFactory final : public IClassFactory {
 public:
  constexpr explicit SingletonClassFactory(ObjectGetter object) : object_(object) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return kd::QueryInterfaceOf<IClassFactory>(this, riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return object_().QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ObjectGetter object_;
};

IUnknown& GlobalInterfaceTableObject() { return kd::com::GlobalInterfaceTable(); }
IUnknown& ComponentCategoriesObject() { return kd::com::ComponentCategoriesManager(); }

struct BuiltinClass {
  const CLSID& clsid;
  // Constant-initialized and trivially destroyed, so usable at any time.
  SingletonClassFactory factory;
};

constinit BuiltinClass g_builtinClasses[] = {
    {CLSID_StdGlobalInterfaceTable, SingletonClassFactory(&GlobalInterfaceTableObject)},
    {CLSID_StdComponentCategoriesMgr, SingletonClassFactory(&ComponentCategoriesObject)},
};

}  // namespace

namespace kd::com {

HRESULT GetBuiltinClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  for (BuiltinClass& builtin : g_builtinClasses)
    if (builtin.clsid == clsid) return builtin.factory.QueryInterface(riid, ppv);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace kd::com
