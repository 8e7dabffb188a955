/* Keldarion: the IVI-C face of the IviScope driver for Volkarn digitizer
 * cards. Plain C; a client includes this header and links the driver.
 *
 * Every function returns a ViStatus: 0 for success, a positive warning or a
 * negative error, whose description Keldarion_GetError hands out. Text goes
 * in and out as 8-bit text in the calling thread's ANSI code page (UTF-8 on
 * this platform). Text outputs follow the IVI buffer rules: a NULL buffer or
 * a size of 0 writes nothing and returns the size needed (length + 1); a
 * smaller size copies what fits with its NUL and returns the size needed; a
 * negative size copies the whole text. */
#ifndef KELDARION_H
#define KELDARION_H

#include <ivi/visatype.h>

/* The calling convention of IVI-C exports; the platform's default here. */
#ifndef _VI_FUNC
#define _VI_FUNC
#endif

#if defined(__GNUC__)
#define KELDARION_API __attribute__((visibility("default")))
#else
#define KELDARION_API
#endif

/* ---- Attributes ---------------------------------------------------------- */
/* Every identifier the driver answers, under its IVI name. */

/* Inherent attributes. */
#define IVI_ATTR_RANGE_CHECK (IVI_INHERENT_ATTR_BASE + 2)                  /* ViBoolean, R/W */
#define IVI_ATTR_QUERY_INSTRUMENT_STATUS (IVI_INHERENT_ATTR_BASE + 3)      /* ViBoolean, R/W */
#define IVI_ATTR_CACHE (IVI_INHERENT_ATTR_BASE + 4)                        /* ViBoolean, R/W */
#define IVI_ATTR_SIMULATE (IVI_INHERENT_ATTR_BASE + 5)                     /* ViBoolean, R/W */
#define IVI_ATTR_RECORD_COERCIONS (IVI_INHERENT_ATTR_BASE + 6)             /* ViBoolean, R/W */
#define IVI_ATTR_DRIVER_SETUP (IVI_INHERENT_ATTR_BASE + 7)                 /* ViString, R */
#define IVI_ATTR_INTERCHANGE_CHECK (IVI_INHERENT_ATTR_BASE + 21)           /* ViBoolean, R/W */
#define IVI_ATTR_CHANNEL_COUNT (IVI_INHERENT_ATTR_BASE + 203)              /* ViInt32, R */
#define IVI_ATTR_SPECIFIC_DRIVER_PREFIX (IVI_INHERENT_ATTR_BASE + 302)     /* ViString, R */
#define IVI_ATTR_IO_RESOURCE_DESCRIPTOR (IVI_INHERENT_ATTR_BASE + 304)     /* ViString, R */
#define IVI_ATTR_LOGICAL_NAME (IVI_INHERENT_ATTR_BASE + 305)               /* ViString, R */
#define IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS (IVI_INHERENT_ATTR_BASE + 327) /* ViString, R */
#define IVI_ATTR_GROUP_CAPABILITIES (IVI_INHERENT_ATTR_BASE + 401)         /* ViString, R */
#define IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION (IVI_INHERENT_ATTR_BASE + 510) /* ViString, R */
#define IVI_ATTR_INSTRUMENT_MANUFACTURER (IVI_INHERENT_ATTR_BASE + 511)    /* ViString, R */
#define IVI_ATTR_INSTRUMENT_MODEL (IVI_INHERENT_ATTR_BASE + 512)           /* ViString, R */
#define IVI_ATTR_SPECIFIC_DRIVER_VENDOR (IVI_INHERENT_ATTR_BASE + 513)     /* ViString, R */
#define IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION (IVI_INHERENT_ATTR_BASE + 514) /* ViString, R */
#define IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION (IVI_INHERENT_ATTR_BASE + 515) /* ViInt32, R */
#define IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION (IVI_INHERENT_ATTR_BASE + 516) /* ViInt32, R */
#define IVI_ATTR_SPECIFIC_DRIVER_REVISION (IVI_INHERENT_ATTR_BASE + 551)   /* ViString, R */

