/*
 * From a C translation unit, records the sizes of the IVI-C types and several status constants in
 * a struct that a C++ test compares with its own view. The static asserts first stop the C build
 * if a type's signedness differs from what the binary interface requires.
 */
#include "visatype_layout.h"

/* Signedness is part of the binary interface: status codes compare < 0 for
 * errors, and booleans and sessions are unsigned. */
_Static_assert((ViStatus)-1 < 0, "ViStatus is signed");
_Static_assert((ViInt32)-1 < 0, "ViInt32 is signed");
_Static_assert((ViBoolean)-1 > 0, "ViBoolean is unsigned");
_Static_assert((ViSession)-1 > 0, "ViSession is unsigned");
_Static_assert((ViAttr)-1 > 0, "ViAttr is unsigned");
_Static_assert(IVI_ERROR_BASE < 0, "errors have the sign bit set");
_Static_assert(IVI_WARN_BASE > 0, "warnings are positive");
/* The null pointer inside sizeof is never evaluated; only the size of the type it points to is
   checked. */
_Static_assert(sizeof(*(ViConstRsrc)VI_NULL) == 1, "resource names are 8-bit text");

/* Each field holds the C compiler's sizeof or macro value, and the struct is returned by value. */
struct KdVisatypeLayout kd_visatype_layout_in_c(void) {
  struct KdVisatypeLayout layout;
  layout.int16_size = sizeof(ViInt16);
  layout.int32_size = sizeof(ViInt32);
  layout.int64_size = sizeof(ViInt64);
  layout.real64_size = sizeof(ViReal64);
  layout.boolean_size = sizeof(ViBoolean);
  layout.status_size = sizeof(ViStatus);
  layout.session_size = sizeof(ViSession);
  layout.attr_size = sizeof(ViAttr);
  layout.error_base = IVI_ERROR_BASE;
  layout.warn_base = IVI_WARN_BASE;
  layout.class_error_base = IVI_CLASS_ERROR_BASE;
  layout.error_null_pointer = IVI_ERROR_NULL_POINTER;
  layout.vi_true = VI_TRUE;
  return layout;
}
