/*
 * Implements the driver's class object, which starts with the one reference the module holds. It
 * ties a module lock to the span in which clients hold references, and to LockServer. It passes
 * object creation to CreateKeldarion once aggregation is ruled out for any interface other than
 * IUnknown.
 */
#include "com/module/class_factory.h"

#include <atomic>
#include <new>

#include "com/keldarion_objects.h"
#include "com/module/keldarion_module.h"
#include "platform/com_boundary.h"
#include "platform/com_object.h"

namespace kd::com {

namespace {

class CKeldarionClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return QueryInterfaceOf<IClassFactory>(this, iid, out);
  }

  // The module holds the first reference; a client's reference on top of it
  // keeps the module in use.
  ULONG STDMETHODCALLTYPE AddRef() override {
    const ULONG count = references_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (count == 2) Module().Lock();
    return count;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // A count falling from 2 to 1 means the last client reference is gone, so this undoes the lock
    // that AddRef took.
    if (count == 1) Module().Unlock();
    if (count == 0) delete this;
    return count;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An aggregating outer object must ask for IUnknown; for example, an outer object with any
    // other IID gets CLASS_E_NOAGGREGATION, and *out stays null.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return CreateKeldarion(outer, iid, out);
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      Module().Lock();
    } else {
      Module().Unlock();
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

}  // namespace

HRESULT CreateKeldarionClassFactory(IUnknown** out) {
  return Guarded([&]() -> HRESULT {
    *out = new CKeldarionClassFactory;
    return S_OK;
  });
}

}  // namespace kd::com