/* IviScope attributes; those marked "channel" take a channel selector. */
#define IVISCOPE_ATTR_VERTICAL_RANGE (IVI_CLASS_ATTR_BASE + 1)             /* ViReal64, R/W, channel */
#define IVISCOPE_ATTR_VERTICAL_OFFSET (IVI_CLASS_ATTR_BASE + 2)            /* ViReal64, R/W, channel */
#define IVISCOPE_ATTR_VERTICAL_COUPLING (IVI_CLASS_ATTR_BASE + 3)          /* ViInt32, R/W, channel */
#define IVISCOPE_ATTR_PROBE_ATTENUATION (IVI_CLASS_ATTR_BASE + 4)          /* ViReal64, R/W, channel */
#define IVISCOPE_ATTR_CHANNEL_ENABLED (IVI_CLASS_ATTR_BASE + 5)            /* ViBoolean, R/W, channel */
#define IVISCOPE_ATTR_MAX_INPUT_FREQUENCY (IVI_CLASS_ATTR_BASE + 6)        /* ViReal64, R/W, channel */
#define IVISCOPE_ATTR_HORZ_TIME_PER_RECORD (IVI_CLASS_ATTR_BASE + 7)       /* ViReal64, R/W */
#define IVISCOPE_ATTR_HORZ_RECORD_LENGTH (IVI_CLASS_ATTR_BASE + 8)         /* ViInt32, R */
#define IVISCOPE_ATTR_HORZ_MIN_NUM_PTS (IVI_CLASS_ATTR_BASE + 9)           /* ViInt32, R/W */
#define IVISCOPE_ATTR_HORZ_SAMPLE_RATE (IVI_CLASS_ATTR_BASE + 10)          /* ViReal64, R */
#define IVISCOPE_ATTR_TRIGGER_TYPE (IVI_CLASS_ATTR_BASE + 12)              /* ViInt32, R/W */
#define IVISCOPE_ATTR_TRIGGER_SOURCE (IVI_CLASS_ATTR_BASE + 13)            /* ViString, R/W */
#define IVISCOPE_ATTR_TRIGGER_COUPLING (IVI_CLASS_ATTR_BASE + 14)          /* ViInt32, R/W */
#define IVISCOPE_ATTR_TRIGGER_HOLDOFF (IVI_CLASS_ATTR_BASE + 16)           /* ViReal64, R/W */
#define IVISCOPE_ATTR_TRIGGER_LEVEL (IVI_CLASS_ATTR_BASE + 17)             /* ViReal64, R/W */
#define IVISCOPE_ATTR_TRIGGER_SLOPE (IVI_CLASS_ATTR_BASE + 18)             /* ViInt32, R/W */
#define IVISCOPE_ATTR_INTERPOLATION (IVI_CLASS_ATTR_BASE + 19)             /* ViInt32, R/W */
#define IVISCOPE_ATTR_ACQUISITION_TYPE (IVI_CLASS_ATTR_BASE + 101)         /* ViInt32, R/W */
#define IVISCOPE_ATTR_TRIGGER_MODIFIER (IVI_CLASS_ATTR_BASE + 102)         /* ViInt32, R/W */
#define IVISCOPE_ATTR_INPUT_IMPEDANCE (IVI_CLASS_ATTR_BASE + 103)          /* ViReal64, R/W, channel */
#define IVISCOPE_ATTR_NUM_AVERAGES (IVI_CLASS_ATTR_BASE + 104)             /* ViInt32, R/W */
#define IVISCOPE_ATTR_NUM_ENVELOPES (IVI_CLASS_ATTR_BASE + 105)            /* ViInt32, R/W */
#define IVISCOPE_ATTR_SAMPLE_MODE (IVI_CLASS_ATTR_BASE + 106)              /* ViInt32, R */
#define IVISCOPE_ATTR_INITIATE_CONTINUOUS (IVI_CLASS_ATTR_BASE + 107)      /* ViBoolean, R/W */
#define IVISCOPE_ATTR_PROBE_SENSE_VALUE (IVI_CLASS_ATTR_BASE + 108)        /* ViReal64, R, channel */
#define IVISCOPE_ATTR_ACQUISITION_START_TIME (IVI_CLASS_ATTR_BASE + 109)   /* ViReal64, R/W */
#define IVISCOPE_ATTR_TV_TRIGGER_SIGNAL_FORMAT (IVI_CLASS_ATTR_BASE + 201) /* ViInt32, R/W */
#define IVISCOPE_ATTR_TV_TRIGGER_POLARITY (IVI_CLASS_ATTR_BASE + 204)      /* ViInt32, R/W */
#define IVISCOPE_ATTR_TV_TRIGGER_EVENT (IVI_CLASS_ATTR_BASE + 205)         /* ViInt32, R/W */
#define IVISCOPE_ATTR_TV_TRIGGER_LINE_NUMBER (IVI_CLASS_ATTR_BASE + 206)   /* ViInt32, R/W */
#define IVISCOPE_ATTR_RUNT_HIGH_THRESHOLD (IVI_CLASS_ATTR_BASE + 301)      /* ViReal64, R/W */
#define IVISCOPE_ATTR_RUNT_LOW_THRESHOLD (IVI_CLASS_ATTR_BASE + 302)       /* ViReal64, R/W */
#define IVISCOPE_ATTR_RUNT_POLARITY (IVI_CLASS_ATTR_BASE + 303)            /* ViInt32, R/W */
#define IVISCOPE_ATTR_GLITCH_WIDTH (IVI_CLASS_ATTR_BASE + 401)             /* ViReal64, R/W */
#define IVISCOPE_ATTR_GLITCH_POLARITY (IVI_CLASS_ATTR_BASE + 402)          /* ViInt32, R/W */
#define IVISCOPE_ATTR_GLITCH_CONDITION (IVI_CLASS_ATTR_BASE + 403)         /* ViInt32, R/W */
#define IVISCOPE_ATTR_WIDTH_LOW_THRESHOLD (IVI_CLASS_ATTR_BASE + 501)      /* ViReal64, R/W */
#define IVISCOPE_ATTR_WIDTH_HIGH_THRESHOLD (IVI_CLASS_ATTR_BASE + 502)     /* ViReal64, R/W */
#define IVISCOPE_ATTR_WIDTH_POLARITY (IVI_CLASS_ATTR_BASE + 503)           /* ViInt32, R/W */
#define IVISCOPE_ATTR_WIDTH_CONDITION (IVI_CLASS_ATTR_BASE + 504)          /* ViInt32, R/W */
#define IVISCOPE_ATTR_MEAS_HIGH_REF (IVI_CLASS_ATTR_BASE + 607)            /* ViReal64, R/W */
#define IVISCOPE_ATTR_MEAS_LOW_REF (IVI_CLASS_ATTR_BASE + 608)             /* ViReal64, R/W */
#define IVISCOPE_ATTR_MEAS_MID_REF (IVI_CLASS_ATTR_BASE + 609)             /* ViReal64, R/W */
#define IVISCOPE_ATTR_AC_LINE_TRIGGER_SLOPE (IVI_CLASS_ATTR_BASE + 701)    /* ViInt32, R/W */

