#include "capi/bridge.h"

#include <cstdint>
#include <string>
#include <utility>

#include "IviCShared.h"
#include "capi/closing_sessions.h"
#include "capi/conversions.h"
#include "capi/kept_records.h"
#include "capi/status_codes.h"
#include "keldarion_ids.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/oleauto.h"

namespace kd::capi {
namespace {

// Whether the calling thread joined the multithreaded apartment through the
// C API.
constinit thread_local bool t_joinedThroughCApi = false;

HRESULT CreateTable(ComPtr<IGlobalInterfaceTable>* table) {
  return CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                          table->ReleaseAndGetVoidAddressOf());
}

ViStatus ReportBridgeError(ViSession vi, std::u16string_view text) {
  return SetIviCSessionError(vi, IVI_ERROR_CANNOT_RECOVER, text);
}

// Makes a session's last error the calling thread's, before the session
// goes: nothing else could read it afterwards. False when it holds none.
bool MoveErrorToThread(ViSession vi) {
  ViStatus code = VI_SUCCESS;
  // A size of 0 reads the code and the size needed without forgetting.
  const ViStatus needed = IviSession_GetError(vi, 0, &code, nullptr);
  if (code == VI_SUCCESS || needed <= 0) return false;
  std::string description(static_cast<std::size_t>(needed), '\0');
  if (IviSession_GetError(vi, needed, &code, description.data()) != VI_SUCCESS) return false;
  IviSession_SetError(VI_NULL, code, description.c_str());
  return true;
}

// An init whose driver was initialised but could not be put behind a
// session: nothing it made may stay behind.
void AbandonInit(IIviDriver* driver, ViSession made, ViStatus status) {
  const bool moved = made != VI_NULL && MoveErrorToThread(made);
  // The session library says why without a text.
  if (!moved) IviSession_SetError(VI_NULL, status, "");
  if (made != VI_NULL) IviSession_Dispose(made);
  driver->Close();
  // Close's own outcome is not this call's: leave no description of it.
  SetErrorInfo(0, nullptr);
}

}  // namespace

HRESULT JoinComApartment() {
  if (t_joinedThroughCApi) return S_OK;
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (hr == RPC_E_CHANGED_MODE) return S_OK;
  if (hr == S_FALSE) {
    CoUninitialize();
    return S_OK;
  }
  if (SUCCEEDED(hr)) t_joinedThroughCApi = true;
  return hr;
}

void GetDriverClassId(GUID* clsid) { *clsid = CLSID_Keldarion; }

HRESULT CreateDriverObject(IUnknown** out) {
  *out = nullptr;
  if (const HRESULT hr = EnsureComInitialized(); FAILED(hr)) return hr;
  GUID clsid;
  GetDriverClassId(&clsid);
  return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(out));
}

namespace {

// GetDriverUnknown and the QueryInterface of GetDriverInterface in one
// step: the table hands out the interface itself, the same pointer with one
// reference counted where the two steps count two, and every IVI-C call
// makes one. False, with nothing reported, unless every step succeeds: the
// two steps then say why.
bool TryDriverInterface(ViSession vi, REFIID iid, ComPtr<IUnknown>* out) {
  const CIviCSessionLock lock(vi);
  ViAddr cookie = nullptr;
  ComPtr<IGlobalInterfaceTable> table;
  return SUCCEEDED(EnsureComInitialized()) && IviSession_GetDataPtr(vi, &cookie) == VI_SUCCESS &&
         SUCCEEDED(CreateTable(&table)) &&
         table->GetInterfaceFromGlobal(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(cookie)), iid,
                                       out->ReleaseAndGetVoidAddressOf()) == S_OK;
}

}  // namespace

ViStatus GetDriverUnknown(ViSession vi, ComPtr<IUnknown>* out) {
  *out = nullptr;
  const CIviCSessionLock lock(vi);
  if (FAILED(EnsureComInitialized())) return ReportBridgeError(vi, u"Could not initialize COM.");
  ViAddr cookie = nullptr;
  if (const ViStatus status = IviSession_GetDataPtr(vi, &cookie)) return status;
  ComPtr<IGlobalInterfaceTable> table;
  if (FAILED(CreateTable(&table))) return ReportBridgeError(vi, u"Could not access global interface table.");
  if (FAILED(table->GetInterfaceFromGlobal(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(cookie)),
                                           IID_IUnknown, out->ReleaseAndGetVoidAddressOf()))) {
    return ReportBridgeError(vi, u"Could not retrieve pointer to IVI-COM driver from global interface table.");
  }
  return VI_SUCCESS;
}

