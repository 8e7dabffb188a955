/*
 * Checks the single-threaded behaviour of the platform layer's Windows-style kernel calls against
 * what POSIX reports. It covers critical sections, TLS slots, clocks, process and thread ids, file
 * handles (dispositions, access rights, share modes and error codes), the buffer contracts of the
 * current directory and environment calls, thread locales, and page-aligned VirtualAlloc memory.
 * Most checks first set the last error to a known value, then call the function and compare
 * GetLastError with a Win32 code, so a call that leaves the error untouched is caught. FileTest
 * gives each test its own temporary directory, removed in TearDown, and checks results through
 * std::filesystem and std::ofstream rather than the code under test.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/critical_section.h"
#include "platform/kernel.h"
#include "platform/text.h"

namespace {

// Turns a signed Win32 error constant into the DWORD that GetLastError returns, so comparisons do
// not mix signed and unsigned types.
constexpr DWORD Win32(LONG code) { return static_cast<DWORD>(code); }

// ---- Critical sections -----------------------------------------------------

TEST(CriticalSection, IsRecursiveForItsOwnerAndDeletesCleanly) {
  CRITICAL_SECTION cs{};
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  // impl is set by initialisation and cleared by DeleteCriticalSection, which the check after the
  // delete relies on.
  ASSERT_NE(cs.impl, nullptr);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // TryEnter by the owner succeeds and counts as a third entry, hence the three leaves.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  EXPECT_EQ(cs.impl, nullptr);
  DeleteCriticalSection(&cs);  // a section that is not set up deletes as a no-op
}

TEST(CriticalSection, HolderStartsUnsetAndNestsScopedLocks) {
  kd::CriticalSection section;
  EXPECT_FALSE(section.IsInitialized());
  ASSERT_EQ(section.Init(), S_OK);
  ASSERT_TRUE(section.IsInitialized());
  CRITICAL_SECTION* const raw = section.get();
  // A second Init returns S_OK and keeps the same impl, so locks already taken on it stay valid.
  EXPECT_EQ(section.Init(), S_OK);
  EXPECT_EQ(section.get()->impl, raw->impl);  // a second Init keeps the same lock
  {
    kd::CriticalSectionLock outer(section);
    kd::CriticalSectionLock inner(section);
    EXPECT_TRUE(section.TryLock());
    section.Unlock();
  }
}

// ---- Thread-local storage --------------------------------------------------

TEST(ThreadLocalStorage, KeepsOneValuePerSlot) {
  const DWORD a = TlsAlloc();
  const DWORD b = TlsAlloc();
  ASSERT_NE(a, TLS_OUT_OF_INDEXES);
  ASSERT_NE(b, TLS_OUT_OF_INDEXES);
  EXPECT_NE(a, b);

  // Seeded with a nonzero code, so the check below proves that TlsGetValue cleared it on success.
  SetLastError(12345);
  EXPECT_EQ(TlsGetValue(a), nullptr);
  EXPECT_EQ(GetLastError(), Win32(ERROR_SUCCESS));  // a stored null is not a failure

  int x = 0, y = 0;
  ASSERT_TRUE(TlsSetValue(a, &x));
  ASSERT_TRUE(TlsSetValue(b, &y));
  EXPECT_EQ(TlsGetValue(a), &x);
  EXPECT_EQ(TlsGetValue(b), &y);
  EXPECT_TRUE(TlsFree(a));
  EXPECT_TRUE(TlsFree(b));
}

TEST(ThreadLocalStorage, RefusesSlotsThatAreNotAllocated) {
  const DWORD freed = TlsAlloc();
  ASSERT_NE(freed, TLS_OUT_OF_INDEXES);
  ASSERT_TRUE(TlsFree(freed));
  int x = 0;
  // A freed slot, index 1088 (at or beyond the most slots the exhaustion test allows) and
  // TLS_OUT_OF_INDEXES itself must each fail all three calls with ERROR_INVALID_PARAMETER.
  for (const DWORD index : {freed, DWORD{1088}, TLS_OUT_OF_INDEXES}) {
    SCOPED_TRACE(index);
    SetLastError(0);
    EXPECT_EQ(TlsGetValue(index), nullptr);
    EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(TlsSetValue(index, &x));
    EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(TlsFree(index));
    EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_PARAMETER));
  }
}

TEST(ThreadLocalStorage, ReallocatedSlotDoesNotShowTheOldValue) {
  const DWORD first = TlsAlloc();
  ASSERT_NE(first, TLS_OUT_OF_INDEXES);
  int x = 0;
  ASSERT_TRUE(TlsSetValue(first, &x));
  ASSERT_TRUE(TlsFree(first));
  const DWORD second = TlsAlloc();
  ASSERT_EQ(second, first);  // the lowest free slot comes back
  // The &x stored before the free must not show through the new allocation.
  EXPECT_EQ(TlsGetValue(second), nullptr);
  TlsFree(second);
}

TEST(ThreadLocalStorage, RunsOutOfSlotsAndRecoversAfterFree) {
  std::vector<DWORD> taken;
  // Allocates until failure; the last error must then be ERROR_NO_MORE_ITEMS, with between 1001
  // and 1088 slots taken.
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  EXPECT_EQ(GetLastError(), Win32(ERROR_NO_MORE_ITEMS));
  EXPECT_GT(taken.size(), 1000u);
  EXPECT_LE(taken.size(), 1088u);
  int x = 0;
  EXPECT_TRUE(TlsSetValue(taken.back(), &x));  // the highest slot works too
  EXPECT_EQ(TlsGetValue(taken.back()), &x);
  // Every slot is freed again so that later tests can still allocate.
  for (const DWORD index : taken) EXPECT_TRUE(TlsFree(index));
  const DWORD again = TlsAlloc();
  EXPECT_NE(again, TLS_OUT_OF_INDEXES);
  TlsFree(again);
}

// ---- Time, process and thread ----------------------------------------------

TEST(Clock, PerformanceCounterMeasuresElapsedTime) {
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  ASSERT_GT(frequency.QuadPart, 0);
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  // Ticks divided by ticks per second; the 20 ms sleep must give at least 0.019 s, leaving 1 ms
  // for rounding.
  const double seconds = static_cast<double>(after.QuadPart - before.QuadPart) / frequency.QuadPart;
  EXPECT_GE(seconds, 0.019);
  EXPECT_LT(seconds, 5.0);
}

TEST(Clock, TickCountAdvancesInMilliseconds) {
  const DWORD before = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const DWORD elapsed = GetTickCount() - before;  // unsigned: right across a wrap
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
}

// Maps SYSTEMTIME fields onto std::tm, which counts years from 1900 and months from 0 (wMonth 1
// becomes tm_mon 0); tm_isdst -1 leaves daylight saving for the library to work out.
std::tm ToTm(const SYSTEMTIME& st) {
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_isdst = -1;
  return tm;
}

// std::time reads the coarse clock, which can still be in the last second
// when the precise one GetSystemTime reads has turned.
std::time_t PreciseSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

TEST(Clock, SystemTimeIsUtcWithDayOfWeek) {
  const std::time_t before = PreciseSeconds();
  SYSTEMTIME st{};
  GetSystemTime(&st);
  const std::time_t after = PreciseSeconds();
  std::tm tm = ToTm(st);
  // timegm reads tm as UTC, so a SYSTEMTIME that really is UTC lands between the two precise
  // readings.
  const std::time_t t = timegm(&tm);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_EQ(st.wDayOfWeek, tm.tm_wday);  // timegm recomputed the weekday
  EXPECT_LT(st.wMilliseconds, 1000);
}

TEST(Clock, LocalTimeFollowsTheTimeZone) {
  const char* const oldZone = std::getenv("TZ");
  const std::string saved = oldZone ? oldZone : "";
  // Fixed offset of +05:30 (POSIX signs are inverted), so local and UTC
  // differ on any machine.
  setenv("TZ", "XST-5:30", 1);
  // tzset makes the library reread TZ before GetLocalTime runs.
  tzset();
  SYSTEMTIME local{}, utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  // TZ is restored before any assertion, so a failure cannot leave later tests in this zone.
  if (oldZone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  std::tm localTm = ToTm(local);
  std::tm utcTm = ToTm(utc);
  // Both sides go through timegm, so the difference is the zone offset of 5.5 × 3600 = 19800 s,
  // give or take the moment between the two calls.
  const auto offset = timegm(&localTm) - timegm(&utcTm);
  EXPECT_NEAR(static_cast<double>(offset), 5.5 * 3600, 2.0);
  EXPECT_EQ(local.wDayOfWeek, localTm.tm_wday);
}

TEST(ProcessAndThread, IdentifiersMatchTheSystem) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  EXPECT_NE(GetCurrentThreadId(), 0u);
  // The id stays the same for one thread across calls.
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

// ---- Files -----------------------------------------------------------------

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "kernel_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Paths are built for the native filesystem; PathOf converts them to UTF-16 for CreateFileW.
  std::string NativePath(std::string_view name) const { return dir_ + "/" + std::string(name); }
  std::u16string PathOf(std::string_view name) const { return kd::AnsiToWide(NativePath(name)); }

  // Shares reading only, so two handles from Open on one file conflict as soon as either has write
  // access.
  static HANDLE Open(const std::u16string& path, DWORD access, DWORD disposition) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  }

  // Writes through the standard library, so the code under test only has to read the file.
  void WriteText(std::string_view name, std::string_view text) const {
    std::ofstream(NativePath(name), std::ios::binary) << text;
  }

  std::string dir_;
};

TEST_F(FileTest, WritesFlushesAndReadsBack) {
  const std::u16string path = PathOf("data.bin");
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string text = "hello, world";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  EXPECT_EQ(written, text.size());
  EXPECT_TRUE(FlushFileBuffers(file));
  // high starts at 99, so the check proves that GetFileSize wrote the zero high part.
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(file, &high), text.size());
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, static_cast<LONGLONG>(text.size()));
  ASSERT_TRUE(CloseHandle(file));

  file = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[64] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), text);
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, DispositionsCreateReplaceOrRefuse) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    LONG lastError;
    std::uintmax_t sizeAfter;  // of the file holding "abc" when it exists
  };
  // Each disposition is tried on an existing three-byte file and on a missing one. CREATE_ALWAYS
  // truncates to 0, while the OPEN_ dispositions keep the 3 bytes. On an existing file,
  // CREATE_ALWAYS and OPEN_ALWAYS succeed yet still set ERROR_ALREADY_EXISTS.
  const Case cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3},
      {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, 3},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
    // Disposition and e/m make a separate file per case; a disposition value of 4 on an existing
    // file gives f4e.
    const std::string name = std::string("f").append(std::to_string(c.disposition)).append(c.exists ? "e" : "m");
    if (c.exists) WriteText(name, "abc");
    SetLastError(12345);
    const HANDLE file = Open(PathOf(name), GENERIC_WRITE, c.disposition);
    EXPECT_EQ(GetLastError(), Win32(c.lastError));
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    // A file can exist afterwards only if it was there before or the open created it.
    const bool existsAfter = c.exists || c.opens;
    ASSERT_EQ(std::filesystem::exists(NativePath(name)), existsAfter);
    if (existsAfter) {
      EXPECT_EQ(std::filesystem::file_size(NativePath(name)), c.sizeAfter);
    }
  }
}

TEST_F(FileTest, OpenFailuresCarryTheWindowsCodes) {
  std::filesystem::create_directory(NativePath("sub"));
  // 0xD800 is a high surrogate with no low surrogate after it, so the name cannot be converted to
  // a native path.
  const char16_t unpaired[] = {u'x', 0xD800, u'y', 0};
  const std::u16string badName = PathOf("") + unpaired;
  struct Case {
    const char* what;
    std::u16string path;
    DWORD access;
    DWORD disposition;
    LONG lastError;
  };
  const Case cases[] = {
      {"missing directory", PathOf("nowhere/file"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"a directory", PathOf("sub"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"a directory for writing", PathOf("sub"), GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"no such disposition", PathOf("file"), GENERIC_WRITE, 0, ERROR_INVALID_PARAMETER},
      {"truncate existing", PathOf("file"), GENERIC_WRITE, 5, ERROR_INVALID_PARAMETER},
      {"unpaired surrogate", badName, GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(Open(c.path, c.access, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), Win32(c.lastError));
  }
  SetLastError(0);
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_PARAMETER));
  // Nothing was created along the way.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(FileTest, ClosedHandlesStayInvalid) {
  const HANDLE first = Open(PathOf("a"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(first));
  const HANDLE second = Open(PathOf("b"), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_NE(second, first);  // a closed handle never comes back for another file

  // The stale handle must fail each call with ERROR_INVALID_HANDLE; WriteFile must still zero the
  // count, which starts at 7 to show it.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_HANDLE));
  DWORD written = 7;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(first, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(written, 0u);
  SetLastError(0);
  EXPECT_EQ(GetFileSize(first, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_HANDLE));
  // INVALID_HANDLE_VALUE and null are refused the same way as a closed handle.
  for (const HANDLE bogus : {INVALID_HANDLE_VALUE, HANDLE{nullptr}}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bogus));
    EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_HANDLE));
  }
  EXPECT_TRUE(CloseHandle(second));
}

TEST_F(FileTest, AccessRightsAreEnforced) {
  WriteText("data", "abc");
  const HANDLE reader = Open(PathOf("data"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), Win32(ERROR_ACCESS_DENIED));
  SetLastError(0);
  // Flushing needs write access as well.
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), Win32(ERROR_ACCESS_DENIED));
  CloseHandle(reader);

  const HANDLE writer = Open(PathOf("data"), GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buffer[4];
  SetLastError(0);
  EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(GetLastError(), Win32(ERROR_ACCESS_DENIED));
  CloseHandle(writer);
}

TEST_F(FileTest, SizeAbove4GiBHasAHighPart) {
  const std::u16string path = PathOf("sparse");
  const HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::uintmax_t size = (std::uintmax_t{5} << 32) + 0xFFFFFFFFu;  // low part looks like failure
  std::error_code ec;
  std::filesystem::resize_file(NativePath("sparse"), size, ec);
  // If resize_file fails, the test skips rather than writing about 24 GiB.
  if (ec) GTEST_SKIP() << "no sparse files here: " << ec.message();
  DWORD high = 0;
  SetLastError(12345);
  EXPECT_EQ(GetFileSize(file, &high), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), Win32(ERROR_SUCCESS));  // so the caller can tell it from a failure
  // The size splits into high part 5 and low part 0xFFFFFFFF, the same low value a failed
  // GetFileSize returns.
  EXPECT_EQ(high, 5u);
  LARGE_INTEGER exact{};
  ASSERT_TRUE(GetFileSizeEx(file, &exact));
  EXPECT_EQ(static_cast<std::uintmax_t>(exact.QuadPart), size);
  CloseHandle(file);
}

TEST_F(FileTest, DescriptorsAreNotInheritedByChildren) {
  const HANDLE file = Open(PathOf("cloexec"), GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  int found = 0;
  // Scans this process's open descriptors for the one whose target is the new file; exactly one
  // must match, and it must carry FD_CLOEXEC so that exec'd children do not inherit it.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != NativePath("cloexec")) continue;
    const int fd = std::stoi(entry.path().filename().string());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ++found;
  }
  EXPECT_EQ(found, 1);
  CloseHandle(file);
}

TEST_F(FileTest, FullDiskIsReported) {
  // /dev/full accepts opens but fails every write with ENOSPC, which must come back as
  // ERROR_HANDLE_DISK_FULL.
  const HANDLE full = Open(u"/dev/full", GENERIC_WRITE, OPEN_EXISTING);
  if (full == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/full";
  DWORD written = 1;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(full, "abc", 3, &written, nullptr));
  EXPECT_EQ(GetLastError(), Win32(ERROR_HANDLE_DISK_FULL));
  EXPECT_EQ(written, 0u);
  CloseHandle(full);
}

TEST_F(FileTest, DeletesFiles) {
  WriteText("gone", "x");
  EXPECT_TRUE(DeleteFileW(PathOf("gone").c_str()));
  EXPECT_FALSE(std::filesystem::exists(NativePath("gone")));
  SetLastError(0);
  // Deleting the same name a second time reports the file as not found.
  EXPECT_FALSE(DeleteFileW(PathOf("gone").c_str()));
  EXPECT_EQ(GetLastError(), Win32(ERROR_FILE_NOT_FOUND));
}

// ---- File sharing ------------------------------------------------------------

HANDLE OpenShared(const std::u16string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kRead = GENERIC_READ;
constexpr DWORD kWrite = GENERIC_WRITE;
constexpr DWORD kShareRead = FILE_SHARE_READ;
constexpr DWORD kShareWrite = FILE_SHARE_WRITE;
constexpr DWORD kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

TEST_F(FileTest, AnOpenThatConflictsWithAnOpenHandleIsASharingViolation) {
  struct Case {
    const char* what;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  };
  // A second open fails when the first's share mode lacks the second's access, or the second's
  // share mode lacks the first's access. In the second row, the writer shares the reader's read
  // and the reader shares the writer's write, so it opens.
  const Case cases[] = {
      {"two writers that share only reading", kWrite, kShareRead, kWrite, kShareRead, false},
      {"a reader that shares writing with the writer", kWrite, kShareRead, kRead, kShareBoth, true},
      {"a reader that denies writing to the writer", kWrite, kShareRead, kRead, kShareRead, false},
      {"a writer where the holder shares nothing", kRead | kWrite, 0, kWrite, kShareBoth, false},
      {"a reader where the holder shares nothing", kRead, 0, kRead, kShareBoth, false},
      {"two readers sharing reading", kRead, kShareRead, kRead, kShareRead, true},
      {"a writer that denies reading to a reader", kRead, kShareBoth, kWrite, kShareWrite, false},
      {"a writer that denies only writing to a reader", kRead, kShareBoth, kWrite, kShareRead, true},
      {"two writers sharing everything", kRead | kWrite, kShareBoth, kRead | kWrite, kShareBoth, true},
      // Without read or write access a handle neither checks nor counts.
      {"no access after an exclusive writer", kWrite, 0, 0, 0, true},
      {"an exclusive writer after no access", 0, 0, kWrite, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = PathOf("shared");
    const HANDLE first = OpenShared(path, c.firstAccess, c.firstShare, OPEN_ALWAYS);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(0);
    const HANDLE second = OpenShared(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), Win32(c.opens ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION));
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    // Once the holder is closed, the same open succeeds.
    ASSERT_TRUE(CloseHandle(first));
    const HANDLE again = OpenShared(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
  }
}

TEST_F(FileTest, ARefusedCreateAlwaysLeavesTheFileAsItWas) {
  const std::u16string path = PathOf("kept");
  const HANDLE writer = OpenShared(path, kWrite, kShareRead, CREATE_ALWAYS);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "first", 5, &written, nullptr));
  // A CREATE_ALWAYS refused by a sharing violation must not truncate the file, so the writer's
  // later bytes follow its earlier ones.
  EXPECT_EQ(OpenShared(path, kWrite, kShareRead, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), Win32(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(WriteFile(writer, " and more", 9, &written, nullptr));
  CloseHandle(writer);
  std::ifstream in(NativePath("kept"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "first and more");
}

TEST_F(FileTest, ClosingOneHandleKeepsTheShareModesOfTheOthers) {
  // POSIX record locks would all go with the first descriptor closed on the
  // file; each handle's must stay until that handle is closed.
  const std::u16string path = PathOf("several");
  const HANDLE reader = OpenShared(path, kRead, kShareBoth, OPEN_ALWAYS);
  const HANDLE writer = OpenShared(path, kWrite, kShareRead, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(reader));
  // The writer still denies other writers after the reader that first opened the file is closed.
  EXPECT_EQ(OpenShared(path, kWrite, kShareBoth, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), Win32(ERROR_SHARING_VIOLATION));
  ASSERT_TRUE(CloseHandle(writer));
}

// Runs `open` in a child process and gives its result: 0 opened, 1 sharing
// violation, 2 any other failure.
int OpenInChildProcess(const std::u16string& path, DWORD access, DWORD share) {
  // The child has its own handle table, so only share modes visible across processes can refuse
  // it; _exit skips atexit handlers and gtest teardown in the child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const HANDLE file = OpenShared(path, access, share, OPEN_EXISTING);
    const DWORD error = GetLastError();
    ::_exit(file != INVALID_HANDLE_VALUE ? 0 : error == Win32(ERROR_SHARING_VIOLATION) ? 1 : 2);
  }
  int status = -1;
  // Retries the wait when a signal interrupts it; a child that did not exit normally gives -1.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileTest, ShareModesHoldAcrossProcesses) {
  const std::u16string path = PathOf("between");
  const HANDLE writer = OpenShared(path, kWrite, kShareRead, CREATE_ALWAYS);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The writer shares only reading, so another writer in a child is refused and a reader is let
  // in; once the writer is closed, a writer opens.
  EXPECT_EQ(OpenInChildProcess(path, kWrite, kShareRead), 1);
  EXPECT_EQ(OpenInChildProcess(path, kRead, kShareBoth), 0);
  ASSERT_TRUE(CloseHandle(writer));
  EXPECT_EQ(OpenInChildProcess(path, kWrite, kShareRead), 0);
}

// ---- Current directory and environment -------------------------------------

TEST(ProcessEnvironment, CurrentDirectoryFollowsTheBufferContract) {
  const std::u16string expected = kd::AnsiToWide(std::filesystem::current_path().string());
  const auto length = static_cast<DWORD>(expected.size());
  // A null or too small buffer gets back the length plus the terminator and stays untouched; with
  // enough room the call returns the length without the terminator.
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), length + 1);
  std::vector<char16_t> tooSmall(length, u'#');  // no room for the terminator
  EXPECT_EQ(GetCurrentDirectoryW(length, tooSmall.data()), length + 1);
  EXPECT_EQ(std::u16string(tooSmall.begin(), tooSmall.end()), std::u16string(length, u'#'));
  std::vector<char16_t> exact(length + 1, u'#');
  EXPECT_EQ(GetCurrentDirectoryW(length + 1, exact.data()), length);
  EXPECT_EQ(std::u16string(exact.data()), expected);
}

TEST(ProcessEnvironment, EnvironmentVariablesFollowTheBufferContract) {
  constexpr char16_t kName[] = u"KD_KERNEL_TEST_VARIABLE";
  setenv("KD_KERNEL_TEST_VARIABLE", "Gr\xC3\xBC\xC3\x9F" "e", 1);  // "Grüße": 5 UTF-16 units
  // Same contract: 6 units are needed with the terminator, and 5 are returned once they fit.
  EXPECT_EQ(GetEnvironmentVariableW(kName, nullptr, 0), 6u);
  char16_t tooSmall[5] = {u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GetEnvironmentVariableW(kName, tooSmall, 5), 6u);
  EXPECT_EQ(tooSmall[0], u'#');
  char16_t exact[6] = {};
  EXPECT_EQ(GetEnvironmentVariableW(kName, exact, 6), 5u);
  EXPECT_EQ(std::u16string(exact), u"Grüße");

  setenv("KD_KERNEL_TEST_VARIABLE", "", 1);
  SetLastError(12345);
  EXPECT_EQ(GetEnvironmentVariableW(kName, exact, 6), 0u);
  EXPECT_EQ(GetLastError(), Win32(ERROR_SUCCESS));  // empty, not missing

  unsetenv("KD_KERNEL_TEST_VARIABLE");
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(kName, exact, 6), 0u);
  EXPECT_EQ(GetLastError(), Win32(ERROR_ENVVAR_NOT_FOUND));
}

// ---- Thread locale ---------------------------------------------------------

TEST(ThreadLocale, SetsResolvesDefaultsAndRefusesReservedBits) {
  const LCID saved = GetThreadLocale();
  // Both defaults are expected to be 0x0409; setting LOCALE_SYSTEM_DEFAULT or LOCALE_USER_DEFAULT
  // resolves to them.
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  ASSERT_TRUE(SetThreadLocale(0x0407));
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  ASSERT_TRUE(SetThreadLocale(LOCALE_SYSTEM_DEFAULT));
  EXPECT_EQ(GetThreadLocale(), GetSystemDefaultLCID());
  ASSERT_TRUE(SetThreadLocale(0x0407));
  ASSERT_TRUE(SetThreadLocale(LOCALE_USER_DEFAULT));
  EXPECT_EQ(GetThreadLocale(), GetUserDefaultLCID());
  SetLastError(0);
  // A refused value sets ERROR_INVALID_PARAMETER and leaves the thread locale as it was.
  EXPECT_FALSE(SetThreadLocale(0x00100409));
  EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetThreadLocale(), GetUserDefaultLCID());
  SetThreadLocale(saved);
}

// ---- Page-aligned memory ---------------------------------------------------

bool IsMapped(const void* address) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  // mincore fails with ENOMEM for a range that is not mapped, so success means the page is still
  // in the address space.
  return mincore(const_cast<void*>(address), page, &resident) == 0;
}

TEST(VirtualMemory, GivesZeroedPageAlignedRegionsAndReleasesThemWhole) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Sizes below, at and just above one page, plus 1 MiB, each rounded up to whole pages.
  for (const std::size_t size : {std::size_t{1}, page, page + 1, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    auto* bytes = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % page, 0u);
    const std::vector<unsigned char> zeros(size, 0);
    EXPECT_EQ(std::memcmp(bytes, zeros.data(), size), 0);
    std::memset(bytes, 0xAB, size);
    // Start of the last page written; for size page + 1 it is bytes + page.
    const unsigned char* const lastPage = bytes + (size - 1) / page * page;
    ASSERT_TRUE(VirtualFree(bytes, 0, MEM_RELEASE));
    // Release with size 0 must unmap the whole region, including its last page.
    EXPECT_FALSE(IsMapped(lastPage));
    SetLastError(0);
    // Releasing the same address again fails with ERROR_INVALID_ADDRESS.
    EXPECT_FALSE(VirtualFree(bytes, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_ADDRESS));
  }
}

TEST(VirtualMemory, RefusesWhatItDoesNotSupport) {
  int somewhere = 0;
  struct Case {
    const char* what;
    void* address;
    SIZE_T size;
    DWORD type;
    DWORD protect;
    LONG lastError;
  };
  // Each row changes one thing from a plain read-write allocation at an address the system
  // chooses; SIZE_MAX cannot round up to a whole page without overflow, so it reports
  // ERROR_NOT_ENOUGH_MEMORY instead.
  const Case cases[] = {
      {"size 0", nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
      {"chosen address", &somewhere, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
      {"reserve only", nullptr, 4096, MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
      {"read-only pages", nullptr, 4096, MEM_COMMIT | MEM_RESERVE, 0x02, ERROR_INVALID_PARAMETER},
      {"size that cannot round up", nullptr, SIZE_MAX, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE,
       ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(VirtualAlloc(c.address, c.size, c.type, c.protect), nullptr);
    EXPECT_EQ(GetLastError(), Win32(c.lastError));
  }

  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // MEM_COMMIT without MEM_RESERVE is accepted, unlike MEM_RESERVE alone above.
  auto* region = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(region, nullptr);
  SetLastError(0);
  EXPECT_FALSE(VirtualFree(region, 2 * page, MEM_RELEASE));  // release takes size 0
  EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(VirtualFree(region + page, 0, MEM_RELEASE));  // not the start of a region
  EXPECT_EQ(GetLastError(), Win32(ERROR_INVALID_ADDRESS));
  // The refused releases must leave the second page mapped.
  EXPECT_TRUE(IsMapped(region + page));
  EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
}

}  // namespace
