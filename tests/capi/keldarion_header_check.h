/* Values of the public header as a C translation unit sees them. */
#ifndef KELDARION_TESTS_CAPI_HEADER_CHECK_H
#define KELDARION_TESTS_CAPI_HEADER_CHECK_H

#include <ivi/visatype.h>

#ifdef __cplusplus
extern "C" {
#endif

struct KdHeaderValues {
  ViStatus unmapped_com_status;
  ViStatus not_writable;
  ViStatus channel_not_enabled;
  ViStatus io_timeout;
  ViStatus nsup_reset;
  ViAttr range_check;
  ViAttr ac_line_trigger_slope;
  ViInt32 acq_status_unknown;
  ViInt32 max_time_infinite;
};

struct KdHeaderValues kd_header_values_in_c(void);

#ifdef __cplusplus
}
#endif

#endif /* KELDARION_TESTS_CAPI_HEADER_CHECK_H */
