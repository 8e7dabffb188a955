/* The IVI-C session library: session handles with a data pointer, a
 * recursive per-session lock and the last error of each session and of each
 * thread. Plain C, shared by the driver and its IVI-C clients in one process. */
#ifndef KELDARION_IVICSHARED_H
#define KELDARION_IVICSHARED_H

#include <ivi/visatype.h>

#if defined(__GNUC__)
#define IVICSHARED_API __attribute__((visibility("default")))
#else
#define IVICSHARED_API
#endif

/* The library's own failures. They sit at 0xBFFB0000 + n, a range that none of
 * the IVI status bases (inherent, class, driver-specific at 0xBFFA....) uses,
 * so a caller can tell them from a driver's errors. */
#define IVICSHARED_ERROR_BASE ((ViStatus)(0x3FFB0000 - 0x7FFFFFFF - 1))
/* VI_NULL where a session is needed, a handle never handed out, a disposed
 * handle, or a Lock that was waiting when the session was disposed. */
#define IVICSHARED_ERROR_INVALID_SESSION (IVICSHARED_ERROR_BASE + 1)
/* Unlock by a thread that does not hold the session's lock. */
#define IVICSHARED_ERROR_NOT_LOCK_OWNER (IVICSHARED_ERROR_BASE + 2)
#define IVICSHARED_ERROR_OUT_OF_MEMORY (IVICSHARED_ERROR_BASE + 3)
/* Every 32-bit handle has been handed out once; handles are never reused. */
#define IVICSHARED_ERROR_NO_MORE_HANDLES (IVICSHARED_ERROR_BASE + 4)
/* Any other failure inside the library (a thread primitive that failed). */
#define IVICSHARED_ERROR_UNEXPECTED (IVICSHARED_ERROR_BASE + 5)

#ifdef __cplusplus
extern "C" {
#endif

/* A new handle: nonzero and never handed out before in this process. */
IVICSHARED_API ViStatus IviSession_New(ViSession* vi);

/* Forgets the handle at once, also while a thread holds the session's lock
 * (that thread's later Unlock fails with IVICSHARED_ERROR_INVALID_SESSION).
 * Threads waiting in IviSession_Lock wake up with that status. */
IVICSHARED_API ViStatus IviSession_Dispose(ViSession vi);

IVICSHARED_API ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr dataPtr);
IVICSHARED_API ViStatus IviSession_GetDataPtr(ViSession vi, ViAddr* dataPtr);

/* Recursive for the thread that holds the lock. callerHasLock may be NULL
 * (lock/unlock unconditionally); otherwise Lock does nothing when it is
 * VI_TRUE and sets it to VI_TRUE when it locked, and Unlock does nothing when
 * it is VI_FALSE and sets it to VI_FALSE when it unlocked. */
IVICSHARED_API ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock);
IVICSHARED_API ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock);

/* The session's last error, or the calling thread's one when vi is VI_NULL.
 * A NULL description is recorded as the empty text. */
IVICSHARED_API ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description);

/* Hands out the last error (code 0 and "" when there is none) and forgets it,
 * unless bufferSize is 0. The description follows the IVI buffer rules: a
 * NULL buffer or a size of 0 writes nothing and returns length + 1; a
 * negative size copies the whole text; a size of at least length + 1 copies
 * it whole and returns 0; a smaller size copies size - 1 bytes and a NUL and
 * returns length + 1. */
IVICSHARED_API ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code,
                                            ViChar description[]);

IVICSHARED_API ViStatus IviSession_ClearError(ViSession vi);

#ifdef __cplusplus
}
#endif

#endif /* KELDARION_IVICSHARED_H */