/* ---- Attribute and parameter values --------------------------------------- */

/* Vertical coupling; trigger coupling takes AC and DC too. */
#define IVISCOPE_VAL_AC 0
#define IVISCOPE_VAL_DC 1
#define IVISCOPE_VAL_GND 2

/* Trigger coupling. */
#define IVISCOPE_VAL_HF_REJECT 3
#define IVISCOPE_VAL_LF_REJECT 4
#define IVISCOPE_VAL_NOISE_REJECT 5

/* Trigger slope. */
#define IVISCOPE_VAL_NEGATIVE 0
#define IVISCOPE_VAL_POSITIVE 1

/* Trigger type. */
#define IVISCOPE_VAL_EDGE_TRIGGER 1
#define IVISCOPE_VAL_WIDTH_TRIGGER 2
#define IVISCOPE_VAL_RUNT_TRIGGER 3
#define IVISCOPE_VAL_GLITCH_TRIGGER 4
#define IVISCOPE_VAL_TV_TRIGGER 5
#define IVISCOPE_VAL_IMMEDIATE_TRIGGER 6
#define IVISCOPE_VAL_AC_LINE_TRIGGER 7

/* Acquisition status. */
#define IVISCOPE_VAL_ACQ_IN_PROGRESS 0
#define IVISCOPE_VAL_ACQ_COMPLETE 1
#define IVISCOPE_VAL_ACQ_STATUS_UNKNOWN (-1)

/* Acquisition type. */
#define IVISCOPE_VAL_NORMAL 0
#define IVISCOPE_VAL_PEAK_DETECT 1
#define IVISCOPE_VAL_HI_RES 2
#define IVISCOPE_VAL_ENVELOPE 3
#define IVISCOPE_VAL_AVERAGE 4

/* MaxTimeMilliseconds of the Read functions: return at once, or wait without
 * a time limit. */
#define IVISCOPE_VAL_MAX_TIME_IMMEDIATE 0
#define IVISCOPE_VAL_MAX_TIME_INFINITE (-1)

