// An object's interface map over its parts: which part answers which
// identifier, in the order in which QueryInterface searches, and the list of
// interfaces for which the object promises rich error information.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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

namespace interface_map_detail {

using IidWords = std::array<std::uint64_t, 2>;

// The parts' identifiers in a table of 2^kBits slots, placed by a hash of
// their first word with a multiplier chosen when compiling so that no two
// collide: QueryInterface then finds the part with one multiplication and
// one comparison, however far down the map it is.
struct AnswerTable {
  static constexpr unsigned kBits = 7;
  struct Slot {
    IidWords words{};
    // The part's place in the map plus 1; 0 for an empty slot.
    std::size_t place = 0;
  };

  std::uint64_t multiplier = 0;
  std::array<Slot, std::size_t{1} << kBits> slots{};

  constexpr std::size_t PlaceOf(const IidWords& words) const {
    return static_cast<std::size_t>((words[0] * multiplier) >> (64 - kBits));
  }
  constexpr const Slot& SlotOf(const IidWords& words) const { return slots[PlaceOf(words)]; }
};

template <class... Interfaces>
constexpr AnswerTable MakeAnswerTable() {
  // Multipliers from a linear congruential sequence, until one places
  // every identifier apart; one answered by two parts keeps the first.
  std::uint64_t candidate = 0x9E3779B97F4A7C15u;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    AnswerTable table;
    table.multiplier = candidate | 1;
    bool apart = true;
    std::size_t place = 0;
    const auto add = [&](const auto& iids) {
      ++place;
      for (const IID* iid : iids) {
        const IidWords words = std::bit_cast<IidWords>(*iid);
        AnswerTable::Slot& slot = table.slots[table.PlaceOf(words)];
        if (slot.place == 0)
          slot = AnswerTable::Slot{words, place};
        else if (slot.words != words)
          apart = false;
      }
    };
    (add(PartAnswers<Interfaces>::kIids), ...);
    if (apart) return table;
    candidate = candidate * 6364136223846793005u + 1442695040888963407u;
  }
  throw "no multiplier places the identifiers apart";
}

template <class... Interfaces>
inline constexpr AnswerTable kAnswerTable = MakeAnswerTable<Interfaces...>();

}  // namespace interface_map_detail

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
  // (so through the outer object when aggregated). Every IVI-C call asks,
  // so the part is found in a table made when compiling rather than by
  // comparing the identifiers in map order.
  template <class Object>
  static bool Find(Object* object, REFIID iid, void** out) {
    const auto wanted = std::bit_cast<interface_map_detail::IidWords>(iid);
    const auto& slot = interface_map_detail::kAnswerTable<Interfaces...>.SlotOf(wanted);
    if (slot.place == 0 || slot.words != wanted) return false;
    kHandOut<Object>[slot.place - 1](object, out);
    return true;
  }

 private:
  template <class Array, std::size_t M>
  static constexpr void FillFrom(Array& all, std::size_t& at, const std::array<const IID*, M>& iids) {
    for (const IID* iid : iids) all[at++] = iid;
  }

  template <class Interface, class Object>
  static void HandOutPart(Object* object, void** out) {
    Interface* const part = static_cast<InterfacePart<Interface, Object>*>(object);
    part->AddRef();
    *out = part;
  }

  template <class Object>
  static constexpr std::array<void (*)(Object*, void**), sizeof...(Interfaces)> kHandOut{
      &HandOutPart<Interfaces, Object>...};
};

// Hands out `face` of an object with a reference added through it.
template <class Face>
HRESULT HandOutFace(Face* face, void** out) {
  face->AddRef();
  *out = face;
  return S_OK;
}

}  // namespace kd::com
