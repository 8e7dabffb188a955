// The channel object's COM class: a channel class built on the framework
// (`Channel`, derived from _RepCap<Channel>) with its interface parts and
// its four-row interface map. Channel objects are made only by the driver's
// tree (CreateChannelObject as the repeated capability's creator), always in
// the plain form.
#pragma once

#include <array>
#include <span>

#include "com/interface_map.h"
#include "com/interface_parts.h"
#include "core/repcap.h"
#include "ivi/ivi_scope.h"
#include "keldarion_interfaces.h"
#include "platform/windows.h"

namespace kd::com {

using ChannelInterfaces = InterfaceSet<IKeldarionChannel, IIviScopeMeasurement, IIviScopeChannel>;

template <class Channel, class Set = ChannelInterfaces>
class ChannelObject;

template <class Channel, class... Interfaces>
class ChannelObject<Channel, InterfaceSet<Interfaces...>>
    : public Channel, public InterfacePart<Interfaces, ChannelObject<Channel, InterfaceSet<Interfaces...>>>... {
  using Map = PartMap<InterfaceSet<Interfaces...>>;

 public:
  using Implementation = Channel;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override = 0;
  ULONG STDMETHODCALLTYPE AddRef() override = 0;
  ULONG STDMETHODCALLTYPE Release() override = 0;

  IUnknown* Identity() { return static_cast<ISupportErrorInfo*>(this); }

  // ISupportErrorInfo, then the parts; `out` is not null.
  HRESULT InternalQueryInterface(REFIID iid, void** out) {
    *out = nullptr;
    if (iid == IID_ISupportErrorInfo) return HandOutFace(static_cast<ISupportErrorInfo*>(this), out);
    return Map::Find(this, iid, out) ? S_OK : E_NOINTERFACE;
  }

  std::span<const IID* const> ErrorInfoInterfaces() override { return kErrorInfoInterfaces; }

 protected:
  ChannelObject() = default;
  ~ChannelObject() override = default;

 private:
  static constexpr auto kErrorInfoInterfaces = Map::AnsweredAfter(std::array<const IID*, 0>{});
};

}  // namespace kd::com
