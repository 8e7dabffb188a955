// Class objects that the process provides itself: CoRegisterClassObject and
// CoRevokeClassObject. Registrations are process-wide and outlive the
// apartment that made them; activation consults them before the registry.
#include "class_registrations.h"

#include <mutex>
#include <vector>

#include "platform/com_boundary.h"
#include "platform/combase.h"
#include "platform/library_static.h"

namespace {

struct Registration {
  DWORD cookie;
  CLSID clsid;
  ComPtr<IUnknown> classObject;
};

class RegistrationTable {
 public:
  HRESULT Add(REFCLSID clsid, IUnknown* classObject, DWORD* cookie) {
    std::lock_guard lock(mutex_);
    DWORD next = NextFreeCookie();
    if (next == 0) return E_OUTOFMEMORY;
    entries_.push_back(Registration{next, clsid, ComPtr<IUnknown>(classObject)});
    *cookie = next;
    return S_OK;
  }

  // Takes the registration out; its reference is dropped by the caller,
  // outside the lock, since a Release may call back into the runtime.
  ComPtr<IUnknown> Remove(DWORD cookie) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->cookie == cookie) {
        ComPtr<IUnknown> removed = std::move(it->classObject);
        entries_.erase(it);
        return removed;
      }
    }
    return nullptr;
  }

  ComPtr<IUnknown> Find(REFCLSID clsid) {
    std::lock_guard lock(mutex_);
    for (const Registration& r : entries_)
      if (r.clsid == clsid) return r.classObject;
    return nullptr;
  }

 private:
  // Nonzero and not in use; 0 when every cookie is taken.
  DWORD NextFreeCookie() {
    for (std::size_t tries = 0; tries <= entries_.size(); ++tries) {
      if (++lastCookie_ == 0) ++lastCookie_;
      if (!InUse(lastCookie_)) return lastCookie_;
    }
    return 0;
  }
  bool InUse(DWORD cookie) const {
    for (const Registration& r : entries_)
      if (r.cookie == cookie) return true;
    return false;
  }

  std::mutex mutex_;
  std::vector<Registration> entries_;
  DWORD lastCookie_ = 0;
};

RegistrationTable& Registrations() {
  static kd::LibraryStatic<RegistrationTable> table;
  return table.get();
}

}  // namespace

namespace kd::com {

ComPtr<IUnknown> FindRegisteredClassObject(REFCLSID clsid) { return Registrations().Find(clsid); }

}  // namespace kd::com

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD /*clsctx*/,
                              DWORD /*flags*/, DWORD* cookie) {
  return kd::Guarded([&] {
    if (cookie) *cookie = 0;
    if (!classObject || !cookie) return E_INVALIDARG;
    return Registrations().Add(clsid, classObject, cookie);
  });
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  return kd::Guarded([&] {
    ComPtr<IUnknown> removed = Registrations().Remove(cookie);
    return removed ? S_OK : E_INVALIDARG;
  });
}
