// The store's collections: Count, and Item by 1-based index or by name.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "com_values.h"
#include "module_lifetime.h"
#include "store_objects.h"

namespace kd::iviconfig {

// A read-only view over one vector of the store content. store_ keeps that content alive for as
// long as items_ refers into it.
template <class CollectionInterface, class ItemInterface, class Element>
class Collection final
    : public ServerObject<Collection<CollectionInterface, ItemInterface, Element>, CollectionInterface> {
 public:
  Collection(StorePtr store, const std::vector<Element>& items) : store_(std::move(store)), items_(items) {}

  HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
    // The reader bounds every collection far below LONG's range.
    return CopyValue(static_cast<LONG>(items_.size()), count);
  }

  // A name that matches nothing gives E_IVICONFIG_NOT_FOUND at once, while a number outside
  // 1..Count gives E_IVICONFIG_BAD_INDEX. Any other variant type, by-reference ones included,
  // gives DISP_E_TYPEMISMATCH.
  HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, ItemInterface** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    std::optional<std::size_t> position;
    switch (index.vt) {
      case VT_I2:
        position = ByNumber(index.iVal);
        break;
      case VT_I4:
        position = ByNumber(index.lVal);
        break;
      case VT_BSTR:
        // A null BSTR searches for the empty name.
        position = ByName(index.bstrVal ? std::u16string_view(index.bstrVal, SysStringLen(index.bstrVal))
                                        : std::u16string_view());
        if (!position) return E_IVICONFIG_NOT_FOUND;
        break;
      default:
        return DISP_E_TYPEMISMATCH;
    }
    if (!position) return E_IVICONFIG_BAD_INDEX;
    return NewItemObject(store_, items_[*position], item);
  }

 private:
  // Indexes are 1-based. With three items, 3 maps to position 2, while 0, 4 and any negative
  // number give no position.
  std::optional<std::size_t> ByNumber(LONG number) const {
    if (number < 1 || static_cast<std::size_t>(number) > items_.size()) return std::nullopt;
    return static_cast<std::size_t>(number) - 1;
  }

  std::optional<std::size_t> ByName(std::u16string_view name) const {
    // Element types with no name member, such as virtual ranges, never match a name. Otherwise the
    // search is linear, and the first of any duplicate names wins.
    if constexpr (requires(const Element& e) { e.name; }) {
      for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].name == name) return i;
    }
    return std::nullopt;
  }

  StorePtr store_;
  // This is a reference, not a copy; it stays valid only because store_ owns the vector.
  const std::vector<Element>& items_;
};

// HandOutCollection<IIviVirtualName>(store, session.virtualNames, out).
template <class ItemInterface, class CollectionInterface, class Element>
HRESULT HandOutCollection(const StorePtr& store, const std::vector<Element>& items, CollectionInterface** out) {
  // ItemInterface comes first among the template parameters, so a caller names only it and the
  // other two are deduced from the arguments.
  return HandOut<Collection<CollectionInterface, ItemInterface, Element>>(out, store, items);
}

}  // namespace kd::iviconfig
