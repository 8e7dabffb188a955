// Shell path functions over POSIX paths ('/' separates; a path is relative
// unless it starts with '/').
#pragma once

#include "platform/wintypes.h"

inline constexpr DWORD MAX_PATH = 260;

// Points at the last extension's '.', or at the terminator when none.
KD_EXPORT LPWSTR PathFindExtensionW(LPCWSTR path);
// Adds ext (default ".exe" on Windows; here required) when path has no
// extension. The buffer holds MAX_PATH characters.
KD_EXPORT BOOL PathAddExtensionW(LPWSTR path, LPCWSTR ext);
// dest must hold MAX_PATH characters; returns dest, or null when the result
// does not fit.
KD_EXPORT LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file);
KD_EXPORT BOOL PathIsRelativeW(LPCWSTR path);
// True when the path has no '/' (a bare file name).
KD_EXPORT BOOL PathIsFileSpecW(LPCWSTR path);
KD_EXPORT BOOL PathFileExistsW(LPCWSTR path);
