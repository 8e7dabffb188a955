/* The attribute functions: the lookup before anything else, the copy-out
 * rules, the driver's own identity without a session, and values read,
 * written and refused on a simulated instrument. */
#include <string.h>

#include "client.h"

/* Lookup errors come before any other check the call makes, whether on a NULL value pointer, a
   null session or the value to write. Each is recorded on the session with an empty description. */
static void the_lookup_comes_first(void) {
  const ViSession vi = kd_open_simulated();
  ViInt32 number = 0;
  ViSession session = 0;
  /* Of another type: refused before the value pointer is looked at. */
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVISCOPE_ATTR_VERTICAL_RANGE, NULL),
               IVI_ERROR_TYPES_DO_NOT_MATCH);
  CHECK_ERROR(vi, IVI_ERROR_TYPES_DO_NOT_MATCH, "");
  /* No row has this identifier, so the lookup stops at the identifier. */
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVI_CLASS_ATTR_BASE, &number), IVI_ERROR_INVALID_ATTRIBUTE);
  CHECK_ERROR(vi, IVI_ERROR_INVALID_ATTRIBUTE, "");
  /* A read-only row refuses the write before the value is used. */
  CHECK_STATUS(Keldarion_SetAttributeViReal64(vi, "", IVISCOPE_ATTR_HORZ_SAMPLE_RATE, 1e6),
               IVI_ERROR_IVI_ATTR_NOT_WRITABLE);
  CHECK_ERROR(vi, IVI_ERROR_IVI_ATTR_NOT_WRITABLE, "");
  /* No attribute is a session. */
  CHECK_STATUS(Keldarion_GetAttributeViSession(vi, "", IVI_ATTR_CACHE, &session), IVI_ERROR_TYPES_DO_NOT_MATCH);
  /* Identifier 1 has no row. The identifier is checked before the type, so this is
     INVALID_ATTRIBUTE rather than a type mismatch. */
  CHECK_STATUS(Keldarion_GetAttributeViSession(vi, "", 1, &session), IVI_ERROR_INVALID_ATTRIBUTE);
  CHECK_STATUS(Keldarion_SetAttributeViSession(vi, "", IVI_ATTR_CACHE, vi), IVI_ERROR_TYPES_DO_NOT_MATCH);
  /* The lookup needs no session; the call does. */
  CHECK_STATUS(Keldarion_SetAttributeViString(VI_NULL, "", IVI_ATTR_DRIVER_SETUP, "x"),
               IVI_ERROR_IVI_ATTR_NOT_WRITABLE);
  /* Trigger source is writable, so this call passes the lookup, and only then is VI_NULL refused
     as an unknown session. */
  CHECK_STATUS(Keldarion_SetAttributeViString(VI_NULL, "", IVISCOPE_ATTR_TRIGGER_SOURCE, "x"),
               kd_unknown_session_status());
  kd_close(vi);
}

static void string_copy_out_follows_the_buffer_rules(void) {
  /* The driver prefix needs no session: "Keldarion", 9 bytes. */
  ViChar buffer[16];
  /* sizeof on the literal counts the terminating NUL, giving 10: the size a caller must pass to
     get the whole text. */
  const ViStatus needed = (ViStatus)sizeof "Keldarion";
  /* A NULL buffer only asks for the size, and the status is the number of bytes needed. */
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, NULL, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 16, NULL), needed);
  strcpy(buffer, "untouched");
  /* Size 0 writes nothing, even with a buffer, and still returns the size needed. */
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, NULL, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 0, buffer), needed);
  CHECK_TEXT(buffer, "untouched");
  /* Size 3 gets the first 2 characters and a NUL, with the needed size as status. Below, 9 bytes
     get 8 characters. */
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, NULL, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 3, buffer), needed);
  CHECK_TEXT(buffer, "Ke");
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, NULL, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, needed - 1, buffer),
               needed);
  CHECK_TEXT(buffer, "Keldario");
  /* Exactly the needed size succeeds and returns VI_SUCCESS instead of a size. */
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, NULL, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, needed, buffer),
               VI_SUCCESS);
  CHECK_TEXT(buffer, "Keldarion");
  strcpy(buffer, "untouched");
  /* A size of -1 is not compared with the text. The whole text is copied, which fits the 16-byte
     buffer here, and the call succeeds. */
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, NULL, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, -1, buffer),
               VI_SUCCESS);
  CHECK_TEXT(buffer, "Keldarion");
}

