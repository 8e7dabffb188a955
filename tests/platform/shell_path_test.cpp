/*
 * Table-driven gtest checks of the shell path helpers on POSIX-style paths: finding and appending
 * extensions, joining a directory with a file, telling relative paths and bare names apart, and
 * checking existence against a real temporary directory. Each table row runs under SCOPED_TRACE so
 * that a failure names its input. The length tests build strings right around MAX_PATH to pin the
 * limit exactly.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel.h"
#include "platform/shlwapi.h"
#include "platform/text.h"

namespace {

// Renders a possibly-null wide string for test names and messages.
std::string Show(const char16_t* text) {
  // A null pointer prints as the bare word null, so it cannot be confused with an empty string,
  // which prints as two quotes.
  return text ? std::string("\"").append(kd::WideToAnsi(text)).append("\"") : "null";
}

TEST(ShellPath, FindExtensionPointsIntoTheLastComponent) {
  struct Case {
    const char16_t* path;
    const char16_t* extension;  // the tail the result must point at
  };
  const Case cases[] = {
      {u"file.txt", u".txt"},
      {u"archive.tar.gz", u".gz"},
      {u"file", u""},
      {u"", u""},
      {u"/a.b/file", u""},  // a '.' in a directory name does not count
      {u"/a.b/file.c", u".c"},
      {u"a.b/", u""},
      {u".profile", u".profile"},  // Windows counts a leading dot
      {u"dir/.profile", u".profile"},
      {u"file.", u"."},
      {u"notes.v2 final", u""},  // a space after the dot ends the extension
      {u"my notes.log", u".log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.path));
    const std::u16string path(c.path);
    const LPWSTR found = PathFindExtensionW(path.c_str());
    ASSERT_NE(found, nullptr);
    // The result must point into the caller's own string. For "archive.tar.gz" (14 units) and
    // ".gz" (3) it must equal start + 11. For an empty extension it must be the address of the
    // terminator.
    EXPECT_EQ(found, path.c_str() + path.size() - std::char_traits<char16_t>::length(c.extension));
    EXPECT_EQ(std::u16string(found), c.extension);
  }
  // A null path gives back null, not a pointer to an empty string.
  EXPECT_EQ(PathFindExtensionW(nullptr), nullptr);
}

TEST(ShellPath, AddExtensionOnlyWhenThereIsNone) {
  struct Case {
    const char16_t* path;
    const char16_t* extension;
    BOOL added;
    const char16_t* result;
  };
  const Case cases[] = {
      {u"run", u".xml", TRUE, u"run.xml"},
      {u"/tmp/a.b/run", u".xml", TRUE, u"/tmp/a.b/run.xml"},
      {u"run.log", u".xml", FALSE, u"run.log"},
      {u".profile", u".xml", FALSE, u".profile"},
      {u"run", nullptr, FALSE, u"run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.path));
    char16_t buffer[MAX_PATH] = {};
    // The buffer is zeroed and at most MAX_PATH - 1 units are copied, so the path is always
    // terminated before the call appends to it.
    std::u16string(c.path).copy(buffer, MAX_PATH - 1);
    // FALSE covers both a path that already has an extension, including a leading-dot name, and a
    // null extension. In each case the buffer must come back unchanged.
    EXPECT_EQ(PathAddExtensionW(buffer, c.extension), c.added);
    EXPECT_EQ(std::u16string(buffer), c.result);
  }
}

TEST(ShellPath, AddExtensionKeepsTheResultWithinMaxPath) {
  char16_t buffer[MAX_PATH] = {};
  const std::u16string fits(MAX_PATH - 5, u'a');  // 255 + ".xml" leaves room for the terminator
  fits.copy(buffer, fits.size());
  EXPECT_TRUE(PathAddExtensionW(buffer, u".xml"));
  EXPECT_EQ(std::u16string(buffer), fits + u".xml");

  // MAX_PATH - 4 units plus ".xml" is exactly MAX_PATH units, which leaves no slot for the
  // terminator, so the append must be refused.
  const std::u16string tooLong(MAX_PATH - 4, u'a');
  // The earlier result was 259 units long. Without this clear, its trailing "xml" would remain
  // after the 256 copied units, and the string would not end where tooLong does.
  std::fill(std::begin(buffer), std::end(buffer), u'\0');
  tooLong.copy(buffer, tooLong.size());
  EXPECT_FALSE(PathAddExtensionW(buffer, u".xml"));
  EXPECT_EQ(std::u16string(buffer), tooLong);
}

TEST(ShellPath, CombineJoinsWithOneSeparator) {
  struct Case {
    const char16_t* dir;
    const char16_t* file;
    const char16_t* result;
  };
  const Case cases[] = {
      {u"/home/u", u"run.xml", u"/home/u/run.xml"},
      {u"/home/u/", u"run.xml", u"/home/u/run.xml"},
      {u"/home/u", u"sub/run.xml", u"/home/u/sub/run.xml"},
      {u"/home/u", u"/tmp/run.xml", u"/tmp/run.xml"},  // an absolute file wins
      {u"rel", u"x", u"rel/x"},
      {u"/", u"x", u"/x"},
      {u"/a//b", u"c", u"/a/b/c"},
      {u"/home/u", u"", u"/home/u"},
      {u"/home/u", nullptr, u"/home/u"},
      {u"", u"x", u"x"},
      {nullptr, u"x", u"x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.dir) + " + " + Show(c.file));
    char16_t dest[MAX_PATH] = {};
    // Success returns dest itself.
    EXPECT_EQ(PathCombineW(dest, c.dir, c.file), dest);
    EXPECT_EQ(std::u16string(dest), c.result);
  }
  // dest starts non-empty so the check below shows that a failed combine still writes an empty
  // string.
  char16_t dest[MAX_PATH] = {u'x'};
  // With both parts null the call fails and returns null.
  EXPECT_EQ(PathCombineW(dest, nullptr, nullptr), nullptr);
  EXPECT_EQ(dest[0], u'\0');
}

TEST(ShellPath, CombineMayWriteOverItsDirectory) {
  // dir and dest are the same buffer, so the join must not lose the directory while it writes the
  // result.
  char16_t buffer[MAX_PATH] = u"/home/u/";
  EXPECT_EQ(PathCombineW(buffer, buffer, u"run.xml"), buffer);
  EXPECT_EQ(std::u16string(buffer), u"/home/u/run.xml");
}

TEST(ShellPath, CombineRefusesResultsLongerThanMaxPath) {
  const std::u16string dir(250, u'd');
  char16_t dest[MAX_PATH];
  const std::u16string fits(MAX_PATH - 1 - 251, u'f');  // 250 + "/" + 8 = MAX_PATH - 1
  EXPECT_EQ(PathCombineW(dest, dir.c_str(), fits.c_str()), dest);
  EXPECT_EQ(std::u16string(dest).size(), MAX_PATH - 1);

  const std::u16string tooLong = fits + u"f";
  // One more unit makes the joined path MAX_PATH units long, with no room left for the terminator.
  EXPECT_EQ(PathCombineW(dest, dir.c_str(), tooLong.c_str()), nullptr);
  EXPECT_EQ(dest[0], u'\0');  // never a truncated path
}

TEST(ShellPath, RelativeAndFileSpecTests) {
  struct Case {
    const char16_t* path;
    BOOL relative;
    BOOL fileSpec;
  };
  const Case cases[] = {
      {u"/abs/run.xml", FALSE, FALSE}, {u"/", FALSE, FALSE},    {u"rel/run.xml", TRUE, FALSE},
      {u"./run.xml", TRUE, FALSE},     {u"run.xml", TRUE, TRUE}, {u"", TRUE, TRUE},
      {u"C:\\t\\run.log", TRUE, TRUE},  // '\' is an ordinary character here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.path));
    // Relativity depends on a leading '/', so "./run.xml" and "" count as relative while "/" does
    // not. A file spec is a path with no '/' anywhere.
    EXPECT_EQ(PathIsRelativeW(c.path), c.relative);
    EXPECT_EQ(PathIsFileSpecW(c.path), c.fileSpec);
  }
}

TEST(ShellPath, FileExistsForFilesAndDirectories) {
  // mkdtemp replaces the trailing XXXXXX in place, which needs a writable buffer;
  // std::string::data() provides one from C++17 on.
  std::string pattern = ::testing::TempDir() + "shell_path_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  { std::ofstream(dir / "present") << "x"; }

  EXPECT_TRUE(PathFileExistsW(kd::AnsiToWide((dir / "present").string()).c_str()));
  // A directory counts as existing, not only a regular file.
  EXPECT_TRUE(PathFileExistsW(kd::AnsiToWide(dir.string()).c_str()));
  // The last error is cleared first, so the check below sees only what the failed lookup set.
  SetLastError(0);
  EXPECT_FALSE(PathFileExistsW(kd::AnsiToWide((dir / "absent").string()).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(PathFileExistsW(nullptr));
  // Removes the directory together with the file in it. It is skipped only when the ASSERT above
  // ended the test, and in that case nothing was created.
  std::filesystem::remove_all(dir);
}

}  // namespace
