// The session and error functions of the IVI-C face.
#include "IviCShared.h"
#include "Keldarion.h"
#include "capi/bridge.h"
#include "capi/function_support.h"
#include "capi/status_codes.h"
#include "capi/string_copy.h"
#include "platform/text.h"

using namespace kd::capi;

extern "C" {

ViStatus _VI_FUNC Keldarion_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset, ViSession* Vi) {
  // The guard gets VI_NULL because no session exists until init succeeds; this is InitWithOptions
  // with an empty option string.
  return GuardedStatus(VI_NULL, [&] { return InitIviCSession(ResourceName, IdQuery, Reset, "", Vi); });
}

ViStatus _VI_FUNC Keldarion_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                            ViConstString OptionString, ViSession* Vi) {
  return GuardedStatus(VI_NULL, [&] { return InitIviCSession(ResourceName, IdQuery, Reset, OptionString, Vi); });
}

ViStatus _VI_FUNC Keldarion_close(ViSession Vi) {
  return GuardedStatus(VI_NULL, [&] { return CloseIviCSession(Vi); });
}

ViStatus _VI_FUNC Keldarion_LockSession(ViSession Vi, ViBoolean* CallerHasLock) {
  // Lock and Unlock go straight to the session library, with no guard around them.
  return IviSession_Lock(Vi, CallerHasLock);
}

ViStatus _VI_FUNC Keldarion_UnlockSession(ViSession Vi, ViBoolean* CallerHasLock) {
  return IviSession_Unlock(Vi, CallerHasLock);
}

ViStatus _VI_FUNC Keldarion_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize, ViChar Description[]) {
  return GuardedStatus(Vi, [&] {
    // A null ErrorCode is refused here; Description and BufferSize are passed on as given, so
    // their rules are IviSession_GetError's.
    if (!ErrorCode) return ReportNullPointer(Vi, "ErrorCode");
    return IviSession_GetError(Vi, BufferSize, ErrorCode, Description);
  });
}

ViStatus _VI_FUNC Keldarion_ClearError(ViSession Vi) { return IviSession_ClearError(Vi); }

// Vi is not used: the text depends on the status alone, and a status without a row gives the empty
// text.
ViStatus _VI_FUNC Keldarion_error_message(ViSession /*Vi*/, ViStatus ErrorCode, ViChar ErrorMessage[256]) {
  try {
    // The buffer is taken as 256 bytes, so a text of 256 bytes or more is cut to 255 and the call
    // returns its required size instead of 0.
    return CopyAnsiToIviBuffer(kd::WideToAnsi(LookupStatusText(ErrorCode)), ErrorMessage, 256);
  } catch (...) {
    // A throw from the conversion or the copy must not cross the C boundary, so it becomes an
    // out-of-memory status.
    return IVI_ERROR_OUT_OF_MEMORY;
  }
}

}  // extern "C"
