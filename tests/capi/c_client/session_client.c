/* Opening and closing sessions, the errors of a failed init, sessions side by
 * side, the session lock, and the error functions. */
#include <string.h>

#include "client.h"

/* Leaves a known error as the calling thread's: an unknown attribute. */
static void record_thread_error(void) {
  ViInt32 value = 0;
  /* The attribute is unknown, so its error is recorded as the calling thread's; the tests that use
     this helper expect that error with an empty description. */
  CHECK_STATUS(Keldarion_GetAttributeViInt32(VI_NULL, "", 1250000, &value), IVI_ERROR_INVALID_ATTRIBUTE);
}

static void init_without_a_session_pointer(void) {
  /* The earlier error is recorded first so the final CHECK_ERROR can tell whether the two inits
     recorded anything. */
  record_thread_error();
  CHECK_STATUS(Keldarion_init("PXI0::5::INSTR", VI_FALSE, VI_FALSE, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_STATUS(Keldarion_InitWithOptions("PXI0::5::INSTR", VI_FALSE, VI_FALSE, "Simulate=true", NULL),
               IVI_ERROR_NULL_POINTER);
  /* Nothing was recorded: the thread's error is the earlier one. */
  CHECK_ERROR(VI_NULL, IVI_ERROR_INVALID_ATTRIBUTE, "");
}

static void failed_init_leaves_its_error_to_the_thread(void) {
  /* vi starts at a non-null sentinel so the check below shows a failed init writes VI_NULL. */
  ViSession vi = 12345;
  ViStatus code = 0;
  ViChar description[512] = "";
  /* "maybe" is not a value the Simulate option takes. */
  CHECK_STATUS(Keldarion_InitWithOptions("PXI0::5::INSTR", VI_FALSE, VI_FALSE, "Simulate=maybe", &vi),
               IVI_ERROR_BAD_OPTION_VALUE);
  CHECK(vi == VI_NULL);
  CHECK_STATUS(Keldarion_GetError(VI_NULL, &code, sizeof description, description), VI_SUCCESS);
  CHECK_STATUS(code, IVI_ERROR_BAD_OPTION_VALUE);
  /* The driver's own description, not the status table's wording. */
  CHECK(strncmp(description, "Keldarion: ", 11) == 0);
  CHECK(strstr(description, "maybe") != NULL);

  /* Without cards nor simulation there is no instrument. */
  vi = 12345;
  /* Only failure, a cleared handle and some description are required here, not a particular code. */
  CHECK(Keldarion_init("TCPIP::nowhere::inst0::INSTR", VI_FALSE, VI_FALSE, &vi) < 0);
  CHECK(vi == VI_NULL);
  CHECK_STATUS(Keldarion_GetError(VI_NULL, &code, sizeof description, description), VI_SUCCESS);
  CHECK(code < 0 && description[0] != '\0');
}

/* Only a well-formed resource descriptor stands for the cards; a name that
 * names nothing is an unknown resource, and cards a session holds are in use. */
static void init_opens_only_what_was_named(void) {
  ViSession vi = 12345;
  ViSession second = 12345;
  ViSession cards;
  /* A name that is not a resource descriptor is an unknown resource, and the description echoes
     it. */
  CHECK_STATUS(Keldarion_InitWithOptions("Nothing", VI_FALSE, VI_FALSE, "", &vi), IVI_ERROR_RESOURCE_UNKNOWN);
  CHECK(vi == VI_NULL);
  CHECK_ERROR(VI_NULL, IVI_ERROR_RESOURCE_UNKNOWN, "Keldarion: Unknown resource.\r\nResource descriptor = Nothing.");
  /* The empty descriptor fails the same way, echoed as nothing before the final period. */
  CHECK_STATUS(Keldarion_init("", VI_FALSE, VI_FALSE, &vi), IVI_ERROR_RESOURCE_UNKNOWN);
  CHECK_ERROR(VI_NULL, IVI_ERROR_RESOURCE_UNKNOWN, "Keldarion: Unknown resource.\r\nResource descriptor = .");

  /* Any numbers name the local cards. */
  CHECK_STATUS(Keldarion_InitWithOptions("PXI3::17::INSTR", VI_FALSE, VI_FALSE, "", &cards), VI_SUCCESS);
  /* The cards are held by the session above, so a second open fails with the in-use text. */
  CHECK_STATUS(Keldarion_InitWithOptions("PXI0::1::INSTR", VI_FALSE, VI_FALSE, "", &second),
               IVI_ERROR_RESOURCE_UNKNOWN);
  CHECK(second == VI_NULL);
  CHECK_ERROR(VI_NULL, IVI_ERROR_RESOURCE_UNKNOWN,
              "Keldarion: Unknown resource.\r\nResource descriptor = PXI0::1::INSTR. The resource is in use: another "
              "instrument session of this process holds its cards.");
  kd_close(cards);
  /* After close the cards open again, so closing released them. */
  second = kd_open_cards();
  kd_close(second);
}

static void a_closed_session_is_refused(void) {
  const ViSession vi = kd_open_simulated();
  ViInt32 count = 0;
  ViChar text[64] = "unchanged";
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVI_ATTR_CHANNEL_COUNT, &count), VI_SUCCESS);
  CHECK(count == 1);
  kd_close(vi);

  record_thread_error();
  /* count is preset so the check after the refused read shows the output was left alone. */
  count = 7;
  /* A closed handle gets the session library's status, the same one as VI_NULL and unknown
     handles. */
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVI_ATTR_CHANNEL_COUNT, &count), kd_unknown_session_status());
  CHECK(count == 7);
  CHECK_STATUS(Keldarion_reset(vi), kd_unknown_session_status());
  CHECK_STATUS(Keldarion_ConfigureChannel(vi, "Channel1", 1.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE),
               kd_unknown_session_status());
  CHECK_STATUS(Keldarion_GetChannelName(vi, 1, sizeof text, text), kd_unknown_session_status());
  CHECK_TEXT(text, "unchanged");
  /* Closing an already closed session is refused the same way. */
  CHECK_STATUS(Keldarion_close(vi), kd_unknown_session_status());
  /* The session library's status comes without a text of the driver's. */
  CHECK_ERROR(VI_NULL, IVI_ERROR_INVALID_ATTRIBUTE, "");
}

