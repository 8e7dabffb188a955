// The shared shape of this server's COM objects: reference counting, an
// interface list for QueryInterface, and the module's count of live objects
// (DllCanUnloadNow).
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/unknwn.h"

namespace kd::iviconfig {

// Objects and server locks alive in this module.
void ModuleAddRef();
void ModuleRelease();
bool ModuleInUse();

// `Interface` is the object's one vtable; QueryInterface answers IUnknown and
// each IID of `Answers` (interfaces that `Interface` is or derives from) with
// it. Objects start with one reference, the creator's.
template <class Derived, class Interface, const IID&... Answers>
class ComObject : public Interface {
 public:
  ComObject() { ModuleAddRef(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == Answers) || ...)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~ComObject() { ModuleRelease(); }

 private:
  std::atomic<ULONG> references_{1};
};

// Creates an object and hands out its first reference through `out`.
template <class Object, class Interface, class... Args>
HRESULT HandOut(Interface** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) Object(std::forward<Args>(args)...);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kd::iviconfig
