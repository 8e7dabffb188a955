/*
 * Tests reading a module's version resource through GetFileVersionInfoSizeW, GetFileVersionInfoW
 * and VerQueryValueW. ReadVersionBlock loads the whole block. QueryString then finds the block's
 * first translation and looks up one named string under it. The tests check the strings a fixture
 * module publishes and that reading leaves an already loaded module's reference intact. They also
 * check the error codes for absent modules, modules without a resource and short buffers, and that
 * damaged blocks make queries fail instead of being followed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/text.h"
#include "resource_module_path.h"

namespace {

std::vector<BYTE> ReadVersionBlock(LPCWSTR file) {
  // Starts non-zero so the expectation below shows the size query really writes 0 to it.
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeW(file, &handle);
  EXPECT_EQ(handle, 0u);
  // A zero size means no block, so callers check empty() and not the last error.
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  // The buffer is exactly the reported size; the Failures test shows a shorter one is refused.
  EXPECT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
  return block;
}

// The way the driver reads a string: the first translation, then the named
// string of that language and code page.
std::u16string QueryString(const std::vector<BYTE>& block, std::u16string_view name) {
  LPVOID value = nullptr;
  UINT length = 0;
  // "?" marks a block without a translation table, so it cannot be confused with an absent string,
  // which gives "<missing>".
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length)) return u"?";
  // Each translation entry is two WORDs, 4 bytes; exactly one entry is expected and only it is
  // used.
  EXPECT_EQ(length, 4u);
  WORD translation[2];
  std::memcpy(translation, value, sizeof translation);
  const std::u16string path =
      kd::FormatWide(u"\\StringFileInfo\\%04hX%04hX\\%s", translation[0], translation[1], name);
  // Uppercase hex, e.g. words 0x0409 and 0x04B0 give \StringFileInfo\040904B0\CompanyName.
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length)) return u"<missing>";
  const auto* text = static_cast<const char16_t*>(value);
  // length counts UTF-16 units including the terminating NUL, so an empty string such as Comments
  // has length 1 and yields u"".
  EXPECT_EQ(text[length - 1], u'\0');
  return std::u16string(text, length - 1);
}

TEST(VersionInfo, ReadsTheStringsAModulePublishes) {
  const std::vector<BYTE> block = ReadVersionBlock(kResourceModulePathW);
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(QueryString(block, u"CompanyName"), u"Ardenvale Instruments");
  // The name is lowercase here yet matches, so string names are looked up without regard to case.
  EXPECT_EQ(QueryString(block, u"fileversion"), u"1.2.0.0");
  // The last character lies outside the BMP and must come back as its surrogate pair.
  EXPECT_EQ(QueryString(block, u"ProductName"), u"Keldarion fixture \u00e9\U0001F600");
  EXPECT_EQ(QueryString(block, u"Comments"), u"");
  EXPECT_EQ(QueryString(block, u"LegalCopyright"), u"<missing>");

  LPVOID value = nullptr;
  UINT length = 0;
  // Reads the translation directly to pin its exact two words.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  WORD translation[2];
  std::memcpy(translation, value, sizeof translation);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04B0);
  // A lowercase hex table name reaches the same table QueryString finds with uppercase.
  EXPECT_TRUE(
      VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
  // Another language word finds no table; the lookup does not fall back to the one present.
  EXPECT_FALSE(
      VerQueryValueW(block.data(), u"\\StringFileInfo\\040704B0\\CompanyName", &value, &length));
  // Querying the root or a whole string table, not a value inside it, fails.
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", &value, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0", &value, &length));
}

TEST(VersionInfo, LeavesTheModuleAsItWas) {
  HMODULE module = LoadLibraryW(kResourceModulePathW);
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(ReadVersionBlock(kResourceModulePathW).empty());
  // The lookup's own load was undone, ours is intact.
  EXPECT_NE(GetProcAddress(module, "kd_fixture_answer"), nullptr);
  // Only one FreeLibrary succeeds, so the version read left no extra reference of its own.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
}

TEST(VersionInfo, Failures) {
  DWORD handle = 0;
  SetLastError(0);
  // A path that cannot be loaded reports ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetFileVersionInfoSizeW(u"/nonexistent/libnothing.so", &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // The platform library publishes no version information.
  HMODULE platform = nullptr;
  // Finds the library that implements LoadLibraryW from that function's address, without changing
  // its reference count.
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&LoadLibraryW), &platform));
  WCHAR path[4096];
  ASSERT_GT(GetModuleFileNameW(platform, path, 4096), 0u);
  SetLastError(0);
  // A module with no version resource gives size 0 and ERROR_RESOURCE_TYPE_NOT_FOUND.
  EXPECT_EQ(GetFileVersionInfoSizeW(path, &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

  // A buffer smaller than the block is refused, and nothing past it written.
  const DWORD size = GetFileVersionInfoSizeW(kResourceModulePathW, &handle);
  // Over 8 bytes, so size - 8 is a real, shorter length.
  ASSERT_GT(size, 8u);
  std::vector<BYTE> block(size, 0xCC);
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoW(kResourceModulePathW, 0, size - 8, block.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The 8 bytes past the declared length still hold the fill pattern.
  for (DWORD i = size - 8; i < size; ++i) EXPECT_EQ(block[i], 0xCC);
}

// Each damaged copy must make VerQueryValueW return false rather than read outside the block.
TEST(VersionInfo, ADamagedBlockIsRefusedNotFollowed) {
  std::vector<BYTE> block = ReadVersionBlock(kResourceModulePathW);
  // The patches below write up to byte 24, so a shorter block could not hold them.
  ASSERT_GE(block.size(), 24u);
  LPVOID value = nullptr;
  UINT length = 0;

  std::vector<BYTE> badOffset = block;
  // An offset far past any block this size.
  const DWORD outside = 0x7FFFFFF0;
  std::memcpy(badOffset.data() + 16 + 4, &outside, sizeof outside);  // first value's offset
  EXPECT_FALSE(VerQueryValueW(badOffset.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value,
                              &length));

  std::vector<BYTE> badCount = block;
  const DWORD huge = 0x10000000;
  // Puts a large number in the 4 bytes at offset 12; the query must not trust it.
  std::memcpy(badCount.data() + 12, &huge, sizeof huge);
  EXPECT_FALSE(
      VerQueryValueW(badCount.data(), u"\\StringFileInfo\\040904B0\\Comments", &value, &length));

  std::vector<BYTE> noTerminator = block;
  // Overwrite every text with non-zero units: no string may run off the end.
  std::memset(noTerminator.data() + 16 + 4 * 8, 0x41, noTerminator.size() - (16 + 4 * 8));
  EXPECT_FALSE(VerQueryValueW(noTerminator.data(), u"\\StringFileInfo\\040904B0\\CompanyName",
                              &value, &length));

  // 64 zero bytes have none of a block's structure, so even the translation query fails.
  std::vector<BYTE> notABlock(64, 0);
  EXPECT_FALSE(VerQueryValueW(notABlock.data(), u"\\VarFileInfo\\Translation", &value, &length));
}

}  // namespace
