// An object's interface map over its parts: which part answers which
// identifier, in the order in which QueryInterface searches, and the list of
// interfaces for which the object promises rich error information.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "com/interface_parts.h"
#include "ivi/ivi_driver.h"
#include "keldarion_interfaces.h"
#include "platform/windows.h"

namespace kd::com {

// The parts of an object, in the order of its interface map.
template <class... Interfaces>
struct InterfaceSet {};

// The identifiers a part answers: its own, then those of the base interfaces
// whose requests it takes. IIviScope carries IIviDriver's members but does
// not answer for it: IKeldarion, earlier in the map, does.
template <class Interface>
struct PartAnswers {
  static constexpr std::array<const IID*, 1> kIids{&kd_uuidof<Interface>};
};
template <>
struct PartAnswers<IKeldarion> {
  static constexpr std::array<const IID*, 2> kIids{&IID_IKeldarion, &IID_IIviDriver};
};
template <>
struct PartAnswers<IIviDriverIdentity> {
  static constexpr std::array<const IID*, 2> kIids{&IID_IIviDriverIdentity, &IID_IIviComponentIdentity};
};

template <class Set>
struct PartMap;

template <class... Interfaces>
struct PartMap<InterfaceSet<Interfaces...>> {
  // Every identifier the parts answer, in map order, after `head`.
  template <std::size_t N>
  static constexpr auto AnsweredAfter(std::array<const IID*, N> head) {
    std::array<const IID*, N + (PartAnswers<Interfaces>::kIids.size() + ... + 0)> all{};
    std::size_t at = 0;
    for (const IID* iid : head) all[at++] = iid;
    ((FillFrom(all, at, PartAnswers<Interfaces>::kIids)), ...);
    return all;
  }

  // QueryInterface steps 4 and 5 over the parts: the first part that
  // answers `iid` hands out its pointer with a reference added through it
  // (so through the outer object when aggregated).
  template <class Object>
  static bool Find(Object* object, REFIID iid, void** out) {
    return (FindIn<Interfaces>(object, iid, out) || ...);
  }

 private:
  template <class Array, std::size_t M>
  static constexpr void FillFrom(Array& all, std::size_t& at, const std::array<const IID*, M>& iids) {
    for (const IID* iid : iids) all[at++] = iid;
  }

  template <class Interface, class Object>
  static bool FindIn(Object* object, REFIID iid, void** out) {
    for (const IID* answered : PartAnswers<Interface>::kIids) {
      if (*answered != iid) continue;
      Interface* const part = static_cast<InterfacePart<Interface, Object>*>(object);
      part->AddRef();
      *out = part;
      return true;
    }
    return false;
  }
};

// Hands out `face` of an object with a reference added through it.
template <class Face>
HRESULT HandOutFace(Face* face, void** out) {
  face->AddRef();
  *out = face;
  return S_OK;
}

}  // namespace kd::com
