// The shared shape of our COM objects: QueryInterface over a list of
// interfaces, a reference count that starts with the creator's reference,
// and an optional hold on a module's count of live objects (DllCanUnloadNow).
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/unknwn.h"

namespace kd {

// An entry of an interface list that answers the IIDs of `Face` and of the
// interfaces it derives from, all with the one vtable:
// Chain<ITypeInfo2, ITypeInfo>. A plain interface type answers its own IID.
template <class Face, class... Parents>
struct Chain {};

namespace com_object_detail {

template <class Entry>
struct Answers {
  using Base = Entry;
  template <class Self>
  static bool Find(Self* self, REFIID riid, void** ppv) {
    if (riid != kd_uuidof<Entry>) return false;
    Entry* const face = static_cast<Entry*>(self);
    face->AddRef();
    *ppv = face;
    return true;
  }
};

template <class Face, class... Parents>
struct Answers<Chain<Face, Parents...>> {
  using Base = Face;
  template <class Self>
  static bool Find(Self* self, REFIID riid, void** ppv) {
    Face* const face = static_cast<Face*>(self);
    return Answers<Face>::Find(face, riid, ppv) || (Answers<Parents>::Find(face, riid, ppv) || ...);
  }
};

template <class First, class...>
struct FirstOf {
  using Type = First;
};

}  // namespace com_object_detail

// QueryInterface for `self`, which derives from the base of each entry of
// `Entries`. IUnknown is answered with the first entry's base, so that every
// request for IUnknown gives the same pointer.
template <class... Entries, class Self>
HRESULT QueryInterfaceOf(Self* self, REFIID riid, void** ppv) {
  namespace detail = com_object_detail;
  if (!ppv) return E_POINTER;
  using First = typename detail::Answers<typename detail::FirstOf<Entries...>::Type>::Base;
  if (riid == IID_IUnknown) {
    First* const first = static_cast<First*>(self);
    first->AddRef();
    *ppv = static_cast<IUnknown*>(first);
    return S_OK;
  }
  if ((detail::Answers<Entries>::Find(self, riid, ppv) || ...)) return S_OK;
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// For objects that nothing outside them counts.
struct NoModuleLock {};

// A reference-counted object that derives from each entry's interface and
// answers them through QueryInterface. It starts with one reference, the
// creator's, and deletes itself as Derived when the last one goes.
// `ModuleLock` is a member constructed and destroyed with the object, so a
// module can count its live objects; its destructor runs after Derived's.
template <class ModuleLock, class Derived, class... Entries>
class BasicComObject : public com_object_detail::Answers<Entries>::Base... {
 public:
  BasicComObject() = default;
  BasicComObject(const BasicComObject&) = delete;
  BasicComObject& operator=(const BasicComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf<Entries...>(static_cast<Derived*>(this), riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The object may be released on another thread than the one that last
    // used it, so its last release must see every earlier write.
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~BasicComObject() = default;

 private:
  [[no_unique_address]] ModuleLock moduleLock_;
  std::atomic<ULONG> references_{1};
};

template <class Derived, class... Entries>
using ComObject = BasicComObject<NoModuleLock, Derived, Entries...>;

// Creates an object and hands out its first reference through `out`.
template <class Object, class Interface, class... Args>
HRESULT HandOut(Interface** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) Object(std::forward<Args>(args)...);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kd