/* ---- Status codes ----------------------------------------------------------- */
/* What the driver returns, besides 0 and the session library's own codes.
 * Any COM failure without an IVI code of its own is returned as
 * KELDARION_ERROR_UNMAPPED_COM_STATUS. */

#define IVI_ERROR_CANNOT_RECOVER (IVI_ERROR_BASE + 0x00)
#define IVI_ERROR_INSTRUMENT_STATUS (IVI_ERROR_BASE + 0x01)
#define IVI_ERROR_CANNOT_OPEN_FILE (IVI_ERROR_BASE + 0x02)
#define IVI_ERROR_READING_FILE (IVI_ERROR_BASE + 0x03)
#define IVI_ERROR_WRITING_FILE (IVI_ERROR_BASE + 0x04)
#define IVI_ERROR_INVALID_PATHNAME (IVI_ERROR_BASE + 0x0B)
#define IVI_ERROR_INVALID_ATTRIBUTE (IVI_ERROR_BASE + 0x0C)
#define IVI_ERROR_IVI_ATTR_NOT_WRITABLE (IVI_ERROR_BASE + 0x0D)
#define IVI_ERROR_IVI_ATTR_NOT_READABLE (IVI_ERROR_BASE + 0x0E)
#define IVI_ERROR_INVALID_VALUE (IVI_ERROR_BASE + 0x10)
#define IVI_ERROR_FUNCTION_NOT_SUPPORTED (IVI_ERROR_BASE + 0x11)
#define IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED (IVI_ERROR_BASE + 0x12)
#define IVI_ERROR_VALUE_NOT_SUPPORTED (IVI_ERROR_BASE + 0x13)
#define IVI_ERROR_TYPES_DO_NOT_MATCH (IVI_ERROR_BASE + 0x15)
#define IVI_ERROR_NOT_INITIALIZED (IVI_ERROR_BASE + 0x1D)
#define IVI_ERROR_UNKNOWN_CHANNEL_NAME (IVI_ERROR_BASE + 0x20)
#define IVI_ERROR_TOO_MANY_OPEN_FILES (IVI_ERROR_BASE + 0x23)
#define IVI_ERROR_CHANNEL_NAME_REQUIRED (IVI_ERROR_BASE + 0x44)
#define IVI_ERROR_MISSING_OPTION_NAME (IVI_ERROR_BASE + 0x49)
#define IVI_ERROR_MISSING_OPTION_VALUE (IVI_ERROR_BASE + 0x4A)
#define IVI_ERROR_BAD_OPTION_NAME (IVI_ERROR_BASE + 0x4B)
#define IVI_ERROR_BAD_OPTION_VALUE (IVI_ERROR_BASE + 0x4C)
#define IVI_ERROR_OUT_OF_MEMORY (IVI_ERROR_BASE + 0x56)
#define IVI_ERROR_OPERATION_PENDING (IVI_ERROR_BASE + 0x57)
/* IVI_ERROR_NULL_POINTER (0x58) comes with ivi/visatype.h. */
#define IVI_ERROR_UNEXPECTED_RESPONSE (IVI_ERROR_BASE + 0x59)
#define IVI_ERROR_FILE_NOT_FOUND (IVI_ERROR_BASE + 0x5B)
#define IVI_ERROR_INVALID_FILE_FORMAT (IVI_ERROR_BASE + 0x5C)
#define IVI_ERROR_STATUS_NOT_AVAILABLE (IVI_ERROR_BASE + 0x5D)
#define IVI_ERROR_ID_QUERY_FAILED (IVI_ERROR_BASE + 0x5E)
#define IVI_ERROR_RESET_FAILED (IVI_ERROR_BASE + 0x5F)
#define IVI_ERROR_RESOURCE_UNKNOWN (IVI_ERROR_BASE + 0x60)
#define IVI_ERROR_ALREADY_INITIALIZED (IVI_ERROR_BASE + 0x61)
#define IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE (IVI_ERROR_BASE + 0x62)
#define IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR (IVI_ERROR_BASE + 0x63)
#define IVI_ERROR_INVALID_RANGE_IN_SELECTOR (IVI_ERROR_BASE + 0x64)
#define IVI_ERROR_UNKNOWN_NAME_IN_SELECTOR (IVI_ERROR_BASE + 0x65)
#define IVI_ERROR_BADLY_FORMED_SELECTOR (IVI_ERROR_BASE + 0x66)
#define IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER (IVI_ERROR_BASE + 0x67)

