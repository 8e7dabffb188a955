// The COM runtime: apartments, class activation, ProgIDs, the standard global
// interface table and component categories.
#pragma once

#include "platform/unknwn.h"

// MULTITHREADED is zero, so it is what a coInit without the APARTMENTTHREADED bit asks for;
// DISABLE_OLE1DDE is a separate bit that can be OR-ed with either.
enum COINIT : DWORD {
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_MULTITHREADED = 0x0,
  COINIT_DISABLE_OLE1DDE = 0x4,
};

// These are bit flags that can be combined: CLSCTX_ALL, 0x17, is 0x1 | 0x2 | 0x4 | 0x10, every
// context listed here.
enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17,
};

// These say how a registered class object may be shared, passed as the flags of
// CoRegisterClassObject.
enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
};

// Apartments are per thread and counted: each successful CoInitializeEx
// (S_OK or S_FALSE) needs one CoUninitialize. A thread that joined none has
// no apartment (there is no implicit multithreaded apartment).
KD_EXPORT HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
KD_EXPORT HRESULT CoInitialize(LPVOID reserved);
KD_EXPORT void CoUninitialize();

enum APTTYPE : INT {
  APTTYPE_CURRENT = -1,
  APTTYPE_STA = 0,
  APTTYPE_MTA = 1,
  APTTYPE_NA = 2,
  APTTYPE_MAINSTA = 3,
};
enum APTTYPEQUALIFIER : INT {
  APTTYPEQUALIFIER_NONE = 0,
};
// The calling thread's apartment (APTTYPE_STA or APTTYPE_MTA, qualifier
// NONE); CO_E_NOTINITIALIZED when it joined none.
KD_EXPORT HRESULT CoGetApartmentType(APTTYPE* type, APTTYPEQUALIFIER* qualifier);

// *ppv receives the class object for clsid as riid, with a reference the caller releases; a
// module's LPFNGETCLASSOBJECT export takes the same clsid, riid and out-pointer.
KD_EXPORT HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, LPVOID reserved, REFIID riid,
                                   LPVOID* ppv);
KD_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid,
                                   LPVOID* ppv);
// *cookie names this registration, and passing it to CoRevokeClassObject undoes it.
KD_EXPORT HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD clsctx,
                                        DWORD flags, DWORD* cookie);
KD_EXPORT HRESULT CoRevokeClassObject(DWORD cookie);
KD_EXPORT HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// *progId is allocated with CoTaskMemAlloc.
KD_EXPORT HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
KD_EXPORT HRESULT OleRun(IUnknown* unknown);

// A module's exports that activation looks for.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();

// ---- Global interface table --------------------------------------------------
inline constexpr CLSID CLSID_StdGlobalInterfaceTable{0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IGlobalInterfaceTable{0x00000146, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// RegisterInterfaceInGlobal stores unk under a new *cookie, GetInterfaceFromGlobal hands it out
// again as riid with a new reference, and RevokeInterfaceFromGlobal ends that entry.
struct IGlobalInterfaceTable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* unk, REFIID riid, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) = 0;
};
KD_DECLARE_IID(IGlobalInterfaceTable, IID_IGlobalInterfaceTable);

// ---- Component categories ----------------------------------------------------
using CATID = GUID;
using REFCATID = const GUID&;

inline constexpr CLSID CLSID_StdComponentCategoriesMgr{0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ICatInformation{0x0002E013, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumCLSID{0x0002E000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Both names share one IID, so an IEnumCLSID object also answers a request for IEnumGUID.
inline constexpr IID IID_IEnumGUID = IID_IEnumCLSID;

// Next(5, ...) with two CLSIDs left fills two, sets *fetched to 2 and returns S_FALSE.
struct IEnumCLSID : IUnknown {
  // S_FALSE with *fetched < celt when fewer remain.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, CLSID* rgelt, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumCLSID** ppenum) = 0;
};
KD_DECLARE_IID(IEnumCLSID, IID_IEnumCLSID);

// This is only declared, so code here can hold a pointer to it but cannot call through it.
struct IEnumCATEGORYINFO;

struct ICatInformation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumCategories(LCID lcid, IEnumCATEGORYINFO** ppenum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCategoryDesc(REFCATID rcatid, LCID lcid, LPWSTR* desc) = 0;
  // implemented holds cImplemented category ids and required holds cRequired, and ppenumClsid
  // receives an enumerator over the classes that match.
  virtual HRESULT STDMETHODCALLTYPE EnumClassesOfCategories(ULONG cImplemented, const CATID* implemented,
                                                            ULONG cRequired, const CATID* required,
                                                            IEnumCLSID** ppenumClsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsClassOfCategories(REFCLSID rclsid, ULONG cImplemented,
                                                        const CATID* implemented, ULONG cRequired,
                                                        const CATID* required) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumImplCategoriesOfClass(REFCLSID rclsid, void** ppenum) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumReqCategoriesOfClass(REFCLSID rclsid, void** ppenum) = 0;
};
KD_DECLARE_IID(ICatInformation, IID_ICatInformation);
