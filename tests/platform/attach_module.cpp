// A module with a DllMain, built twice: one that accepts its load and counts
// the attaches, one that refuses it (KD_ATTACH_REFUSES).
#include "platform/kernel.h"

extern "C" {
__attribute__((visibility("default"))) int kd_attach_count = 0;
}

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ++kd_attach_count;
#ifdef KD_ATTACH_REFUSES
  return FALSE;
#else
  return TRUE;
#endif
}