static void the_drivers_identity_without_a_session(void) {
  ViChar text[256] = "";
  ViInt32 version = 0;
  /* Description and vendor here are the same text as FileDescription and CompanyName in the
     version strings. */
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, "", IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION, sizeof text, text),
               VI_SUCCESS);
  CHECK_TEXT(text, "IVI Driver for Keldarion");
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, "", IVI_ATTR_SPECIFIC_DRIVER_VENDOR, sizeof text, text),
               VI_SUCCESS);
  CHECK_TEXT(text, "Volkarn");
  CHECK_STATUS(Keldarion_GetAttributeViInt32(VI_NULL, "", IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION, &version),
               VI_SUCCESS);
  /* The class specification major version read without a session is 3. */
  CHECK(version == 3);
  /* The group capabilities need an initialised driver. */
  strcpy(text, "untouched");
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, "", IVI_ATTR_GROUP_CAPABILITIES, sizeof text, text),
               IVI_ERROR_NOT_INITIALIZED);
  /* On failure the buffer is not written. */
  CHECK_TEXT(text, "untouched");
  /* The instrument's identity needs a session. */
  CHECK_STATUS(Keldarion_GetAttributeViString(VI_NULL, "", IVI_ATTR_INSTRUMENT_MODEL, sizeof text, text),
               kd_unknown_session_status());
}

/* A NULL value pointer passes the lookup and then fails with a description naming the parameter.
   The channel-based vertical range with a channel name behaves the same way. */
static void null_value_pointers(void) {
  const ViSession vi = kd_open_simulated();
  CHECK_STATUS(Keldarion_GetAttributeViBoolean(vi, "", IVI_ATTR_RANGE_CHECK, NULL), IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter AttributeValue is VI_NULL.");
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "Channel1", IVISCOPE_ATTR_VERTICAL_RANGE, NULL),
               IVI_ERROR_NULL_POINTER);
  CHECK_ERROR(vi, IVI_ERROR_NULL_POINTER, "Parameter AttributeValue is VI_NULL.");
  /* The instrument-status flag reads first and answers without a text. */
  CHECK_STATUS(Keldarion_GetAttributeViBoolean(vi, "", IVI_ATTR_QUERY_INSTRUMENT_STATUS, NULL),
               KELDARION_ERROR_UNMAPPED_COM_STATUS);
  /* This failure records nothing on the session: its error stays VI_SUCCESS with an empty
     description. */
  CHECK_ERROR(vi, VI_SUCCESS, "");
  kd_close(vi);
}

