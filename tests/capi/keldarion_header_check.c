/* Built as strict C11: a C client must be able to include the public header.
 * The values are handed to a C++ test, which holds them against its own view
 * of the same macros. */
#include "Keldarion.h"

#include "keldarion_header_check.h"

_Static_assert(IVI_ERROR_BADLY_FORMED_SELECTOR < 0, "errors are negative");
_Static_assert(IVISCOPE_WARN_INVALID_WFM_ELEMENT > 0, "warnings are positive");
_Static_assert(KELDARION_ERROR_UNMAPPED_COM_STATUS < 0, "the unmapped status is an error");

struct KdHeaderValues kd_header_values_in_c(void) {
  struct KdHeaderValues values;
  values.unmapped_com_status = KELDARION_ERROR_UNMAPPED_COM_STATUS;
  values.not_writable = IVI_ERROR_IVI_ATTR_NOT_WRITABLE;
  values.channel_not_enabled = IVISCOPE_ERROR_CHANNEL_NOT_ENABLED;
  values.io_timeout = KELDARION_ERROR_IO_TIMEOUT;
  values.nsup_reset = IVI_WARN_NSUP_RESET;
  values.range_check = IVI_ATTR_RANGE_CHECK;
  values.ac_line_trigger_slope = IVISCOPE_ATTR_AC_LINE_TRIGGER_SLOPE;
  values.acq_status_unknown = IVISCOPE_VAL_ACQ_STATUS_UNKNOWN;
  values.max_time_infinite = IVISCOPE_VAL_MAX_TIME_INFINITE;
  return values;
}
