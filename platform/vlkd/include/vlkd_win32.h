/* The Volkarn card library: opens cards, the network box's instruments and the
 * Corvex clock module by device name, reads and writes their numbered
 * parameters, and defines the buffer that an acquisition is transferred into.
 * Plain C. On this platform the library is the card simulator; its control
 * interface for tests and examples is in vlkd_sim.h. */
#ifndef KELDARION_VLKD_WIN32_H
#define KELDARION_VLKD_WIN32_H

#include <stdint.h>

#if defined(__GNUC__)
#define VLKD_API __attribute__((visibility("default")))
#else
#define VLKD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A new handle for the device, nonzero and never handed out before in this
 * process; 0 when no device answers to the name or the device is already open
 * through another handle. */
VLKD_API int32_t vlkd_hOpen(const char* deviceName);

/* Releases the handle. An open card stops its acquisition and forgets its
 * transfer buffer, so that the caller may free the buffer afterwards. */
VLKD_API void vlkd_vClose(int32_t handle);

/* Each returns 0 on success, else an error code; the handle then keeps the
 * error for vlkd_dwGetErrorInfo_i32. A failed read leaves *value as it was. */
VLKD_API uint32_t vlkd_dwSetParam_i32(int32_t handle, int32_t param, int32_t value);
VLKD_API uint32_t vlkd_dwSetParam_i64(int32_t handle, int32_t param, int64_t value);
VLKD_API uint32_t vlkd_dwGetParam_i32(int32_t handle, int32_t param, int32_t* value);
VLKD_API uint32_t vlkd_dwGetParam_i64(int32_t handle, int32_t param, int64_t* value);

/* Names the buffer that the next completed acquisition writes its samples
 * into. Only the data buffer (type 1000), from card to memory (direction 1),
 * at board offset 0, is supported. The card never writes past `length`. */
VLKD_API uint32_t vlkd_dwDefTransfer_i64(int32_t handle, int32_t bufferType, int32_t direction, uint32_t notifySize,
                                         void* buffer, uint64_t boardOffset, uint64_t length);

/* The handle's pending error: returns its code (0 when none) and writes, for
 * each pointer that is not null, the parameter of the failed call, its error
 * value (the code again, as a signed value) and a text of at most 255
 * characters plus the terminator ("" when none). Reading keeps the error;
 * with all three pointers null the pending error is discarded. An unknown
 * handle gives a nonzero code and a text that says so. */
VLKD_API uint32_t vlkd_dwGetErrorInfo_i32(int32_t handle, uint32_t* errorParam, int32_t* errorValue, char text[256]);

#ifdef __cplusplus
}
#endif

#endif /* KELDARION_VLKD_WIN32_H */
