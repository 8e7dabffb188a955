// The IVI-C bridge: an IVI-C session holds nothing but the cookie under which
// its driver object is registered in the process's global interface table.
// Every function turns the session into the object anew, so the C API keeps
// no driver state of its own. The driver object is created through the COM
// runtime and the registered class: IVI-C use needs the COM registration.
#pragma once

#include "IviCShared.h"
#include "Keldarion.h"
#include "ivi/ivi_driver.h"
#include "platform/combase.h"
#include "platform/comptr.h"
#include "platform/unknwn.h"

namespace kd::capi {

// Joins the calling thread to the multithreaded apartment once, unless it
// belongs to an apartment already (a single-threaded one is used as it is).
// The bridge never leaves an apartment it joined.
HRESULT JoinComApartment();
inline HRESULT EnsureComInitialized() {
  // A thread in an apartment already is used as it is; asking first spares
  // it a join and a leave on every call, and the lookup of the bridge's own
  // flag (a thread-local of this module, which may be loaded after the
  // program).
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (CoGetApartmentType(&type, &qualifier) == S_OK) return S_OK;
  return JoinComApartment();
}

// The class the bridge creates: the driver's registered class.
void GetDriverClassId(GUID* clsid);

// A new driver object, not initialised.
HRESULT CreateDriverObject(IUnknown** out);

// The driver object of a session, through its cookie. The session's lock is
// held only while the session is turned into the pointer.
ViStatus GetDriverUnknown(ViSession vi, ComPtr<IUnknown>* out);

// The interface `iid` of the session's driver object, converted like a
// member's status. With VI_NULL and `sessionRequired` false a new,
// uninitialised driver object serves the one call. `*out` is really an
// interface of `iid`.
ViStatus GetDriverInterface(ViSession vi, REFIID iid, ComPtr<IUnknown>* out, bool sessionRequired);

template <class Interface>
ViStatus GetDriverInterface(ViSession vi, ComPtr<Interface>* out, bool sessionRequired = true) {
  ComPtr<IUnknown> face;
  const ViStatus status = GetDriverInterface(vi, kd_uuidof<Interface>, &face, sessionRequired);
  *out = ComPtr<Interface>::Attach(static_cast<Interface*>(face.Detach()));
  return status;
}

// A new session whose cookie names `driver`. On failure after the handle was
// made, `*vi` keeps it with the error recorded in it, and the driver is no
// longer registered.
ViStatus CreateIviCSession(IIviDriver* driver, ViSession* vi);
// Revokes the session's cookie and disposes of the session.
ViStatus DestroyIviCSession(ViSession vi);

// init and InitWithOptions: a new driver object initialised and put behind a
// new session. A failure leaves *vi = VI_NULL, no object and no session
// behind, and its description as the calling thread's error.
ViStatus InitIviCSession(ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset, ViConstString optionString,
                         ViSession* vi);
// close: the driver's own Close, then the session goes, also when Close
// failed. A failure of Close stays readable as the calling thread's error.
ViStatus CloseIviCSession(ViSession vi);

// Holds a session's lock for one scope; VI_NULL is not locked.
class CIviCSessionLock {
 public:
  explicit CIviCSessionLock(ViSession vi) : vi_(vi) {
    if (vi_ != VI_NULL) IviSession_Lock(vi_, nullptr);
  }
  ~CIviCSessionLock() {
    if (vi_ != VI_NULL) IviSession_Unlock(vi_, nullptr);
  }
  CIviCSessionLock(const CIviCSessionLock&) = delete;
  CIviCSessionLock& operator=(const CIviCSessionLock&) = delete;

 private:
  ViSession vi_;
};

}  // namespace kd::capi
