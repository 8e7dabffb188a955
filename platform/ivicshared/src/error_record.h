// The last error of a session or of a thread, and how GetError hands it out.
#pragma once

#include <string>

#include "IviCShared.h"

namespace kd::ivic {

struct ErrorRecord {
  ViStatus code = VI_SUCCESS;
  std::string description;
};

// A NULL description is the empty text. May throw std::bad_alloc.
ErrorRecord MakeErrorRecord(ViStatus code, ViConstString description);

// Writes the code and copies the description out by the IVI buffer rules;
// forgets the error unless bufferSize is 0. A NULL code is refused with
// IVI_ERROR_NULL_POINTER and keeps the error for a later read.
ViStatus HandOutError(ErrorRecord& error, ViInt32 bufferSize, ViStatus* code, ViChar* description);

// The calling thread's own error, used when the session is VI_NULL; null
// once the thread's record is destroyed at its end (for the main thread:
// at exit, before the program's statics go), so that a call made later,
// from a static destructor, an atexit handler or another thread-local
// destructor, keeps no error for the thread and finds none.
ErrorRecord* ThreadError();

}  // namespace kd::ivic
