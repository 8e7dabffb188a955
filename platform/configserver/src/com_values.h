// Out-parameter helpers for the store's getters.
#pragma once

#include <string_view>

#include "platform/oleauto.h"

namespace kd::iviconfig {

// A null out-pointer gives E_POINTER. A failed allocation leaves *out null and gives
// E_OUTOFMEMORY.
inline HRESULT CopyText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

inline HRESULT CopyFlag(bool flag, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// T is deduced from both arguments, so the value must already have the out-parameter's type, hence
// the LONG cast in get_Count.
template <class T>
HRESULT CopyValue(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace kd::iviconfig
