/* Built as C: a C client must be able to include the header and call the
 * library. */
#include "IviCShared.h"

int ivicshared_c_round_trip(void) {
  ViSession vi = VI_NULL;
  ViAddr data = VI_NULL;
  int value = 42;
  if (IviSession_New(&vi) != VI_SUCCESS) return 0;
  const int ok = IviSession_SetDataPtr(vi, &value) == VI_SUCCESS && IviSession_GetDataPtr(vi, &data) == VI_SUCCESS &&
                 data == &value;
  return IviSession_Dispose(vi) == VI_SUCCESS && ok;
}
