/* The inherent and IviScope functions on a simulated instrument: what they
 * answer, what they refuse, and the null pointers they test first; and the
 * card errors of an instrument on cards. */
#include <math.h>
#include <string.h>

#include "client.h"

/* Its length less one drops the terminating NUL, so the strncmp in check_not_supported compares
   only this fixed prefix, and the member's display name is looked for anywhere after it. */
static const char kNotSupported[] = "Keldarion: Does not support this class-compliant feature: method ";

/* The error recorded for a member that the driver does not support. */
static void check_not_supported(ViSession vi, const char* display) {
  ViStatus code = 0;
  ViChar description[512] = "";
  /* Reading the session's error also clears it, so each call of this helper consumes the error
     that the refused call just before it recorded. */
  CHECK_STATUS(Keldarion_GetError(vi, &code, sizeof description, description), VI_SUCCESS);
  CHECK_STATUS(code, IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  CHECK(strncmp(description, kNotSupported, sizeof kNotSupported - 1) == 0);
  CHECK(strstr(description, display) != NULL);
}

/* Each output starts at a sentinel (-1, "unchanged", "x"), so a check that passes shows the driver
   wrote the value. */
static void inherent_functions(void) {
  const ViSession vi = kd_open_simulated();
  ViChar driverRev[256] = "";
  ViChar instrRev[256] = "";
  ViInt16 result = -1;
  ViChar message[256] = "unchanged";
  ViInt32 code = -1;
  ViChar record[8] = "x";

  /* The simulated instrument reports its revision with a "Sim" prefix before the driver's own
     number. */
  CHECK_STATUS(Keldarion_revision_query(vi, driverRev, instrRev), VI_SUCCESS);
  CHECK_TEXT(driverRev, "1.2.0.0");
  CHECK_TEXT(instrRev, "Sim1.2.0.0");

  /* The self-test is not supported: its warning, and the outputs it set. */
  CHECK_STATUS(Keldarion_self_test(vi, &result, message), IVI_WARN_NSUP_SELF_TEST);
  /* A refused self-test still fills its outputs: result 0 and an empty message over the
     "unchanged" sentinel. */
  CHECK(result == 0);
  CHECK_TEXT(message, "");

  /* The message buffer is reused; only the code is checked here. */
  CHECK_STATUS(Keldarion_error_query(vi, &code, message), VI_SUCCESS);
  CHECK(code == 0);

  CHECK_STATUS(Keldarion_reset(vi), VI_SUCCESS);
  CHECK_STATUS(Keldarion_ResetWithDefaults(vi), VI_SUCCESS);
  CHECK_STATUS(Keldarion_Disable(vi), VI_SUCCESS);
  CHECK_STATUS(Keldarion_InvalidateAllAttributes(vi), VI_SUCCESS);
  /* With no coercions recorded, the 8-byte record buffer is overwritten with the empty string. */
  CHECK_STATUS(Keldarion_GetNextCoercionRecord(vi, sizeof record, record), VI_SUCCESS);
  CHECK_TEXT(record, "");

  /* The refusal's recorded error is read and cleared by check_not_supported on the next line. */
  CHECK_STATUS(Keldarion_ClearInterchangeWarnings(vi), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  check_not_supported(vi, "ClearInterchangeWarnings");
  CHECK_STATUS(Keldarion_ResetInterchangeCheck(vi), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  /* The record is refilled with "x" so the next check shows the refused call left the buffer
     untouched. */
  strcpy(record, "x");
  CHECK_STATUS(Keldarion_GetNextInterchangeWarning(vi, sizeof record, record), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  CHECK_TEXT(record, "x");
  kd_close(vi);
}

static void acquisition_and_trigger_functions(void) {
  const ViSession vi = kd_open_simulated();
  ViInt32 points = 0;
  ViInt32 status = -2;
  ViReal64 rate = 0;
  ViChar source[32] = "";
  ViInt32 slope = -1;
  ViInt32 mode = 5;

  /* The test expects a sample rate equal to the reciprocal of the first argument; both are powers
     of two, so the comparison needs no rounding slack. */
  CHECK_STATUS(Keldarion_ConfigureAcquisitionRecord(vi, 1.0 / 1048576, 2048, 0.0), VI_SUCCESS);
  CHECK_STATUS(Keldarion_ActualRecordLength(vi, &points), VI_SUCCESS);
  CHECK(points == 2048);
  CHECK_STATUS(Keldarion_SampleRate(vi, &rate), VI_SUCCESS);
  CHECK_REAL(rate, 1048576.0);
  CHECK_STATUS(Keldarion_ConfigureAcquisitionType(vi, IVISCOPE_VAL_NORMAL), VI_SUCCESS);
  /* An unsupported value of a supported function gives VALUE_NOT_SUPPORTED, not
     FUNCTION_NOT_SUPPORTED. */
  CHECK_STATUS(Keldarion_ConfigureAcquisitionType(vi, IVISCOPE_VAL_AVERAGE), IVI_ERROR_VALUE_NOT_SUPPORTED);
  CHECK_STATUS(Keldarion_ConfigureNumAverages(vi, 4), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  /* The recorded display name is the property's, not the C function's. */
  check_not_supported(vi, "IIviScopeAcquisition.NumberOfAverages");
  /* A failed read leaves its output alone. */
  CHECK_STATUS(Keldarion_SampleMode(vi, &mode), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  CHECK(mode == 5);

  CHECK_STATUS(Keldarion_ConfigureTrigger(vi, IVISCOPE_VAL_EDGE_TRIGGER, 0.0), VI_SUCCESS);
  /* The source is a plain string, read back unchanged through the trigger-source attribute with
     the empty selector. */
  CHECK_STATUS(Keldarion_ConfigureEdgeTriggerSource(vi, "VAL_EXTERNAL", 0.5, IVISCOPE_VAL_NEGATIVE), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViString(vi, "", IVISCOPE_ATTR_TRIGGER_SOURCE, sizeof source, source),
               VI_SUCCESS);
  CHECK_TEXT(source, "VAL_EXTERNAL");
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVISCOPE_ATTR_TRIGGER_SLOPE, &slope), VI_SUCCESS);
  CHECK(slope == IVISCOPE_VAL_NEGATIVE);
  CHECK_STATUS(Keldarion_ConfigureTriggerCoupling(vi, IVISCOPE_VAL_AC), VI_SUCCESS);
  CHECK_STATUS(Keldarion_ConfigureInitiateContinuous(vi, VI_TRUE), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  CHECK_STATUS(Keldarion_ConfigureRefLevels(vi, 0.1, 0.5, 0.9), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  /* The runt trigger sets its source, then says the rest is not supported. */
  CHECK_STATUS(Keldarion_ConfigureRuntTriggerSource(vi, "Channel1", 0.1, 0.9, 1), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  CHECK_STATUS(Keldarion_GetAttributeViString(vi, "", IVISCOPE_ATTR_TRIGGER_SOURCE, sizeof source, source),
               VI_SUCCESS);
  /* The source from the refused runt call is what is read back, so the call wrote it before
     failing. */
  CHECK_TEXT(source, "Channel1");

  CHECK_STATUS(Keldarion_InitiateAcquisition(vi), VI_SUCCESS);
  CHECK_STATUS(Keldarion_AcquisitionStatus(vi, &status), VI_SUCCESS);
  /* On the simulated instrument the acquisition is complete right after it is initiated, with no
     wait in between. */
  CHECK(status == IVISCOPE_VAL_ACQ_COMPLETE);
  /* Abort after a completed acquisition still succeeds. */
  CHECK_STATUS(Keldarion_Abort(vi), VI_SUCCESS);
  CHECK_STATUS(Keldarion_AutoSetup(vi), IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  kd_close(vi);
}

static void channel_names_and_invalid_elements(void) {
  const ViSession vi = kd_open_simulated();
  ViChar name[16] = "";
  ViBoolean invalid = 7;
  CHECK_STATUS(Keldarion_GetChannelName(vi, 1, sizeof name, name), VI_SUCCESS);
  CHECK_TEXT(name, "Channel1");
  /* Too small a buffer: what fits, and the size needed. */
  CHECK_STATUS(Keldarion_GetChannelName(vi, 1, 4, name), (ViStatus)sizeof "Channel1");
  CHECK_TEXT(name, "Cha");
  /* The simulated instrument has one channel, so index 2 is out of range and only a negative
     status is required. */
  CHECK(Keldarion_GetChannelName(vi, 2, sizeof name, name) < 0);

  /* invalid starts at 7, neither VI_TRUE nor VI_FALSE, so both outcomes must be written by the
     driver. */
  CHECK_STATUS(Keldarion_IsInvalidWfmElement(vi, NAN, &invalid), VI_SUCCESS);
  CHECK(invalid == VI_TRUE);
  CHECK_STATUS(Keldarion_IsInvalidWfmElement(vi, 1.5, &invalid), VI_SUCCESS);
  CHECK(invalid == VI_FALSE);
  kd_close(vi);
}

/* Each output pointer a function tests, NULL: the status and the text that
 * names it, before the driver is asked anything. */
static void null_output_pointers(void) {
  const ViSession vi = kd_open_simulated();
  ViChar text[256];
  /* Each refusal is followed by CHECK_ERROR, which also clears the recorded error so the next pair
     starts from none. */
  CHECK_STATUS(Keldarion_error_query(vi, NULL, text), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter ErrorCode is VI_NULL.");
  CHECK_STATUS(Keldarion_self_test(vi, NULL, text), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter TestResult is VI_NULL.");
  CHECK_STATUS(Keldarion_IsInvalidWfmElement(vi, 1.0, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter IsInvalid is VI_NULL.");
  CHECK_STATUS(Keldarion_ActualRecordLength(vi, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter ActualRecordLength is VI_NULL.");
  CHECK_STATUS(Keldarion_SampleRate(vi, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter SampleRate is VI_NULL.");
  CHECK_STATUS(Keldarion_SampleMode(vi, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter SampleMode is VI_NULL.");
  CHECK_STATUS(Keldarion_AcquisitionStatus(vi, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter Status is VI_NULL.");
  CHECK_STATUS(Keldarion_AutoProbeSenseValue(vi, "Channel1", NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter AutoProbeSenseValue is VI_NULL.");
  CHECK_STATUS(Keldarion_FetchWaveformMeasurement(vi, "Channel1", 0, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter Measurement is VI_NULL.");
  CHECK_STATUS(Keldarion_ReadWaveformMeasurement(vi, "Channel1", 0, 100, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter Measurement is VI_NULL.");
  /* The pointer comes before the selector. */
  CHECK_STATUS(Keldarion_AutoProbeSenseValue(vi, "[bad", NULL), IVI_ERROR_NULL_POINTER);
  /* The text names the pointer, not the malformed "[bad" selector, so the pointer is tested first. */
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter AutoProbeSenseValue is VI_NULL.");
  /* With VI_NULL the text goes to the thread. */
  CHECK_STATUS(Keldarion_SampleRate(VI_NULL, NULL), IVI_ERROR_NULL_POINTER);
  /* The error recorded without a session is read back through VI_NULL as the thread's. */
  CHECK_ERROR(VI_NULL, IVI_ERROR_NULL_POINTER, "Parameter SampleRate is VI_NULL.");
  kd_close(vi);
}

/* A card error reaches the caller with the driver's text, ErrorQuery hands
 * it out once, so the usual loop "query until the code is 0" ends, and only
 * the session whose card failed has it. */
static void card_errors_drain(void) {
  /* The cards and the simulated instrument are separate resources, so both sessions stay open
     together. */
  const ViSession cards = kd_open_cards();
  const ViSession simulated = kd_open_simulated();
  ViInt32 code = -1;
  ViChar message[256] = "";
  int queries = 0;

  /* 50 V is more than the card's range. */
  CHECK_STATUS(Keldarion_ConfigureChannel(cards, "Channel1", 100.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE),
               IVI_ERROR_INSTRUMENT_STATUS);
  /* This is the driver's own text for the code; the status table's text for
     IVI_ERROR_INSTRUMENT_STATUS, checked in error_message_gives_the_status_tables_text, is worded
     differently. */
  CHECK_ERROR(cards, IVI_ERROR_INSTRUMENT_STATUS,
              "Keldarion: Instrument error detected.  Use ErrorQuery() to determine error(s).");

  /* The simulated session has no card error: code 0 and "No error.". */
  CHECK_STATUS(Keldarion_error_query(simulated, &code, message), VI_SUCCESS);
  CHECK(code == 0);
  CHECK_TEXT(message, "No error.");

  /* queries is capped at 4 so the loop ends even if code never reaches 0; exactly two calls are
     expected, the card error and then code 0. */
  do {
    CHECK_STATUS(Keldarion_error_query(cards, &code, message), VI_SUCCESS);
    if (++queries == 1) {
      CHECK(code == 0x107);
      /* 15 is the length of "Parameter 30010", so only that prefix of the message is compared. */
      CHECK(strncmp(message, "Parameter 30010", 15) == 0);
    }
  } while (code != 0 && queries < 4);
  CHECK(queries == 2);
  CHECK_TEXT(message, "No error.");
  kd_close(simulated);
  kd_close(cards);
}

/* The {0, 0} entry ends the table; main stops at the first entry whose name is null. */
const KdTest kd_function_tests[] = {
    {"inherent_functions", inherent_functions},
    {"acquisition_and_trigger_functions", acquisition_and_trigger_functions},
    {"channel_names_and_invalid_elements", channel_names_and_invalid_elements},
    {"null_output_pointers", null_output_pointers},
    {"card_errors_drain", card_errors_drain},
    {0, 0},
};
