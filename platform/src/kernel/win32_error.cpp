/*
 * Maps errno values to Win32 error codes by a linear scan of a fixed table, and gives the caller's
 * fallback for any value not listed.
 */
#include "win32_error.h"

#include <cerrno>

namespace kd::kernel {
namespace {

struct ErrnoMapping {
  int err;
  LONG win32;
};

// Several errno values share one code: ENOTDIR, ENAMETOOLONG and ELOOP all become
// ERROR_PATH_NOT_FOUND, and ENOSPC and EDQUOT both become ERROR_HANDLE_DISK_FULL.
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ETXTBSY, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_FILE_EXISTS},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOSPC, ERROR_HANDLE_DISK_FULL},
    {EDQUOT, ERROR_HANDLE_DISK_FULL},
};

}  // namespace

DWORD Win32ErrorFromErrno(int err, DWORD fallback) {
  for (const ErrnoMapping& m : kErrnoMappings)
    if (m.err == err) return static_cast<DWORD>(m.win32);
  return fallback;
}

}  // namespace kd::kernel
