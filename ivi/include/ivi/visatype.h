/* The IVI-C base types and status bases. Plain C, so that C clients of the
 * driver's IVI-C face can include it; every type has the width the IVI-C
 * binary interface fixes, whatever the size of `long` on this platform. */
#ifndef KELDARION_IVI_VISATYPE_H
#define KELDARION_IVI_VISATYPE_H

#include <stdint.h>

typedef int16_t ViInt16;
typedef uint16_t ViUInt16;
typedef int32_t ViInt32;
typedef uint32_t ViUInt32;
typedef int64_t ViInt64;
typedef double ViReal64;
typedef ViUInt16 ViBoolean;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViSession;
typedef ViUInt32 ViAttr;
typedef char ViChar;
typedef ViChar* ViString;
typedef const ViChar* ViConstString;
typedef ViString ViRsrc;
typedef ViConstString ViConstRsrc;
typedef void* ViAddr;

typedef ViInt16* ViPInt16;
typedef ViUInt16* ViPUInt16;
typedef ViInt32* ViPInt32;
typedef ViUInt32* ViPUInt32;
typedef ViInt64* ViPInt64;
typedef ViReal64* ViPReal64;
typedef ViBoolean* ViPBoolean;
typedef ViStatus* ViPStatus;
typedef ViSession* ViPSession;
typedef ViAttr* ViPAttr;
typedef ViChar* ViPChar;
typedef ViString* ViPString;
typedef ViAddr* ViPAddr;

#define VI_NULL 0
#define VI_TRUE ((ViBoolean)1)
#define VI_FALSE ((ViBoolean)0)
#define VI_SUCCESS ((ViStatus)0)

/* Attribute identifiers: inherent, driver-specific and class attributes each
 * have their own range above IVI_ATTR_BASE. */
#define IVI_ATTR_BASE 1000000
#define IVI_INHERENT_ATTR_BASE (IVI_ATTR_BASE + 50000)
#define IVI_SPECIFIC_ATTR_BASE (IVI_ATTR_BASE + 150000)
#define IVI_CLASS_ATTR_BASE (IVI_ATTR_BASE + 250000)

/* Status codes: warnings are positive, errors have the sign bit set. The error
 * base is computed in signed arithmetic so that it is 0xBFFA0000 without an
 * out-of-range conversion. */
#define IVI_STATUS_CODE_BASE 0x3FFA0000
#define IVI_WARN_BASE ((ViStatus)IVI_STATUS_CODE_BASE)
#define IVI_ERROR_BASE ((ViStatus)(IVI_STATUS_CODE_BASE - 0x7FFFFFFF - 1))
#define IVI_CLASS_WARN_BASE (IVI_WARN_BASE + 0x2000)
#define IVI_CLASS_ERROR_BASE (IVI_ERROR_BASE + 0x2000)
#define IVI_SPECIFIC_WARN_BASE (IVI_WARN_BASE + 0x4000)
#define IVI_SPECIFIC_ERROR_BASE (IVI_ERROR_BASE + 0x4000)

#define IVI_ERROR_NULL_POINTER (IVI_ERROR_BASE + 0x58)

#endif /* KELDARION_IVI_VISATYPE_H */
