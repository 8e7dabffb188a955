// The two forms in which a COM object of this server exists, and its
// creation:
// - plain: the object counts its own references;
// - aggregated: a small inner unknown counts the references of the
//   aggregate's inner side and owns the object, whose every interface part
//   forwards QueryInterface, AddRef and Release to the outer unknown.
// `Base` is an object class with its parts (DriverObject, ChannelObject):
// it supplies Identity(), InternalQueryInterface (the map, without
// IUnknown), InternalAddRef and InternalRelease.
#pragma once

#include <atomic>
#include <new>

#include "com/module_lock.h"
#include "core/repcap.h"
#include "platform/com_boundary.h"
#include "platform/windows.h"

namespace kd::com {

template <class Base>
class PlainObject final : public Base {
 public:
  PlainObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      IUnknown* const identity = this->Identity();
      identity->AddRef();
      *out = identity;
      return S_OK;
    }
    return this->InternalQueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) {
      this->FinalRelease();
      delete this;
    }
    return count;
  }

 private:
  ~PlainObject() override = default;

  // Given back after the final release and before the object's own
  // destruction.
  ModuleLock moduleLock_;
};

template <class Base>
class AggregatedObject final : public IUnknown {
 public:
  explicit AggregatedObject(IUnknown* outer) : object_(outer) {}
  AggregatedObject(const AggregatedObject&) = delete;
  AggregatedObject& operator=(const AggregatedObject&) = delete;

  Base& Object() { return object_; }

  // The inner unknown answers IUnknown with itself; every other request is
  // the object's map, whose parts count on the outer unknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return object_.InternalQueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
      object_.FinalRelease();
      delete this;
    }
    return count;
  }

 private:
  class Contained final : public Base {
   public:
    explicit Contained(IUnknown* outer) : outer_(outer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      return outer_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

   private:
    // Not counted: the outer object owns the aggregate.
    IUnknown* outer_;
  };

  ~AggregatedObject() = default;

  std::atomic<ULONG> count_{0};
  ModuleLock moduleLock_;
  Contained object_;
};

// A plain driver object held by the framework's own code (tests, examples)
// rather than through an interface: `object` gets its one reference.
// Construction sets up the instrument's lock (a failure there is a lack of
// memory); then the driver class's post-construction step runs. Whatever
// fails after the allocation destroys the object again.
template <class Base>
HRESULT CreatePlainDriver(ComPtr<Base>* object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  return Guarded([&]() -> HRESULT {
    ComPtr<Base> made(new PlainObject<Base>());
    const HRESULT hr = made->FinalConstruct();
    if (SUCCEEDED(hr)) *object = std::move(made);
    return hr;
  });
}

// The creation the class object asks for: aggregated when `outer` is given,
// else plain; `out` gets interface `iid` with one reference. A failure at
// any step destroys the object (its final release runs) and is returned.
template <class Base>
HRESULT CreateDriverObject(IUnknown* outer, REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    if (!outer) {
      ComPtr<Base> made;
      const HRESULT hr = CreatePlainDriver(&made);
      return FAILED(hr) ? hr : made->QueryInterface(iid, out);
    }
    auto* const made = new AggregatedObject<Base>(outer);
    // Held through the set-up, so that nothing inside it can destroy the
    // object, and released after the interface was handed out.
    const ComPtr<IUnknown> hold(made);
    const HRESULT hr = made->Object().FinalConstruct();
    return FAILED(hr) ? hr : made->QueryInterface(iid, out);
  });
}

// The creator of a channel repeated capability (CRepCapInfo::create): a new
// plain channel object with no reference counted yet, or null.
template <class Base>
CRepCap* CreateChannelObject() noexcept {
  try {
    return new PlainObject<Base>();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace kd::com