ViStatus GetDriverInterface(ViSession vi, REFIID iid, ComPtr<IUnknown>* out, bool sessionRequired) {
  *out = nullptr;
  ComPtr<IUnknown> object;
  if (sessionRequired || vi != VI_NULL) {
    if (TryDriverInterface(vi, iid, out)) return VI_SUCCESS;
    if (const ViStatus status = GetDriverUnknown(vi, &object)) return status;
  } else if (const HRESULT hr = CreateDriverObject(object.ReleaseAndGetAddressOf()); FAILED(hr) || !object) {
    return ReportComErrorWithoutInfo(vi, FAILED(hr) ? hr : E_UNEXPECTED, KELDARION_ERROR_UNMAPPED_COM_STATUS);
  }
  const HRESULT hr = object->QueryInterface(iid, out->ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return ReportComErrorWithoutInfo(vi, hr, KELDARION_ERROR_UNMAPPED_COM_STATUS);
  return ConvertComStatus(vi, hr);
}

ViStatus CreateIviCSession(IIviDriver* driver, ViSession* vi) {
  *vi = VI_NULL;
  if (const ViStatus status = IviSession_New(vi)) return status;
  ComPtr<IGlobalInterfaceTable> table;
  if (FAILED(CreateTable(&table))) return ReportBridgeError(*vi, u"Could not access global interface table.");
  DWORD cookie = 0;
  if (FAILED(table->RegisterInterfaceInGlobal(driver, IID_IUnknown, &cookie))) {
    return ReportBridgeError(*vi, u"Could not register IVI-COM driver pointer in global interface table.");
  }
  const ViStatus status = IviSession_SetDataPtr(*vi, reinterpret_cast<ViAddr>(static_cast<std::uintptr_t>(cookie)));
  // A registration that no session names would keep the object forever.
  if (status != VI_SUCCESS) table->RevokeInterfaceFromGlobal(cookie);
  return status;
}

ViStatus DestroyIviCSession(ViSession vi) {
  ViAddr cookie = nullptr;
  if (const ViStatus status = IviSession_GetDataPtr(vi, &cookie)) return status;
  ViStatus failure = VI_SUCCESS;
  ComPtr<IGlobalInterfaceTable> table;
  if (FAILED(CreateTable(&table))) {
    failure = ReportBridgeError(vi, u"Could not access global interface table.");
  } else if (FAILED(table->RevokeInterfaceFromGlobal(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(cookie))))) {
    failure = ReportBridgeError(vi, u"Could not remove IVI-COM driver pointer from global interface table.");
  }
  // After the disposal, so that a size query on another thread cannot keep
  // a record once the records are dropped.
  const ViStatus disposed = IviSession_Dispose(vi);
  DropKeptRecords(vi);
  return failure != VI_SUCCESS ? failure : disposed;
}

ViStatus InitIviCSession(ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset, ViConstString optionString,
                         ViSession* vi) {
  if (!vi) return IVI_ERROR_NULL_POINTER;
  *vi = VI_NULL;
  ComPtr<IUnknown> object;
  if (const HRESULT hr = CreateDriverObject(object.ReleaseAndGetAddressOf()); FAILED(hr) || !object) {
    return ReportComErrorWithoutInfo(VI_NULL, FAILED(hr) ? hr : E_UNEXPECTED, KELDARION_ERROR_UNMAPPED_COM_STATUS);
  }
  ComPtr<IIviDriver> driver;
  if (const HRESULT hr = object.As(&driver); FAILED(hr)) {
    return ReportComErrorWithoutInfo(VI_NULL, hr, KELDARION_ERROR_UNMAPPED_COM_STATUS);
  }
  const BStr resource = ToBstr(resourceName);
  const BStr options = ToBstr(optionString);
  const HRESULT hr =
      driver->Initialize(resource.Get(), ToVariantBool(idQuery), ToVariantBool(reset), options.Get());
  if (FAILED(hr)) return ConvertComStatus(VI_NULL, hr);

  // A warning's description must outlast the making of the session.
  ComPtr<IErrorInfo> warning;
  if (hr != S_OK && GetErrorInfo(0, warning.ReleaseAndGetAddressOf()) != S_OK) warning = nullptr;
  if (const ViStatus status = CreateIviCSession(driver.Get(), vi)) {
    AbandonInit(driver.Get(), std::exchange(*vi, VI_NULL), status);
    return status;
  }
  if (hr != S_OK) SetErrorInfo(0, warning.Get());
  return ConvertComStatus(*vi, hr);
}

ViStatus CloseIviCSession(ViSession vi) {
  ComPtr<IUnknown> object;
  if (const ViStatus status = GetDriverUnknown(vi, &object)) return status;
  // From here on, what fails on the session (this close's own failures
  // too) is recorded as the failing thread's error: nothing could read it
  // from the session afterwards.
  const ClosingSession closing(vi);
  ComPtr<IIviDriver> driver;
  const HRESULT found = object.As(&driver);
  const ViStatus closed = FAILED(found) ? ReportComErrorWithoutInfo(vi, found, KELDARION_ERROR_UNMAPPED_COM_STATUS)
                                        : ConvertComStatus(vi, driver->Close());
  const ViStatus destroyed = DestroyIviCSession(vi);
  return closed != VI_SUCCESS ? closed : destroyed;
}

}  // namespace kd::capi
