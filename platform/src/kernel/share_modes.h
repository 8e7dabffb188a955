// Windows share modes for the files of the kernel stand-in, enforced between
// handles of one process and across processes.
#pragma once

#include "platform/wintypes.h"

namespace kd::kernel {

// The data access a handle has and the access it lets other handles have.
struct ShareModes {
  bool read = false;
  bool write = false;
  DWORD share = 0;  // FILE_SHARE_READ | FILE_SHARE_WRITE
};

// Checks `modes` against every handle open on the file of `fd` and, when
// they agree, records them for as long as `fd` stays open. Returns
// ERROR_SUCCESS or ERROR_SHARING_VIOLATION. A handle without read or write
// access takes no part, as on Windows. `fd` must be open for reading when
// the handle has any access; a file system without the locks this needs
// leaves the handle unchecked rather than failing it.
DWORD AcquireShareModes(int fd, const ShareModes& modes);

}  // namespace kd::kernel
