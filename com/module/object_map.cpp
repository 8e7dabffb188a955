/*
 * Serves the class objects of a fixed two-entry class table: each is made on first request under
 * the map's lock, cached in its entry, and released only by ReleaseClassObjects.
 */
#include "com/module/object_map.h"

#include "com/module/class_factory.h"
#include "keldarion_ids.h"

namespace kd::com {

ObjectMap::ObjectMap()
    : entries_{
          {&CLSID_Keldarion, 102, &CreateKeldarionClassFactory},
          {&CLSID_KeldarionChannel, 103, nullptr},
      } {
  lock_.Init();
}

std::span<ObjectMapEntry> ObjectMap::Entries() { return entries_; }

HRESULT ObjectMap::GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  for (ObjectMapEntry& entry : entries_) {
    // An entry with no factory, like the channel's, is skipped, so a request for its CLSID ends in
    // CLASS_E_CLASSNOTAVAILABLE.
    if (*entry.clsid != clsid || !entry.createClassObject) continue;
    IUnknown* classObject = entry.classObject.load(std::memory_order_acquire);
    if (!classObject) {
      const CriticalSectionLock guard(lock_);
      // Loaded again under the lock because another thread may have stored one since the first
      // load; without this check a second object would be made.
      classObject = entry.classObject.load(std::memory_order_relaxed);
      if (!classObject) {
        if (const HRESULT hr = entry.createClassObject(&classObject); FAILED(hr)) return hr;
        entry.classObject.store(classObject, std::memory_order_release);
      }
    }
    const HRESULT hr = classObject->QueryInterface(iid, out);
    return SUCCEEDED(hr) && !*out ? CLASS_E_CLASSNOTAVAILABLE : hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void ObjectMap::ReleaseClassObjects() {
  for (ObjectMapEntry& entry : entries_) {
    if (IUnknown* classObject = entry.classObject.exchange(nullptr)) classObject->Release();
  }
}

}  // namespace kd::com