static void functions_that_need_a_session_refuse_vi_null(void) {
  ViReal64 rate = 0;
  record_thread_error();
  /* VI_NULL is refused by the session library, as a closed handle is, and recorded nothing either. */
  CHECK_STATUS(Keldarion_reset(VI_NULL), kd_unknown_session_status());
  CHECK_STATUS(Keldarion_SampleRate(VI_NULL, &rate), kd_unknown_session_status());
  CHECK_STATUS(Keldarion_close(VI_NULL), kd_unknown_session_status());
  CHECK_ERROR(VI_NULL, IVI_ERROR_INVALID_ATTRIBUTE, "");
}

static void two_sessions_at_once(void) {
  const ViSession first = kd_open_simulated();
  const ViSession second = kd_open_simulated();
  ViReal64 level = 0;
  CHECK(first != second);
  /* Each session keeps its own trigger level; the reads below check each one against what was set. */
  CHECK_STATUS(Keldarion_SetAttributeViReal64(first, "", IVISCOPE_ATTR_TRIGGER_LEVEL, 0.25), VI_SUCCESS);
  CHECK_STATUS(Keldarion_SetAttributeViReal64(second, "", IVISCOPE_ATTR_TRIGGER_LEVEL, -0.5), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViReal64(first, "", IVISCOPE_ATTR_TRIGGER_LEVEL, &level), VI_SUCCESS);
  CHECK_REAL(level, 0.25);

  /* An error of one session is not the other's. */
  CHECK_STATUS(Keldarion_SetAttributeViBoolean(first, "", IVI_ATTR_SIMULATE, VI_FALSE),
               IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE);
  /* The refusal on the first session recorded nothing on the second. */
  CHECK_ERROR(second, VI_SUCCESS, "");

  kd_close(first);
  /* Closing the first session leaves the second's state in place. */
  CHECK_STATUS(Keldarion_GetAttributeViReal64(second, "", IVISCOPE_ATTR_TRIGGER_LEVEL, &level), VI_SUCCESS);
  CHECK_REAL(level, -0.5);
  kd_close(second);
}

static void the_session_lock_is_the_callers_too(void) {
  const ViSession vi = kd_open_simulated();
  ViBoolean hasLock = VI_FALSE;
  ViInt32 count = 0;
  CHECK_STATUS(Keldarion_LockSession(vi, &hasLock), VI_SUCCESS);
  CHECK(hasLock == VI_TRUE);
  /* Every function locks the session again while the caller holds it. */
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVI_ATTR_CHANNEL_COUNT, &count), VI_SUCCESS);
  CHECK_STATUS(Keldarion_ConfigureChannel(vi, "Channel1", 1.0, 0.0, IVISCOPE_VAL_DC, 1.0, VI_TRUE), VI_SUCCESS);
  /* A second lock with the flag set does nothing. */
  CHECK_STATUS(Keldarion_LockSession(vi, &hasLock), VI_SUCCESS);
  CHECK_STATUS(Keldarion_UnlockSession(vi, &hasLock), VI_SUCCESS);
  CHECK(hasLock == VI_FALSE);
  /* With the flag already VI_FALSE, the second unlock still succeeds. */
  CHECK_STATUS(Keldarion_UnlockSession(vi, &hasLock), VI_SUCCESS);
  kd_close(vi);
}

