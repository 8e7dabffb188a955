// The VARIANT types this stand-in knows, with the size of the value each
// keeps in the VARIANT's union (what a VT_BYREF pointer points at).
#pragma once

#include <cstddef>

#include "platform/oleauto.h"

namespace kd::oleaut {

struct ScalarType {
  VARTYPE vt;
  std::size_t value_size;
};

inline constexpr ScalarType kScalarTypes[] = {
    {VT_EMPTY, 0},
    {VT_NULL, 0},
    {VT_I2, sizeof(SHORT)},
    {VT_I4, sizeof(LONG)},
    {VT_R4, sizeof(float)},
    {VT_R8, sizeof(double)},
    {VT_CY, sizeof(LONGLONG)},
    {VT_DATE, sizeof(DATE)},
    {VT_BSTR, sizeof(BSTR)},
    {VT_DISPATCH, sizeof(IDispatch*)},
    {VT_ERROR, sizeof(SCODE)},
    {VT_BOOL, sizeof(VARIANT_BOOL)},
    {VT_UNKNOWN, sizeof(IUnknown*)},
    {VT_I1, sizeof(char)},
    {VT_UI1, sizeof(BYTE)},
    {VT_UI2, sizeof(USHORT)},
    {VT_UI4, sizeof(ULONG)},
    {VT_I8, sizeof(LONGLONG)},
    {VT_UI8, sizeof(ULONGLONG)},
    {VT_INT, sizeof(INT)},
    {VT_UINT, sizeof(UINT)},
};

inline const ScalarType* FindScalarType(VARTYPE vt) {
  for (const ScalarType& type : kScalarTypes)
    if (type.vt == vt) return &type;
  return nullptr;
}

// VT_EMPTY and VT_NULL carry no value, so they exist neither by reference
// nor as array elements; VT_VARIANT exists only in those two forms.
inline bool IsValidVartype(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE modifiers = vt & ~VT_TYPEMASK;
  if (modifiers == 0) return base != VT_VARIANT && FindScalarType(base);
  if (modifiers != VT_BYREF && modifiers != VT_ARRAY && modifiers != (VT_BYREF | VT_ARRAY)) return false;
  return base == VT_VARIANT || (base != VT_EMPTY && base != VT_NULL && FindScalarType(base));
}

}  // namespace kd::oleaut
