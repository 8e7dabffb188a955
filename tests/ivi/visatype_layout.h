/* How a C translation unit sees the IVI-C types, so that a test can hold it
 * against the C++ view. */
#ifndef KELDARION_TESTS_IVI_VISATYPE_LAYOUT_H
#define KELDARION_TESTS_IVI_VISATYPE_LAYOUT_H

#include <stddef.h>

#include "ivi/visatype.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KdVisatypeLayout {
  size_t int16_size;
  size_t int32_size;
  size_t int64_size;
  size_t real64_size;
  size_t boolean_size;
  size_t status_size;
  size_t session_size;
  size_t attr_size;
  ViStatus error_base;
  ViStatus warn_base;
  ViStatus class_error_base;
  ViStatus error_null_pointer;
  ViBoolean vi_true;
};

struct KdVisatypeLayout kd_visatype_layout_in_c(void);

#ifdef __cplusplus
}
#endif

#endif /* KELDARION_TESTS_IVI_VISATYPE_LAYOUT_H */
