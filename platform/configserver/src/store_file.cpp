/*
 * Loads a store from a file path: the location is checked and converted to a narrow path, the file
 * is read whole under the size limit, and the text is handed to ParseStoreText. Every failure,
 * from opening to parsing, comes back as a StoreLoadFailure carrying an HRESULT and a description
 * that begins with the path.
 */
#include "store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "iviconfig.h"
#include "platform/text.h"
#include "store_file_reader.h"
#include "store_limits.h"

namespace kd::iviconfig {
namespace {

// Closes the descriptor on every return path of ReadWholeFile; a failed open leaves -1, which is
// not closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Messages take the form "path: message" and are converted to UTF-16 for the error information.
StoreLoadFailure Failure(HRESULT hr, const std::string& path, const std::string& message) {
  return {hr, kd::AnsiToWide(path + ": " + message)};
}

// The strerror text of `error` is added in parentheses after `what`.
StoreLoadFailure SystemFailure(HRESULT hr, const std::string& path, std::string_view what, int error) {
  return Failure(hr, path, std::string(what) + " (" + std::strerror(error) + ")");
}

// The whole file, or why it cannot be had.
std::variant<std::string, StoreLoadFailure> ReadWholeFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO someone named as the store must not hang.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    // errno is saved at once, since building the message may change it.
    const int error = errno;
    // A missing file, or a path through something that is not a directory, is "not found"; any
    // other open error, such as a permission error, is "cannot read".
    const HRESULT hr = error == ENOENT || error == ENOTDIR ? E_IVICONFIG_FILE_NOT_FOUND
                                                           : E_IVICONFIG_CANNOT_READ_FILE;
    return SystemFailure(hr, path, "cannot open the configuration store file", error);
  }
  struct stat info {};
  if (fstat(file.get(), &info) != 0)
    return SystemFailure(E_IVICONFIG_CANNOT_READ_FILE, path, "cannot read the configuration store file", errno);
  // Directories, devices and FIFOs are refused before any read.
  if (!S_ISREG(info.st_mode))
    return Failure(E_IVICONFIG_CANNOT_READ_FILE, path, "the configuration store is not a regular file");
  // The size from fstat rejects an oversized file before any byte is read.
  if (static_cast<unsigned long long>(info.st_size) > kMaxFileBytes)
    return Failure(E_IVICONFIG_INVALID_FILE, path,
                   "the configuration store file is larger than " + std::to_string(kMaxFileBytes) + " bytes");

  std::string bytes;
  char chunk[65536];
  for (;;) {
    // Reads in 64 KiB chunks until end of file; a read interrupted by a signal is retried.
    const ssize_t got = read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemFailure(E_IVICONFIG_CANNOT_READ_FILE, path, "cannot read the configuration store file", errno);
    }
    if (got == 0) break;
    // The file may have grown since fstat.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileBytes)
      return Failure(E_IVICONFIG_INVALID_FILE, path,
                     "the configuration store file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    // The check above runs before each append, so `bytes` never holds more than kMaxFileBytes.
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace

std::variant<Store, StoreLoadFailure> LoadStoreFile(std::u16string_view location) {
  // An empty location is reported as a missing file.
  if (location.empty())
    return StoreLoadFailure{E_IVICONFIG_FILE_NOT_FOUND, u"no configuration store location was given"};
  // A path stops at its first NUL: the rest would silently name another file.
  if (location.find(u'\0') != std::u16string_view::npos)
    return StoreLoadFailure{E_IVICONFIG_FILE_NOT_FOUND,
                            u"the configuration store location holds a NUL character"};
  // The conversion follows the NUL check, so the path handed to open is exactly the whole
  // location.
  const std::string path = kd::WideToAnsi(location);
  std::variant<std::string, StoreLoadFailure> bytes = ReadWholeFile(path);
  if (auto* failure = std::get_if<StoreLoadFailure>(&bytes)) return std::move(*failure);

  std::variant<Store, StoreFileFault> parsed = ParseStoreText(std::get<std::string>(bytes));
  if (auto* fault = std::get_if<StoreFileFault>(&parsed)) {
    const std::string where = fault->line > 0 ? path + ":" + std::to_string(fault->line) : path;
    return StoreLoadFailure{E_IVICONFIG_INVALID_FILE,
                            kd::AnsiToWide(where + ": not a valid configuration store file: " + fault->message)};
  }
  return std::move(std::get<Store>(parsed));
}

}  // namespace kd::iviconfig
