// The nine exported IviSession_ functions. They catch everything, so that no
// exception leaves the library: IVI-C callers can only take a status.
#include <memory>
#include <new>
#include <utility>

#include "error_record.h"
#include "session_table.h"

namespace {

using kd::ivic::ErrorRecord;
using kd::ivic::Session;
using kd::ivic::SessionTable;

template <typename Body>
ViStatus Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return IVICSHARED_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    return IVICSHARED_ERROR_UNEXPECTED;
  }
}

// Runs body on the session of vi, which stays alive for the whole call, so
// that a concurrent Dispose cannot free it underneath. Body must not call
// into the table again.
template <typename Body>
ViStatus WithSession(ViSession vi, Body&& body) noexcept {
  return Guarded([&]() -> ViStatus {
    // A run of calls on one session finds it kept, with nothing to hold.
    if (Session* const kept = SessionTable::KeptForCall(vi)) return body(*kept);
    std::shared_ptr<Session> hold;
    Session* const session = SessionTable::FindAndKeep(vi, hold);
    if (!session) return IVICSHARED_ERROR_INVALID_SESSION;
    return body(*session);
  });
}

}  // namespace

extern "C" {

ViStatus IviSession_New(ViSession* vi) {
  return Guarded([&]() -> ViStatus {
    if (vi == nullptr) return IVI_ERROR_NULL_POINTER;
    *vi = VI_NULL;
    return SessionTable::Instance().Create(vi);
  });
}

ViStatus IviSession_Dispose(ViSession vi) {
  return Guarded([&]() -> ViStatus {
    const std::shared_ptr<Session> session = SessionTable::Instance().Remove(vi);
    if (!session) return IVICSHARED_ERROR_INVALID_SESSION;
    session->Dispose();
    return VI_SUCCESS;
  });
}

ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr dataPtr) {
  return WithSession(vi, [&](Session& session) { return session.SetDataPtr(dataPtr); });
}

ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* dataPtr) {
  if (dataPtr != nullptr) *dataPtr = nullptr;
  return WithSession(vi, [&](Session& session) -> ViStatus {
    if (dataPtr == nullptr) return IVI_ERROR_NULL_POINTER;
    return session.GetDataPtr(dataPtr);
  });
}

ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock) {
  return WithSession(vi, [&](Session& session) { return session.Lock(callerHasLock); });
}

ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock) {
  return WithSession(vi, [&](Session& session) { return session.Unlock(callerHasLock); });
}

ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description) {
  return Guarded([&]() -> ViStatus {
    ErrorRecord error = kd::ivic::MakeErrorRecord(code, description);
    if (vi == VI_NULL) {
      if (ErrorRecord* own = kd::ivic::ThreadError()) *own = std::move(error);
      return VI_SUCCESS;
    }
    return WithSession(vi, [&](Session& session) { return session.SetError(std::move(error)); });
  });
}

ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code, ViChar description[]) {
  if (vi == VI_NULL) {
    return Guarded([&] {
      ErrorRecord none;
      ErrorRecord* own = kd::ivic::ThreadError();
      return kd::ivic::HandOutError(own ? *own : none, bufferSize, code, description);
    });
  }
  return WithSession(vi, [&](Session& session) { return session.GetError(bufferSize, code, description); });
}

ViStatus IviSession_ClearError(ViSession vi) {
  if (vi == VI_NULL) {
    return Guarded([]() -> ViStatus {
      if (ErrorRecord* own = kd::ivic::ThreadError()) *own = ErrorRecord{};
      return VI_SUCCESS;
    });
  }
  return WithSession(vi, [&](Session& session) { return session.ClearError(); });
}

}  // extern "C"