#define IVI_WARN_NSUP_ID_QUERY (IVI_WARN_BASE + 0x65)
#define IVI_WARN_NSUP_RESET (IVI_WARN_BASE + 0x66)
#define IVI_WARN_NSUP_SELF_TEST (IVI_WARN_BASE + 0x67)
#define IVI_WARN_NSUP_ERROR_QUERY (IVI_WARN_BASE + 0x68)
#define IVI_WARN_NSUP_REV_QUERY (IVI_WARN_BASE + 0x69)

#define IVISCOPE_ERROR_CHANNEL_NOT_ENABLED (IVI_CLASS_ERROR_BASE + 1)
#define IVISCOPE_ERROR_UNABLE_TO_PERFORM_MEASUREMENT (IVI_CLASS_ERROR_BASE + 2)
#define IVISCOPE_ERROR_MAX_TIME_EXCEEDED (IVI_CLASS_ERROR_BASE + 3)
#define IVISCOPE_ERROR_INVALID_ACQ_TYPE (IVI_CLASS_ERROR_BASE + 4)
#define IVISCOPE_WARN_INVALID_WFM_ELEMENT (IVI_CLASS_WARN_BASE + 1)

#define KELDARION_ERROR_PERSONALITY_NOT_ACTIVE (IVI_SPECIFIC_ERROR_BASE + 0x211)
#define KELDARION_ERROR_PERSONALITY_NOT_INSTALLED (IVI_SPECIFIC_ERROR_BASE + 0x212)
#define KELDARION_ERROR_IO_GENERAL (IVI_SPECIFIC_ERROR_BASE + 0x214)
#define KELDARION_ERROR_IO_TIMEOUT (IVI_SPECIFIC_ERROR_BASE + 0x215)
#define KELDARION_ERROR_MODEL_NOT_SUPPORTED (IVI_SPECIFIC_ERROR_BASE + 0x216)
#define KELDARION_ERROR_UNMAPPED_COM_STATUS ((ViStatus)(0 - 0x7FFFFFFF - 1))

/* Channel selectors: a range such as "Channel1-Channel8" makes at most
 * KELDARION_MAX_RANGE_NAMES names (more, or a number beyond 2147483647, give
 * IVI_ERROR_INVALID_RANGE_IN_SELECTOR); a selector makes at most
 * KELDARION_MAX_SELECTOR_PATHS paths and KELDARION_MAX_SELECTOR_NAMES names
 * over all its paths and levels (more give IVI_ERROR_BADLY_FORMED_SELECTOR). */
#define KELDARION_MAX_RANGE_NAMES 1024
#define KELDARION_MAX_SELECTOR_PATHS 4096
#define KELDARION_MAX_SELECTOR_NAMES 65536

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Session ---------------------------------------------------------------- */

KELDARION_API ViStatus _VI_FUNC Keldarion_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                               ViSession* Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery,
                                                          ViBoolean Reset, ViConstString OptionString,
                                                          ViSession* Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_close(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_LockSession(ViSession Vi, ViBoolean* CallerHasLock);
KELDARION_API ViStatus _VI_FUNC Keldarion_UnlockSession(ViSession Vi, ViBoolean* CallerHasLock);

/* ---- Errors ------------------------------------------------------------------ */

/* With Vi = VI_NULL: the calling thread's error (a failed init leaves its
 * error there). */
KELDARION_API ViStatus _VI_FUNC Keldarion_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize,
                                                   ViChar Description[]);