static void simulated_values(void) {
  const ViSession vi = kd_open_simulated();
  ViBoolean flag = 7;
  ViReal64 real = 0;
  ViInt32 number = 0;
  ViChar text[256] = "";

  CHECK_STATUS(Keldarion_GetAttributeViBoolean(vi, "", IVI_ATTR_RANGE_CHECK, &flag), VI_SUCCESS);
  CHECK(flag == VI_TRUE);
  /* A boolean of 2 is accepted, not refused as out of range. */
  CHECK_STATUS(Keldarion_SetAttributeViBoolean(vi, "", IVI_ATTR_RANGE_CHECK, 2), VI_SUCCESS);
  CHECK_STATUS(Keldarion_SetAttributeViBoolean(vi, "", IVI_ATTR_CACHE, VI_FALSE), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViBoolean(vi, "", IVI_ATTR_CACHE, &flag), VI_SUCCESS);
  CHECK(flag == VI_FALSE);
  CHECK_STATUS(Keldarion_GetAttributeViBoolean(vi, "", IVI_ATTR_SIMULATE, &flag), VI_SUCCESS);
  CHECK(flag == VI_TRUE);

  /* The session was opened on a resource this descriptor reports as PXI0::5::INSTR. */
  CHECK_STATUS(Keldarion_GetAttributeViString(vi, "", IVI_ATTR_IO_RESOURCE_DESCRIPTOR, sizeof text, text),
               VI_SUCCESS);
  CHECK_TEXT(text, "PXI0::5::INSTR");
  CHECK_STATUS(Keldarion_GetAttributeViString(vi, "", IVI_ATTR_GROUP_CAPABILITIES, sizeof text, text), VI_SUCCESS);
  CHECK_TEXT(text, "IviScopeBase");
  CHECK_STATUS(Keldarion_GetAttributeViString(vi, "", IVI_ATTR_INSTRUMENT_MANUFACTURER, sizeof text, text),
               VI_SUCCESS);
  CHECK_TEXT(text, "Volkarn");
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVI_ATTR_CHANNEL_COUNT, &number), VI_SUCCESS);
  /* The simulated instrument has one channel, which is why the empty selector below reaches it. */
  CHECK(number == 1);

  /* Setting the time per record to 1/4096 s then reads back a sample rate of 4096.0. */
  CHECK_STATUS(Keldarion_SetAttributeViReal64(vi, "", IVISCOPE_ATTR_HORZ_TIME_PER_RECORD, 1.0 / 4096), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "", IVISCOPE_ATTR_HORZ_SAMPLE_RATE, &real), VI_SUCCESS);
  CHECK_REAL(real, 4096.0);
  /* A minimum of 500 points reads back as a record length of 500. */
  CHECK_STATUS(Keldarion_SetAttributeViInt32(vi, "", IVISCOPE_ATTR_HORZ_MIN_NUM_PTS, 500), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVISCOPE_ATTR_HORZ_RECORD_LENGTH, &number), VI_SUCCESS);
  CHECK(number == 500);

  CHECK_STATUS(Keldarion_SetAttributeViReal64(vi, "Channel1", IVISCOPE_ATTR_VERTICAL_RANGE, 4.0), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "Channel1", IVISCOPE_ATTR_VERTICAL_RANGE, &real), VI_SUCCESS);
  CHECK_REAL(real, 4.0);
  /* One channel: the empty selector names it. */
  CHECK_STATUS(Keldarion_GetAttributeViReal64(vi, "", IVISCOPE_ATTR_VERTICAL_RANGE, &real), VI_SUCCESS);
  CHECK_REAL(real, 4.0);
  /* The one writable string row round-trips through the set and the buffer copy. */
  CHECK_STATUS(Keldarion_SetAttributeViString(vi, "", IVISCOPE_ATTR_TRIGGER_SOURCE, "Channel1"), VI_SUCCESS);
  CHECK_STATUS(Keldarion_GetAttributeViString(vi, "", IVISCOPE_ATTR_TRIGGER_SOURCE, sizeof text, text), VI_SUCCESS);
  CHECK_TEXT(text, "Channel1");
  kd_close(vi);
}

/* The driver's own refusals keep its text, which starts with the 11 characters "Keldarion: ". A
   failed read leaves the value at 9. */
static void refused_values_keep_their_description(void) {
  const ViSession vi = kd_open_simulated();
  ViInt32 number = 9;
  ViStatus code = 0;
  ViChar description[512] = "";
  CHECK_STATUS(Keldarion_SetAttributeViBoolean(vi, "", IVI_ATTR_SIMULATE, VI_FALSE),
               IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE);
  CHECK_STATUS(Keldarion_GetError(vi, &code, sizeof description, description), VI_SUCCESS);
  CHECK(strncmp(description, "Keldarion: ", 11) == 0);
  CHECK_STATUS(Keldarion_GetAttributeViInt32(vi, "", IVISCOPE_ATTR_NUM_AVERAGES, &number),
               IVI_ERROR_FUNCTION_NOT_SUPPORTED);
  CHECK(number == 9);
  /* Envelope acquisition is refused as an unsupported value. */
  CHECK_STATUS(Keldarion_SetAttributeViInt32(vi, "", IVISCOPE_ATTR_ACQUISITION_TYPE, IVISCOPE_VAL_ENVELOPE),
               IVI_ERROR_VALUE_NOT_SUPPORTED);
  /* There is no second channel on this one-channel instrument, and only the sign of the status is
     checked. */
  CHECK(Keldarion_SetAttributeViReal64(vi, "Channel2", IVISCOPE_ATTR_VERTICAL_RANGE, 1.0) < 0);
  kd_close(vi);
}

/* The zero entry marks the end of the list. */
const KdTest kd_attribute_tests[] = {
    {"the_lookup_comes_first", the_lookup_comes_first},
    {"string_copy_out_follows_the_buffer_rules", string_copy_out_follows_the_buffer_rules},
    {"the_drivers_identity_without_a_session", the_drivers_identity_without_a_session},
    {"null_value_pointers", null_value_pointers},
    {"simulated_values", simulated_values},
    {"refused_values_keep_their_description", refused_values_keep_their_description},
    {0, 0},
};
