// The object map: the classes the module serves and registers, in order.
// The driver's class has a class object, made at the first request and kept
// until the module ends; the channel's class is only registered, since
// channel objects are made by the driver alone.
#pragma once

#include <atomic>
#include <span>

#include "platform/critical_section.h"
#include "platform/windows.h"

namespace kd::com {

struct ObjectMapEntry {
  const CLSID* clsid;
  // The registration script of the class.
  int scriptId;
  // Makes the class object with one reference; null: the class has none.
  HRESULT (*createClassObject)(IUnknown** out);
  // The cached class object, holding the module's own reference.
  std::atomic<IUnknown*> classObject{nullptr};
};

class ObjectMap {
 public:
  // Sets up the object-map lock; IsSetUp() tells whether that worked.
  ObjectMap();
  ObjectMap(const ObjectMap&) = delete;
  ObjectMap& operator=(const ObjectMap&) = delete;

  bool IsSetUp() const { return lock_.IsInitialized(); }
  std::span<ObjectMapEntry> Entries();

  // The class object of `clsid` asked for `iid` (DllGetClassObject's steps
  // after the set-up check and the output's null check).
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);

  // Gives up the cached class objects: the module's end.
  void ReleaseClassObjects();

 private:
  ObjectMapEntry entries_[2];
  CriticalSection lock_;
};

}  // namespace kd::com
