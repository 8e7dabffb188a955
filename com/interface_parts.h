// The interface parts: one per COM interface of an object, each a base of
// the object's COM class whose vtable is the interface's. A member called
// through a part turns the part into the object (a fixed offset) and calls
// the member's entry point with the arguments unchanged. A part carries its
// base interface's members too (IKeldarion and IIviScope those of
// IIviDriver, IIviDriverIdentity those of IIviComponentIdentity); they reach
// the base members' own entry points, so each member has one.
//
// The parts leave QueryInterface, AddRef and Release to the object's COM
// class.
#pragma once

#include "com/entry_point.h"
#include "com/member_info.h"
#include "com/member_table.h"
#include "com/preprocessor.h"

namespace kd::com {

template <class Interface, class Object>
class InterfacePart;

#define KD_COM_THUNK(Interface, Member, Check, Kind, Operation, ...)                           \
  HRESULT STDMETHODCALLTYPE Member(KD_PP_FOR_EACH(KD_COM_PARAM_DECL, __VA_ARGS__)) override { \
    return ::kd::com::EntryPoint<::kd::com::rows::Interface##_##Member>(                       \
        Self() __VA_OPT__(, ) KD_PP_FOR_EACH(KD_COM_PARAM_NAME, __VA_ARGS__));                 \
  }

#define KD_COM_DEFINE_PART(Iface, BaseIface, Kind)                         \
  template <class Object>                                                  \
  class InterfacePart<::Iface, Object> : public ::Iface {                  \
   public:                                                                 \
    KD_COM_MEMBERS_##BaseIface(KD_COM_THUNK) KD_COM_MEMBERS_##Iface(KD_COM_THUNK) \
                                                                           \
   protected:                                                              \
    InterfacePart() = default;                                             \
    ~InterfacePart() = default;                                            \
                                                                           \
   private:                                                                \
    Object& Self() { return static_cast<Object&>(*this); }                 \
  };
KD_COM_INTERFACES(KD_COM_DEFINE_PART)

#undef KD_COM_DEFINE_PART
#undef KD_COM_THUNK

}  // namespace kd::com
