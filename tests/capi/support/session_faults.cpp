/*
 * Defines IviSession_New and IviSession_SetDataPtr in the test program. Each one consumes a
 * one-shot failure flag from Faults() and otherwise forwards to the next definition of the same
 * symbol, found with RTLD_NEXT.
 */
#include "tests/capi/support/session_faults.h"

#include <dlfcn.h>

#include "IviCShared.h"

namespace capi_test {

SessionFaults& Faults() {
  static SessionFaults faults;
  return faults;
}

}  // namespace capi_test

namespace {

template <class Function>
Function* Library(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ViStatus IviSession_New(ViSession* vi) {
  // exchange(false) clears the flag as it reads it, so only one call fails per request.
  if (capi_test::Faults().failNew.exchange(false)) return IVICSHARED_ERROR_OUT_OF_MEMORY;
  // The symbol is looked up once and kept in a static.
  static auto* const library = Library<ViStatus(ViSession*)>("IviSession_New");
  return library(vi);
}

extern "C" ViStatus IviSession_SetDataPtr(ViSession vi, ViAddr dataPtr) {
  if (capi_test::Faults().failSetDataPtr.exchange(false)) return IVICSHARED_ERROR_OUT_OF_MEMORY;
  static auto* const library = Library<ViStatus(ViSession, ViAddr)>("IviSession_SetDataPtr");
  return library(vi, dataPtr);
}
