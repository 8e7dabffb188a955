/* The error codes header compiles as plain C, for the IVI-C header. */
#include "keldarion_errors.h"

int KdErrorsHeaderFirstCode(void) { return (int)E_KELDARION_IO_GENERAL; }
