// The current directory and the environment, handed out as UTF-16 with the
// Windows buffer contract.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "native_text.h"
#include "platform/kernel.h"
#include "platform/text.h"
#include "win32_error.h"

namespace {

// getcwd with a buffer that grows until the path fits.
bool CurrentDirectory(std::string& path) {
  path.resize(256);
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return kd::kernel::FailWithErrno(false, errno, ERROR_ACCESS_DENIED);
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return true;
}

}  // namespace

DWORD GetCurrentDirectoryW(DWORD cch, LPWSTR buffer) {
  return kd::kernel::GuardAllocation(DWORD{0}, [&]() -> DWORD {
    std::string path;
    if (!CurrentDirectory(path)) return 0;
    return kd::kernel::CopyOutWithTerminator(kd::AnsiToWide(path), buffer, cch);
  });
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD cch) {
  return kd::kernel::GuardAllocation(DWORD{0}, [&]() -> DWORD {
    const auto native = kd::kernel::NativeName(name);
    if (!native) return 0;
    const char* value = std::getenv(native->c_str());
    if (!value) return kd::kernel::FailWith(DWORD{0}, ERROR_ENVVAR_NOT_FOUND);
    // An empty variable also returns 0; the cleared last error tells it
    // apart from a missing one.
    if (*value == '\0') SetLastError(ERROR_SUCCESS);
    return kd::kernel::CopyOutWithTerminator(kd::AnsiToWide(value), buffer, cch);
  });
}