static void get_error_and_clear_error(void) {
  const ViSession vi = kd_open_simulated();
  ViStatus code = 0;
  ViChar small[5] = "";
  CHECK_STATUS(Keldarion_SetAttributeViBoolean(vi, "", IVI_ATTR_INTERCHANGE_CHECK, VI_TRUE),
               IVI_ERROR_VALUE_NOT_SUPPORTED);
  /* A size of 0 asks for the size and keeps the error. */
  CHECK(Keldarion_GetError(vi, &code, 0, NULL) > 1);
  CHECK_STATUS(code, IVI_ERROR_VALUE_NOT_SUPPORTED);
  /* A 5-byte buffer gets the first four characters and a NUL, and the status is the full size,
     larger than the buffer. */
  CHECK(Keldarion_GetError(vi, &code, sizeof small, small) > (ViStatus)sizeof small);
  CHECK_TEXT(small, "Keld");
  /* Reading cleared it. */
  CHECK_ERROR(vi, VI_SUCCESS, "");

  CHECK_STATUS(Keldarion_SetAttributeViBoolean(vi, "", IVI_ATTR_SIMULATE, VI_FALSE),
               IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE);
  /* ClearError discards the error without reading it. */
  CHECK_STATUS(Keldarion_ClearError(vi), VI_SUCCESS);
  CHECK_ERROR(vi, VI_SUCCESS, "");

  /* A NULL ErrorCode replaces the error that was to be read. */
  CHECK_STATUS(Keldarion_SetAttributeViBoolean(vi, "", IVI_ATTR_SIMULATE, VI_FALSE),
               IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE);
  /* The NULL-pointer error takes the place of the unread simulation error. */
  CHECK_STATUS(Keldarion_GetError(vi, NULL, sizeof small, small), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter ErrorCode is VI_NULL.");
  kd_close(vi);
}

static void error_message_gives_the_status_tables_text(void) {
  static const struct {
    ViStatus code;
    const char* text;
  } cases[] = {
      {IVI_ERROR_NULL_POINTER, "Null pointer passed for method %1, parameter %2."},
      {VI_SUCCESS, "Success."},
      {IVI_ERROR_INSTRUMENT_STATUS, "Instrument error detected.  Use ErrorQuery() to determine the error(s)."},
      {IVI_WARN_NSUP_RESET, "Reset is not supported by this instrument."},
      {IVISCOPE_ERROR_MAX_TIME_EXCEEDED, "Maximum time exceeded before the operation completed."},
      {KELDARION_ERROR_IO_TIMEOUT, "I/O timeout error."},
      /* Codes without a row have the empty text. */
      {KELDARION_ERROR_UNMAPPED_COM_STATUS, ""},
      {IVI_ERROR_INVALID_ATTRIBUTE, ""},
  };
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ViChar message[256];
    /* The buffer is filled with 'x' so an untouched buffer cannot pass as the empty text. */
    memset(message, 'x', sizeof message);
    CHECK_STATUS(Keldarion_error_message(VI_NULL, cases[i].code, message), VI_SUCCESS);
    CHECK_TEXT(message, cases[i].text);
  }
  /* With a NULL buffer the status is the size the text needs with its NUL, 9 for "Success.". */
  CHECK_STATUS(Keldarion_error_message(VI_NULL, VI_SUCCESS, NULL), (ViStatus)sizeof "Success.");
}

/* Ends with {0, 0}, as each group does. */
const KdTest kd_session_tests[] = {
    {"init_without_a_session_pointer", init_without_a_session_pointer},
    {"failed_init_leaves_its_error_to_the_thread", failed_init_leaves_its_error_to_the_thread},
    {"init_opens_only_what_was_named", init_opens_only_what_was_named},
    {"a_closed_session_is_refused", a_closed_session_is_refused},
    {"functions_that_need_a_session_refuse_vi_null", functions_that_need_a_session_refuse_vi_null},
    {"two_sessions_at_once", two_sessions_at_once},
    {"the_session_lock_is_the_callers_too", the_session_lock_is_the_callers_too},
    {"get_error_and_clear_error", get_error_and_clear_error},
    {"error_message_gives_the_status_tables_text", error_message_gives_the_status_tables_text},
    {0, 0},
};
