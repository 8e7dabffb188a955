/* The errors that only this driver returns (KeldarionErrorCodesEnum), as the
   COM face, the type library and the IVI-C header name them. Plain C, so
   that the C header can take them too. The values are HRESULTs. */
#ifndef KELDARION_ERRORS_H
#define KELDARION_ERRORS_H

typedef enum KeldarionErrorCodesEnum {
  E_KELDARION_IO_GENERAL = (int)0x80044214,
  E_KELDARION_IO_TIMEOUT = (int)0x80044215,
  E_KELDARION_MODEL_NOT_SUPPORTED = (int)0x80044216,
  E_KELDARION_PERSONALITY_NOT_ACTIVE = (int)0x80044211,
  E_KELDARION_PERSONALITY_NOT_INSTALLED = (int)0x80044212
} KeldarionErrorCodesEnum;

#endif
