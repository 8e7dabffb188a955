/*
 * Implements the per-test registry fixture and the helpers for running other programs. SetUp gives
 * each test a fresh temporary registry and TearDown drops it. The string helpers wrap the registry
 * calls and size REG_SZ data to include its terminator. RunProgram, StartProgram and WaitProgram
 * fork and exec programs, and RunProgram collects stdout and stderr through one pipe.
 * WaitUntilWaitingForLock polls /proc/locks until a given process is listed as waiting on a given
 * file's lock.
 */
#include "registry_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace kd::test {

void RegistryTest::SetUp() {
  // A failed ASSERT here stops the test before its body runs, so every test can rely on the folder
  // existing.
  registry_.emplace("kdreg");
  ASSERT_TRUE(std::filesystem::is_directory(dir()));
}

void RegistryTest::TearDown() { registry_.reset(); }

std::string RegistryTest::FileText() const {
  // Binary mode keeps the bytes exactly as stored, so tests can compare raw file content.
  std::ifstream in(file(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void RegistryTest::WriteFileText(std::string_view text) const {
  // Truncating replaces the whole file rather than overwriting a prefix of it.
  std::ofstream out(file(), std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void RegistryTest::MakeKey(HKEY root, const char16_t* path) {
  ScopedKey key;
  // On failure ASSERT_EQ only returns from this helper; the calling test keeps running. The
  // ScopedKey closes the created key on return.
  ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, key.out(), nullptr),
            ERROR_SUCCESS);
}

LONG RegistryTest::SetString(HKEY key, const char16_t* name, std::u16string_view text) {
  // Copying into a std::u16string gives a terminator to store, and the size counts it: u"ab"
  // becomes 3 units, which is 6 bytes.
  const std::u16string terminated(text);
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()),
                        static_cast<DWORD>((terminated.size() + 1) * sizeof(char16_t)));
}

LONG RegistryTest::SetStringAt(HKEY root, const char16_t* path, const char16_t* name,
                               std::u16string_view text) {
  ScopedKey key;
  const LONG rc = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, key.out(), nullptr);
  // A failed create is returned unchanged; otherwise the result is that of the set.
  return rc != ERROR_SUCCESS ? rc : SetString(key.get(), name, text);
}

LONG RegistryTest::GetString(HKEY key, const char16_t* name, std::u16string& text) {
  // Two-call pattern: the first query only reports the size, and the second fills a buffer of that
  // many bytes.
  DWORD bytes = 0;
  DWORD type = REG_NONE;
  if (const LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes);
      rc != ERROR_SUCCESS)
    return rc;
  // For a value stored as u"ab" (6 bytes), this makes 3 units, the last being the terminator.
  std::u16string buffer(bytes / sizeof(char16_t), u'\0');
  if (const LONG rc = RegQueryValueExW(key, name, nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &bytes);
      rc != ERROR_SUCCESS)
    return rc;
  // EXPECT rather than ASSERT, so a wrong type is reported but the text is still returned.
  EXPECT_EQ(type, REG_SZ);
  EXPECT_FALSE(buffer.empty());
  EXPECT_EQ(buffer.back(), u'\0');
  // Drops the terminator that SetString stored with the text.
  buffer.pop_back();
  text = std::move(buffer);
  return ERROR_SUCCESS;
}

std::optional<std::u16string> RegistryTest::GetStringAt(HKEY root, const char16_t* path,
                                                        const char16_t* name) {
  ScopedKey key;
  // A missing key and a missing value both come back as nullopt, without the error code.
  if (RegOpenKeyExW(root, path, 0, KEY_READ, key.out()) != ERROR_SUCCESS) return std::nullopt;
  std::u16string text;
  if (GetString(key.get(), name, text) != ERROR_SUCCESS) return std::nullopt;
  return text;
}

bool RegistryTest::KeyExists(HKEY root, const char16_t* path) {
  ScopedKey key;
  return RegOpenKeyExW(root, path, 0, KEY_READ, key.out()) == ERROR_SUCCESS;
}

std::vector<std::u16string> RegistryTest::SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    // 256 units fit the longest name the tests accept (255) plus its terminator. On success
    // RegEnumKeyExW leaves the length without the terminator, which is the length used to build
    // the name.
    char16_t name[256];
    DWORD length = 256;
    const LONG rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    // Any error other than the end of the list is reported and ends the loop, so the names found
    // so far are returned.
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

namespace {

// Runs in the forked child. It exits with 126 if chdir fails and 127 if execv returns. execv does
// no PATH search, so argv[0] must be a path.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::string& workDir) {
  if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
  std::vector<char*> args;
  // execv takes non-const pointers; the strings live until exec replaces the process.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// A process killed by a signal reports -1.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir) {
  int pipeFds[2];
  // O_CLOEXEC keeps the pipe from leaking into the exec'd program except through the dup2 copies,
  // which do not inherit the flag. If the pipe fails, the result has exitCode -1 and no output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    ExecChild(argv, workDir);
  }
  ::close(pipeFds[1]);
  ProcessResult result;
  char buffer[4096];
  // Reading ends at EOF, which only comes once every write end is closed. The parent closes its
  // own write end before this loop for that reason.
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Any read error other than EINTR ends the collection of output.
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  // If fork failed (pid -1), there is nothing to wait for and exitCode stays -1.
  if (pid > 0) result.exitCode = WaitProgram(pid);
  return result;
}

int StartProgram(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  // An empty workDir makes the child keep the current directory. The returned pid is -1 if fork
  // fails.
  if (pid == 0) ExecChild(argv, {});
  return pid;
}

int WaitProgram(int pid) {
  int status = 0;
  // Retries waits interrupted by signals; any other error returns -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitCodeOf(status);
}

namespace {

// Whether /proc/locks lists `pid` as waiting for a lock on inode `inode`.
// A waiter's line reads "N: -> FLOCK ADVISORY WRITE <pid> <maj>:<min>:<inode> ...".
bool ListedAsWaiting(int pid, ino_t inode) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, mode, access, device;
    int holder = 0;
    // Lines with fewer fields, and lines without "->" in the second field (lock holders), are
    // skipped.
    if (!(fields >> number >> arrow >> kind >> mode >> access >> holder >> device) || arrow != "->") continue;
    // The device field ends in the inode number, which is compared as decimal text after the last
    // colon.
    const std::size_t colon = device.rfind(':');
    if (holder == pid && colon != std::string::npos && device.substr(colon + 1) == std::to_string(inode))
      return true;
  }
  return false;
}

}  // namespace

bool WaitUntilWaitingForLock(int pid, const std::filesystem::path& file, std::chrono::milliseconds timeout) {
  // steady_clock keeps the deadline unaffected by changes to the wall clock.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    struct stat st{};
    // The file is checked at least once even with a zero timeout. It is stat'ed each round, so a
    // file that appears late is still found.
    if (::stat(file.c_str(), &st) == 0 && ListedAsWaiting(pid, st.st_ino)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace kd::test
