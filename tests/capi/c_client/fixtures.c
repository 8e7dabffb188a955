/* Sessions the tests open, and what the session library answers for a
 * handle it does not know. */
#include <stdio.h>

#include "client.h"

ViStatus kd_unknown_session_status(void) {
  /* The session library's own code for VI_NULL, unknown and closed handles. */
  return (ViStatus)(0xBFFB0001u - 0xFFFFFFFFu - 1);
}

static ViSession open_with(const char* resource, const char* options) {
  ViSession vi = VI_NULL;
  const ViStatus status = Keldarion_InitWithOptions((ViRsrc)resource, VI_FALSE, VI_FALSE, options, &vi);
  if (status != VI_SUCCESS) {
    ViStatus code = 0;
    ViChar description[512] = "";
    Keldarion_GetError(VI_NULL, &code, sizeof description, description);
    fprintf(stderr, "cannot open %s (%s): 0x%08X %s\n", resource, options, (unsigned)status, description);
    kd_fail(__FILE__, __LINE__, "the test's instrument opens");
  }
  return vi;
}

ViSession kd_open_simulated(void) { return open_with("PXI0::5::INSTR", "Simulate=true"); }

ViSession kd_open_cards(void) { return open_with("PXI0::1::INSTR", ""); }

void kd_close(ViSession vi) { CHECK_STATUS(Keldarion_close(vi), VI_SUCCESS); }
