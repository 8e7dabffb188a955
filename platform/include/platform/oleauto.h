// OLE Automation: BSTR, VARIANT, SAFEARRAY, task memory and the thread's
// COM error information.
#pragma once

#include "platform/unknwn.h"

// ---- Task memory -----------------------------------------------------------
KD_EXPORT LPVOID CoTaskMemAlloc(SIZE_T cb);
KD_EXPORT LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
KD_EXPORT void CoTaskMemFree(LPVOID pv);

// ---- BSTR ------------------------------------------------------------------
// A BSTR points just past a 4-byte byte-length prefix and is followed by a
// 2-byte terminator. A null BSTR reads as the empty string everywhere.
KD_EXPORT BSTR SysAllocString(const OLECHAR* psz);
KD_EXPORT BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
KD_EXPORT BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
KD_EXPORT INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
KD_EXPORT INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch);
KD_EXPORT void SysFreeString(BSTR bstr);
KD_EXPORT UINT SysStringLen(BSTR bstr);
KD_EXPORT UINT SysStringByteLen(BSTR bstr);

// ---- VARIANT ---------------------------------------------------------------
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct IDispatch;
struct SAFEARRAY;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
    char cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
  };
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;

KD_EXPORT void VariantInit(VARIANT* pvarg);
KD_EXPORT HRESULT VariantClear(VARIANT* pvarg);
KD_EXPORT HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Supports VT_I2, VT_I4, VT_R8, VT_BOOL and VT_BSTR in both directions, with
// VT_BYREF sources read through; other pairs give DISP_E_TYPEMISMATCH.
KD_EXPORT HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

// ---- SAFEARRAY -------------------------------------------------------------
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims entries, the last dimension first, as on Windows
};
using LPSAFEARRAY = SAFEARRAY*;

// Element types: VT_UI1, VT_I2, VT_I4, VT_I8, VT_R4, VT_R8, VT_BSTR, VT_VARIANT
// (others give a null array).
KD_EXPORT SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
KD_EXPORT SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
KD_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* psa);
KD_EXPORT UINT SafeArrayGetDim(SAFEARRAY* psa);
KD_EXPORT UINT SafeArrayGetElemsize(SAFEARRAY* psa);
KD_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
KD_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
KD_EXPORT HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
KD_EXPORT HRESULT SafeArrayLock(SAFEARRAY* psa);
KD_EXPORT HRESULT SafeArrayUnlock(SAFEARRAY* psa);
KD_EXPORT HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
KD_EXPORT HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// rgIndices holds one index per dimension, the first dimension first.
KD_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
KD_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Changes the last-named (least significant) bound, as on Windows.
KD_EXPORT HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
KD_EXPORT HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// ---- COM error information -------------------------------------------------
inline constexpr IID IID_IErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo{0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct IErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

KD_DECLARE_IID(IErrorInfo, IID_IErrorInfo);
KD_DECLARE_IID(ICreateErrorInfo, IID_ICreateErrorInfo);
KD_DECLARE_IID(ISupportErrorInfo, IID_ISupportErrorInfo);

// One slot per thread. SetErrorInfo(0, nullptr) clears it; GetErrorInfo takes
// the object and clears the slot, giving S_FALSE and null when it is empty.
KD_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
KD_EXPORT HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
KD_EXPORT HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

// ---- GUID text -------------------------------------------------------------
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, 39 characters
// with the terminator. Returns the characters written including the
// terminator, or 0 when cchMax is too small.
KD_EXPORT INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax);
// Parse the braced form (case-insensitive); CO_E_CLASSSTRING otherwise.
KD_EXPORT HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
KD_EXPORT HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
