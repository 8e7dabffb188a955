// VARIANT lifetime: init, clear and deep copy.
#include "platform/oleauto.h"
#include "variant_types.h"

namespace {

using kd::oleaut::IsValidVartype;

// IDispatch derives from IUnknown alone, so a dispatch pointer is also its
// IUnknown pointer; that lets this file release one without its declaration.
IUnknown* InterfaceOf(const VARIANT& v) { return v.punkVal; }

// Fills out with a copy of src that owns its own resources.
HRESULT DeepCopy(const VARIANT& src, VARIANT& out) {
  out = src;
  if (src.vt & VT_BYREF) return S_OK;
  if (src.vt & VT_ARRAY) return SafeArrayCopy(src.parray, &out.parray);
  switch (src.vt) {
    case VT_BSTR:
      if (src.bstrVal) {
        out.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src.bstrVal), SysStringByteLen(src.bstrVal));
        if (!out.bstrVal) return E_OUTOFMEMORY;
      }
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (IUnknown* unknown = InterfaceOf(src)) unknown->AddRef();
      return S_OK;
    default:
      return S_OK;
  }
}

}  // namespace

void VariantInit(VARIANT* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANT* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  const VARTYPE vt = pvarg->vt;
  if (!IsValidVartype(vt)) return DISP_E_BADVARTYPE;
  // A reference borrows the value it points at, so it frees nothing.
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (const HRESULT hr = SafeArrayDestroy(pvarg->parray); FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (IUnknown* unknown = InterfaceOf(*pvarg)) unknown->Release();
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsValidVartype(src->vt)) return DISP_E_BADVARTYPE;
  if (dest == src) return S_OK;
  // Copying before clearing keeps src valid even if dest owns it.
  VARIANT copy;
  VariantInit(&copy);
  // A failed copy holds no resource (its string or array is null).
  if (const HRESULT hr = DeepCopy(*src, copy); FAILED(hr)) return hr;
  if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}
