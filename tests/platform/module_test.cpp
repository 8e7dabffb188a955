/*
 * Tests the platform's module functions on real shared libraries: loading by path, symbol lookup,
 * reference counting, DllMain attach behaviour, and lookups of the main program and of the module
 * holding an address. It also covers how GetModuleFileNameW truncates. Each load is balanced by a
 * FreeLibrary, so a test leaves a library's count as it found it. Several tests rely on one path
 * mapping to one counted record, so the order of the frees decides what later checks see.
 * FileNameOf and EndsWith are small helpers for comparing paths.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/text.h"
#include "resource_module_path.h"
#include "tests/support/fifo_guard.h"

namespace {

using AnswerFunction = int (*)();

// Returns the name the call reports, cut to the returned length; a failed call returns 0 and so
// gives an empty string.
std::u16string FileNameOf(HMODULE module) {
  std::array<WCHAR, 4096> buffer{};
  const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::u16string(buffer.data(), length);
}

bool EndsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Its address lies in the test program, which gives a known address for the main-program lookup.
int LocalFunction() { return 7; }

TEST(Module, LoadFindAndFree) {
  HMODULE module = LoadLibraryW(kResourceModulePathW);
  ASSERT_NE(module, nullptr);
  const auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(module, "kd_fixture_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // KdGetModuleSymbol also reaches data exports such as the message table, not only functions.
  EXPECT_NE(KdGetModuleSymbol(module, "kd_message_table"), nullptr);
  // The file name reported is the path exactly as it was loaded.
  EXPECT_EQ(FileNameOf(module), kResourceModulePathW);

  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "no_such_symbol"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // A symbol of a library the module depends on is not the module's own.
  SetLastError(0);
  // malloc is reachable through the library's dependencies but is not exported by the module
  // itself, so it must not be found.
  EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, SamePathGivesTheSameCountedHandle) {
  HMODULE first = LoadLibraryW(kResourceModulePathW);
  HMODULE second = LoadLibraryW(kResourceModulePathW);
  ASSERT_NE(first, nullptr);
  // The second load returns the same handle and raises its count to 2.
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetModuleHandleW(kResourceModulePathW), first);
  EXPECT_TRUE(FreeLibrary(first));
  // One reference is left: the module still answers.
  EXPECT_NE(GetProcAddress(first, "kd_fixture_answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(second));
  // The record is gone with the last reference.
  SetLastError(0);
  // After the second free the handle no longer names a record, so a third free fails.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Module, DllMainRunsOnceAtTheFirstLoad) {
  const std::u16string path = kd::AnsiToWide(KD_ATTACH_MODULE_PATH);
  HMODULE first = LoadLibraryW(path.c_str());
  HMODULE second = LoadLibraryW(path.c_str());
  ASSERT_NE(first, nullptr);
  // The fixture counts its attach calls; with two loads live, the count must still read 1.
  const auto* count = static_cast<const int*>(KdGetModuleSymbol(first, "kd_attach_count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(*count, 1);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_TRUE(FreeLibrary(first));
}

TEST(Module, ARefusingDllMainFailsTheLoad) {
  const std::u16string path = kd::AnsiToWide(KD_REFUSING_MODULE_PATH);
  // Run twice, so the second round checks that a refused load leaves nothing behind that changes
  // the next attempt's result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // Not left loaded: a later load asks DllMain again.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
  }
}

TEST(Module, LoadFailures) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  // An empty path names no file and counts as a missing module, while a null path is a bad
  // parameter.
  EXPECT_EQ(LoadLibraryW(u""), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A name with an unpaired surrogate cannot name any file.
  SetLastError(0);
  // \xD800 in a UTF-16 literal is a lone high surrogate, so the name cannot be converted to a file
  // path.
  EXPECT_EQ(LoadLibraryW(u"/tmp/lib\xD800.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  SetLastError(0);
  // GetModuleHandleW only finds modules that are already loaded; it never loads one.
  EXPECT_EQ(GetModuleHandleW(u"libnot-loaded-anywhere.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(0);
  // A null handle is not a valid module for FreeLibrary.
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Module, AFifoIsRefusedWithoutBlocking) {
  const std::filesystem::path fifo =
      std::filesystem::temp_directory_path() / ("kd-module-fifo-" + std::to_string(::getpid()) + ".so");
  ASSERT_TRUE(kd_test::MakeFifo(fifo));
  const std::u16string path = kd::AnsiToWide(fifo.string());
  std::pair<HMODULE, DWORD> result{};
  EXPECT_TRUE(kd_test::ReturnsWithoutBlocking(
      fifo,
      [&] {
        // The load and the last error are read together inside the call, so no later call can
        // change the error in between.
        SetLastError(0);
        HMODULE module = LoadLibraryW(path.c_str());
        return std::pair<HMODULE, DWORD>(module, GetLastError());
      },
      result));
  EXPECT_EQ(result.first, nullptr);
  // A fifo is not a loadable library and fails as a missing module.
  EXPECT_EQ(result.second, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  std::filesystem::remove(fifo);
}

TEST(Module, MainProgram) {
  HMODULE main = GetModuleHandleW(nullptr);
  ASSERT_NE(main, nullptr);
  // The paths are compared by file identity, because the reported name and /proc/self/exe can
  // differ as strings.
  EXPECT_TRUE(std::filesystem::equivalent(kd::WideToAnsi(FileNameOf(main)), "/proc/self/exe"));
  EXPECT_EQ(FileNameOf(nullptr), FileNameOf(main));
  // The program's own file loads as the program's module.
  EXPECT_EQ(LoadLibraryW(FileNameOf(main).c_str()), main);
  EXPECT_TRUE(FreeLibrary(main));  // never unloads
  EXPECT_EQ(GetModuleHandleW(nullptr), main);
  // GetProcAddress looks in the program only, not in the libraries it uses.
  SetLastError(0);
  // LoadLibraryW is exported by the platform library, which the program links, so the lookup must
  // not reach it.
  EXPECT_EQ(GetProcAddress(main, "LoadLibraryW"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(Module, HandleFromAddress) {
  HMODULE main = GetModuleHandleW(nullptr);
  HMODULE found = nullptr;
  // UNCHANGED_REFCOUNT returns the handle without adding a reference, so no FreeLibrary is owed
  // for it.
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&LocalFunction), &found));
  EXPECT_EQ(found, main);

  // An address inside the platform library gives that library's module.
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&LoadLibraryW), &found));
  EXPECT_NE(found, main);
  // The platform library is found by the last component of its file name as well as by address.
  EXPECT_TRUE(EndsWith(FileNameOf(found), u"/libwinplatform.so"));
  EXPECT_EQ(GetModuleHandleW(u"libwinplatform.so"), found);

  HMODULE loaded = LoadLibraryW(kResourceModulePathW);
  ASSERT_NE(loaded, nullptr);
  const auto answer = GetProcAddress(loaded, "kd_fixture_answer");
  // Counted: the module outlives the LoadLibraryW reference.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(answer), &found));
  EXPECT_EQ(found, loaded);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_EQ(GetProcAddress(found, "kd_fixture_answer"), answer);
  // Freeing the address lookup's reference drops the count to zero; a further free then fails.
  EXPECT_TRUE(FreeLibrary(found));
  EXPECT_FALSE(FreeLibrary(found));

  int onTheStack = 0;
  SetLastError(0);
  // A stack address belongs to no module: the call fails and writes null to found.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&onTheStack), &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // A null output pointer is refused before any lookup.
  EXPECT_FALSE(GetModuleHandleExW(0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Module, FileNameTruncation) {
  HMODULE main = GetModuleHandleW(nullptr);
  const std::u16string full = FileNameOf(main);
  ASSERT_GT(full.size(), 5u);
  std::array<WCHAR, 8> buffer;
  buffer.fill(u'#');
  SetLastError(0);
  // A size of 5 gets 4 characters and a terminator. The return value is the size given, and the
  // error marks the truncation.
  EXPECT_EQ(GetModuleFileNameW(main, buffer.data(), 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Six cells: four path characters, the terminator, and the first untouched '#'.
  EXPECT_EQ(std::u16string_view(buffer.data(), 6), full.substr(0, 4) + u'\0' + u'#');

  // Room for the text but not the terminator is still truncation.
  std::vector<WCHAR> exact(full.size() + 1, u'#');
  SetLastError(0);
  // With size N, the path's N characters do not fit alongside the terminator. So N - 1 characters
  // are written, the terminator lands at N - 1, and N is returned.
  EXPECT_EQ(GetModuleFileNameW(main, exact.data(), static_cast<DWORD>(full.size())),
            static_cast<DWORD>(full.size()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(exact[full.size() - 1], u'\0');
  EXPECT_EQ(exact[full.size()], u'#');

  SetLastError(0);
  // One more cell fits the whole path: the return is the length without the terminator, and the
  // error stays 0.
  EXPECT_EQ(GetModuleFileNameW(main, exact.data(), static_cast<DWORD>(full.size() + 1)),
            static_cast<DWORD>(full.size()));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(std::u16string_view(exact.data()), full);
}

}  // namespace
