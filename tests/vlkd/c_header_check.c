/* Built as C: the driver calls the card library through a plain C header. */
#include <stddef.h>

#include "vlkd_win32.h"

int vlkd_c_unknown_handle_fails(void) {
  int32_t value = 0;
  char text[256] = {0};
  return vlkd_dwGetParam_i32(-1, 2000, &value) != 0 && vlkd_dwGetErrorInfo_i32(-1, NULL, &value, text) != 0 &&
         text[0] != '\0';
}