KELDARION_API ViStatus _VI_FUNC Keldarion_ClearError(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_error_message(ViSession Vi, ViStatus ErrorCode,
                                                        ViChar ErrorMessage[256]);

/* ---- Attributes ------------------------------------------------------------- */
/* ChannelName is a channel selector for the channel attributes and is not
 * looked at for the others. */

KELDARION_API ViStatus _VI_FUNC Keldarion_GetAttributeViInt32(ViSession Vi, ViConstString ChannelName,
                                                              ViAttr AttributeId, ViInt32* AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_GetAttributeViReal64(ViSession Vi, ViConstString ChannelName,
                                                               ViAttr AttributeId, ViReal64* AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_GetAttributeViBoolean(ViSession Vi, ViConstString ChannelName,
                                                                ViAttr AttributeId, ViBoolean* AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_GetAttributeViSession(ViSession Vi, ViConstString ChannelName,
                                                                ViAttr AttributeId, ViSession* AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_GetAttributeViString(ViSession Vi, ViConstString ChannelName,
                                                               ViAttr AttributeId, ViInt32 BufferSize,
                                                               ViChar AttributeValue[]);
KELDARION_API ViStatus _VI_FUNC Keldarion_SetAttributeViInt32(ViSession Vi, ViConstString ChannelName,
                                                              ViAttr AttributeId, ViInt32 AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_SetAttributeViReal64(ViSession Vi, ViConstString ChannelName,
                                                               ViAttr AttributeId, ViReal64 AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_SetAttributeViBoolean(ViSession Vi, ViConstString ChannelName,
                                                                ViAttr AttributeId, ViBoolean AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_SetAttributeViSession(ViSession Vi, ViConstString ChannelName,
                                                                ViAttr AttributeId, ViSession AttributeValue);
KELDARION_API ViStatus _VI_FUNC Keldarion_SetAttributeViString(ViSession Vi, ViConstString ChannelName,
                                                               ViAttr AttributeId, ViConstString AttributeValue);

/* ---- Inherent functions ------------------------------------------------------- */

KELDARION_API ViStatus _VI_FUNC Keldarion_revision_query(ViSession Vi, ViChar DriverRev[256],
                                                         ViChar InstrRev[256]);
KELDARION_API ViStatus _VI_FUNC Keldarion_error_query(ViSession Vi, ViInt32* ErrorCode, ViChar ErrorMessage[256]);
KELDARION_API ViStatus _VI_FUNC Keldarion_self_test(ViSession Vi, ViInt16* TestResult, ViChar TestMessage[256]);
KELDARION_API ViStatus _VI_FUNC Keldarion_reset(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_ResetWithDefaults(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_Disable(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_InvalidateAllAttributes(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_ClearInterchangeWarnings(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_ResetInterchangeCheck(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize, ViChar Record[]);
KELDARION_API ViStatus _VI_FUNC Keldarion_GetNextInterchangeWarning(ViSession Vi, ViInt32 BufferSize,
                                                                    ViChar InterchangeWarning[]);

/* ---- Acquisition ----------------------------------------------------------------- */

KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureAcquisitionRecord(ViSession Vi, ViReal64 TimePerRecord,
                                                                     ViInt32 MinNumPts,
                                                                     ViReal64 AcquisitionStartTime);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureAcquisitionType(ViSession Vi, ViInt32 AcquisitionType);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureInterpolation(ViSession Vi, ViInt32 Interpolation);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureNumAverages(ViSession Vi, ViInt32 NumAverages);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureNumEnvelopes(ViSession Vi, ViInt32 NumEnvelopes);
KELDARION_API ViStatus _VI_FUNC Keldarion_ActualRecordLength(ViSession Vi, ViInt32* ActualRecordLength);
KELDARION_API ViStatus _VI_FUNC Keldarion_SampleRate(ViSession Vi, ViReal64* SampleRate);
KELDARION_API ViStatus _VI_FUNC Keldarion_SampleMode(ViSession Vi, ViInt32* SampleMode);

/* ---- Trigger -------------------------------------------------------------------- */

KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureTrigger(ViSession Vi, ViInt32 TriggerType, ViReal64 Holdoff);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureTriggerCoupling(ViSession Vi, ViInt32 Coupling);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureTriggerModifier(ViSession Vi, ViInt32 TriggerModifier);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureInitiateContinuous(ViSession Vi,
                                                                      ViBoolean ContinuousAcquisition);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureEdgeTriggerSource(ViSession Vi, ViConstString Source,
                                                                     ViReal64 Level, ViInt32 Slope);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureGlitchTriggerSource(ViSession Vi, ViConstString Source,
                                                                       ViReal64 Level, ViReal64 Width,
                                                                       ViInt32 Polarity, ViInt32 Condition);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureRuntTriggerSource(ViSession Vi, ViConstString Source,
                                                                     ViReal64 ThresholdLow,
                                                                     ViReal64 ThresholdHigh, ViInt32 Polarity);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureTVTriggerSource(ViSession Vi, ViConstString Source,
                                                                   ViInt32 SignalFormat, ViInt32 Event,
                                                                   ViInt32 Polarity);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureTVTriggerLineNumber(ViSession Vi, ViInt32 LineNumber);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureWidthTriggerSource(ViSession Vi, ViConstString Source,
                                                                      ViReal64 Level, ViReal64 ThresholdLow,
                                                                      ViReal64 ThresholdHigh, ViInt32 Polarity,
                                                                      ViInt32 Condition);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureAcLineTriggerSlope(ViSession Vi, ViInt32 Slope);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureRefLevels(ViSession Vi, ViReal64 Low, ViReal64 Mid,
                                                             ViReal64 High);

/* ---- Channels ------------------------------------------------------------------- */
/* Channel is a channel selector: a name such as "Channel1", a list
 * "Channel1,Channel3", a bracketed list "[Channel1,Channel2]" or a range
 * "Channel1-Channel4". The configuration functions take every channel it
 * names; the others take the first and refuse ranges. */

KELDARION_API ViStatus _VI_FUNC Keldarion_GetChannelName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize,
                                                         ViChar Name[]);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureChannel(ViSession Vi, ViConstString Channel, ViReal64 Range,
                                                           ViReal64 Offset, ViInt32 Coupling,
                                                           ViReal64 ProbeAttenuation, ViBoolean Enabled);
KELDARION_API ViStatus _VI_FUNC Keldarion_ConfigureChanCharacteristics(ViSession Vi, ViConstString Channel,
                                                                       ViReal64 InputImpedance,
                                                                       ViReal64 MaxInputFrequency);
KELDARION_API ViStatus _VI_FUNC Keldarion_AutoProbeSenseValue(ViSession Vi, ViConstString Channel,
                                                              ViReal64* AutoProbeSenseValue);

/* ---- Measurements ------------------------------------------------------------------ */

KELDARION_API ViStatus _VI_FUNC Keldarion_InitiateAcquisition(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_Abort(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_AcquisitionStatus(ViSession Vi, ViInt32* Status);
KELDARION_API ViStatus _VI_FUNC Keldarion_AutoSetup(ViSession Vi);
KELDARION_API ViStatus _VI_FUNC Keldarion_IsInvalidWfmElement(ViSession Vi, ViReal64 ElementValue,
                                                              ViBoolean* IsInvalid);

/* Waveforms in volts: at most WaveformSize points are copied and
 * ActualPoints says how many; InitialX is the time of the first point and
 * XIncrement the time between points. */
KELDARION_API ViStatus _VI_FUNC Keldarion_FetchWaveform(ViSession Vi, ViConstString Channel, ViInt32 WaveformSize,
                                                        ViReal64 WaveformArray[], ViInt32* ActualPoints,
                                                        ViReal64* InitialX, ViReal64* XIncrement);
KELDARION_API ViStatus _VI_FUNC Keldarion_ReadWaveform(ViSession Vi, ViConstString Channel, ViInt32 WaveformSize,
                                                       ViInt32 MaxTimeMilliseconds, ViReal64 WaveformArray[],
                                                       ViInt32* ActualPoints, ViReal64* InitialX,
                                                       ViReal64* XIncrement);
KELDARION_API ViStatus _VI_FUNC Keldarion_FetchMinMaxWaveform(ViSession Vi, ViConstString Channel,
                                                              ViInt32 WaveformSize, ViReal64 MinWaveform[],
                                                              ViReal64 MaxWaveform[], ViInt32* ActualPoints,
                                                              ViReal64* InitialX, ViReal64* XIncrement);
KELDARION_API ViStatus _VI_FUNC Keldarion_ReadMinMaxWaveform(ViSession Vi, ViConstString Channel,
                                                             ViInt32 WaveformSize, ViInt32 MaxTimeMilliseconds,
                                                             ViReal64 MinWaveform[], ViReal64 MaxWaveform[],
                                                             ViInt32* ActualPoints, ViReal64* InitialX,
                                                             ViReal64* XIncrement);
KELDARION_API ViStatus _VI_FUNC Keldarion_FetchWaveformMeasurement(ViSession Vi, ViConstString Channel,
                                                                   ViInt32 MeasFunction, ViReal64* Measurement);
KELDARION_API ViStatus _VI_FUNC Keldarion_ReadWaveformMeasurement(ViSession Vi, ViConstString Channel,
                                                                  ViInt32 MeasFunction,
                                                                  ViInt32 MaxTimeMilliseconds,
                                                                  ViReal64* Measurement);

#ifdef __cplusplus
}
#endif

#endif /* KELDARION_H */
