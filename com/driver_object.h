// The driver object's COM class: a driver class built on the framework
// (`Driver`, derived from _Driver<Driver>) with one interface part for each
// interface of `Set`, its interface map, and the operations that the COM
// object implements itself: the sub-interface getters and the channel
// collections. The plain or aggregated form (object_forms.h) completes it.
//
// The driver class does not derive from the parts: its implementation
// operations carry the COM members' names, which the entry points reach
// past the parts.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "com/interface_map.h"
#include "com/interface_parts.h"
#include "core/driver.h"
#include "core/personality_host.h"
#include "core/repcap.h"
#include "ivi/ivi_driver.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/windows.h"

namespace kd::com {

// The inherent interfaces and the driver's own.
using InherentInterfaces =
    InterfaceSet<IKeldarion, IIviDriverOperation, IIviDriverIdentity, IIviDriverUtility, IKeldarionChannels>;

// Every interface of the Keldarion driver object, in the order of its map.
using KeldarionInterfaces =
    InterfaceSet<IKeldarion, IIviDriverOperation, IIviDriverIdentity, IIviDriverUtility, IKeldarionChannels,
                 IIviScope, IIviScopeAcquisition, IIviScopeMeasurements, IIviScopeChannels,
                 IIviScopeReferenceLevel, IIviScopeTrigger, IIviScopeTriggerAcLine, IIviScopeTriggerEdge,
                 IIviScopeTriggerGlitch, IIviScopeTriggerRunt, IIviScopeTriggerTv, IIviScopeTriggerWidth>;

// The name under which the configuration store qualifies channel names.
inline constexpr std::u16string_view kStoreChannelRepCap = u"Channel";

template <class Driver, class Set>
class DriverObject;

template <class Driver, class... Interfaces>
class DriverObject<Driver, InterfaceSet<Interfaces...>>
    : public Driver, public InterfacePart<Interfaces, DriverObject<Driver, InterfaceSet<Interfaces...>>>... {
  using Map = PartMap<InterfaceSet<Interfaces...>>;

 public:
  using Implementation = Driver;

  // One IUnknown behind every part and face, supplied by the object's form.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override = 0;
  ULONG STDMETHODCALLTYPE AddRef() override = 0;
  ULONG STDMETHODCALLTYPE Release() override = 0;

  // The object's identity: the pointer every request for IUnknown gives.
  IUnknown* Identity() { return static_cast<ISupportErrorInfo*>(this); }

  // QueryInterface steps 2, 4 and 5 over the map (`out` is not null): the
  // parts in order, then ISupportErrorInfo, IProvideClassInfo,
  // IProvideClassInfo2 and IPersonalityHost. No part answers any of those
  // four, so looking at the parts first, as every IVI-C call asks for one,
  // changes no answer.
  HRESULT InternalQueryInterface(REFIID iid, void** out) {
    *out = nullptr;
    if (Map::Find(this, iid, out)) return S_OK;
    if (iid == IID_ISupportErrorInfo) return HandOutFace(static_cast<ISupportErrorInfo*>(this), out);
    if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2) {
      return HandOutFace(static_cast<IProvideClassInfo2*>(this), out);
    }
    if (iid == IID_IPersonalityHost) return HandOutFace(static_cast<IPersonalityHost*>(this), out);
    return E_NOINTERFACE;
  }

  HRESULT QueryOwnInterface(REFIID iid, void** out) override {
    return out ? InternalQueryInterface(iid, out) : E_POINTER;
  }

  std::span<const IID* const> ErrorInfoInterfaces() override { return kErrorInfoInterfaces; }

  // ---- The COM object's own operations (Com rows of the member table).

  // A sub-interface getter: the object's own part, never the outer
  // object's, with a reference counted as the part counts them.
  template <class Interface>
  HRESULT GetPart(Interface** val) {
    return InternalQueryInterface(kd_uuidof<Interface>, reinterpret_cast<void**>(val));
  }

  // The channel collections, over the driver's first repeated capability.
  HRESULT ChannelCount(LONG* val) { return GetRepCapCount(*this, ChannelRepCap(), val); }
  template <class Interface>
  HRESULT ChannelItem(BSTR Name, Interface** val) {
    const std::u16string_view name = Name ? std::u16string_view(Name, SysStringLen(Name)) : std::u16string_view();
    return GetRepCapItem(*this, ChannelRepCap(), name, kd_uuidof<Interface>, reinterpret_cast<void**>(val));
  }
  HRESULT ChannelName(LONG Index, BSTR* val) {
    return GetRepCapName(*this, ChannelRepCap(), kStoreChannelRepCap, Index, val);
  }

 protected:
  DriverObject() = default;
  ~DriverObject() override = default;

 private:
  static constexpr auto kErrorInfoInterfaces =
      Map::AnsweredAfter(std::array<const IID*, 2>{&IID_IProvideClassInfo, &IID_IProvideClassInfo2});

  std::u16string_view ChannelRepCap() {
    const CRepCapInfo* const* infos = this->GetRepCapInfos();
    return infos && infos[0] ? infos[0]->name : std::u16string_view();
  }
};

}  // namespace kd::com
