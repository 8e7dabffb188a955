// A COM property as data: the interface to ask the object for, and calls of
// its get_ and put_ members that need no knowledge of the interface type.
// Rows of different interfaces and value types can so share one table.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/unknwn.h"

namespace kd::capi {

template <class Value>
struct ComProperty {
  // The interface `object` must be when the calls below are given it.
  const IID* iid;
  HRESULT (*get)(IUnknown* object, Value* value);
  // Null for a read-only property.
  HRESULT (*put)(IUnknown* object, Value value);
};

namespace detail {

template <class Member>
struct GetterOf;
template <class Class, class Value>
struct GetterOf<HRESULT (Class::*)(Value*)> {
  using ValueType = Value;
};

// `object` came from QueryInterface for Interface's identifier, so it is an
// Interface pointer. The member may belong to a base of Interface (the
// component identity behind IIviDriverIdentity).
template <class Member>
struct PutterOf;
template <class Class, class Value>
struct PutterOf<HRESULT (Class::*)(Value)> {
  using ValueType = Value;
};

template <class Interface, auto Getter>
HRESULT CallGetter(IUnknown* object, typename GetterOf<decltype(Getter)>::ValueType* value) {
  return (static_cast<Interface*>(object)->*Getter)(value);
}

template <class Interface, auto Putter, class Value>
HRESULT CallPutter(IUnknown* object, Value value) {
  return (static_cast<Interface*>(object)->*Putter)(value);
}

}  // namespace detail

// The property of Interface with the given members; Putter is nullptr for a
// read-only one. The putter must take the value the getter hands out.
template <class Interface, auto Getter, auto Putter>
constexpr auto MakeComProperty() {
  using Value = typename detail::GetterOf<decltype(Getter)>::ValueType;
  ComProperty<Value> property{&kd_uuidof<Interface>, &detail::CallGetter<Interface, Getter>, nullptr};
  if constexpr (!std::is_same_v<decltype(Putter), std::nullptr_t>) {
    static_assert(std::is_same_v<typename detail::PutterOf<decltype(Putter)>::ValueType, Value>,
                  "the putter takes what the getter hands out");
    property.put = &detail::CallPutter<Interface, Putter, Value>;
  }
  return property;
}

}  // namespace kd::capi
