// The registry file: location, persistence, format, corruption, atomicity.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/text.h"
#include "registry_fixture.h"
#include "tests/support/fifo_guard.h"

namespace kd::test {
namespace {

namespace fs = std::filesystem;

using RegistryFile = RegistryTest;

// Sets environment variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  // Each call records the current value first, so repeated calls on one name record it several
  // times; a null value unsets the variable.
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Restores in reverse order, so for a name set more than once the earliest recorded value, the
  // one from before the test, is applied last and wins.
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  void Remember(const char* name) {
    const char* old = std::getenv(name);
    // nullopt records an unset variable, so restoring unsets it instead of setting it to an empty
    // string.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs the probe as a separate process, which shares nothing with this one but the registry file.
ProcessResult Probe(std::vector<std::string> args) {
  args.insert(args.begin(), KD_REGISTRY_PROBE);
  return RunProgram(args);
}

// Returns 0 when stat fails; a changed inode shows the file was replaced rather than rewritten in
// place.
ino_t InodeOf(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// With no file, reads find nothing, deletes report absence or succeed, and opening a root creates
// nothing on disk.
TEST_F(RegistryFile, MissingFileIsAnEmptyRegistryAndReadsCreateNothing) {
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT), std::vector<std::u16string>{});
  EXPECT_EQ(RegDeleteValueW(HKEY_CURRENT_USER, u"v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
  ScopedKey root;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            root.out(), nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_empty(dir()));

  const fs::path nested = dir() / "not" / "there" / "registry";
  ::setenv("KELDARION_REGISTRY", nested.c_str(), 1);
  // A read through a path whose folders are absent must not create them.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  EXPECT_FALSE(fs::exists(dir() / "not"));
}

// The first write creates the missing folders, and the file begins with a version 2 signature
// line.
TEST_F(RegistryFile, FirstWriteCreatesTheFolder) {
  const fs::path nested = dir() / "a" / "b" / "registry";
  ::setenv("KELDARION_REGISTRY", nested.c_str(), 1);
  MakeKey(HKEY_CLASSES_ROOT, u"CLSID");
  ASSERT_TRUE(fs::is_regular_file(nested));
  std::ifstream in(nested);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "KeldarionRegistry 2");
}

// Without the explicit variable the file lives under XDG_DATA_HOME, then under HOME/.local/share;
// a relative XDG_DATA_HOME is ignored, and with neither set opening fails with ERROR_CANTOPEN.
TEST_F(RegistryFile, DefaultLocationIsXdgDataHomeThenHome) {
  EnvGuard env;
  env.Set("KELDARION_REGISTRY", nullptr);
  env.Set("XDG_DATA_HOME", (dir() / "xdg").c_str());
  env.Set("HOME", (dir() / "home").c_str());
  MakeKey(HKEY_CURRENT_USER, u"ViaXdg");
  EXPECT_TRUE(fs::is_regular_file(dir() / "xdg" / "keldarion" / "registry"));

  env.Set("XDG_DATA_HOME", "relative/ignored");
  MakeKey(HKEY_CURRENT_USER, u"ViaHome");
  EXPECT_TRUE(fs::is_regular_file(dir() / "home" / ".local" / "share" / "keldarion" / "registry"));
  // The HOME file is a separate registry, so the key written through XDG is absent there.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"ViaXdg"));
  EXPECT_FALSE(fs::exists("relative"));

  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("HOME", nullptr);
  ScopedKey key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ViaHome", 0, KEY_READ, key.out()), ERROR_CANTOPEN);
}

// The location is looked up again on each call, so changing the variable between calls switches
// files, and switching back finds the first file's keys.
TEST_F(RegistryFile, FollowsAChangedEnvironmentVariable) {
  const fs::path other = dir() / "other";
  MakeKey(HKEY_CURRENT_USER, u"InFirst");
  ::setenv("KELDARION_REGISTRY", other.c_str(), 1);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"InFirst"));
  MakeKey(HKEY_CURRENT_USER, u"InSecond");
  ::setenv("KELDARION_REGISTRY", file().c_str(), 1);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"InFirst"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"InSecond"));
}

// Writes cross process boundaries both ways; the probe's path uses other letter case, so key names
// match without regard to case.
TEST_F(RegistryFile, PersistsAcrossProcesses) {
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", nullptr, u"/x/lib.so"),
            ERROR_SUCCESS);
  ProcessResult read =
      Probe({"get", "HKEY_CLASSES_ROOT\\clsid\\{1}\\INPROCSERVER32", ""});
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_EQ(read.output, "/x/lib.so");

  ProcessResult write = Probe({"set", "HKEY_LOCAL_MACHINE\\SOFTWARE\\IVI", "IviStandardRootDir",
                               "/opt/ivi"});
  ASSERT_EQ(write.exitCode, 0) << write.output;
  EXPECT_EQ(GetStringAt(HKEY_LOCAL_MACHINE, u"SOFTWARE\\IVI", u"IviStandardRootDir"), u"/opt/ivi");
  EXPECT_EQ(GetStringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", nullptr), u"/x/lib.so");
}

// One awkward key name, value name and data, written and then read back.
struct Hostile {
  std::u16string key;
  std::u16string name;
  std::u16string data;
  bool probeable;  // representable in a command line (no NUL, no lone surrogate)
};

// Quotes, line breaks, section-like text, percent and backslash sequences, control and non-BMP
// characters, an embedded NUL and lone surrogates all round-trip in process; the probeable cases
// also through another process.
TEST_F(RegistryFile, HostileNamesAndValuesRoundTrip) {
  const Hostile cases[] = {
      {u"quote\"name", u"va\"l", u"say \"hi\"", true},
      {u"new\nline", u"line\nfeed\r\n", u"a\nb\r\nc", true},
      {u"[brackets]", u"[HKEY_CLASSES_ROOT\\x]", u"x\n[HKEY_LOCAL_MACHINE\\Injected]\n@=\"bad\"",
       true},
      {u"per%cent%0041", u"@", u"%0041\\u0041\\\\", true},
      {u"caf\u00E9 \u4E2D\U0001F600", u"\u00E9\U0001F600", u"\u4E2D\u6587 \U0001F600", true},
      {u";comment", u"=", u"\"=\"", true},
      {u"tab\there\x01\x7F", u"ctl\x1F", u"\x01\x02\t\x7F", true},
      {u" spaced ", u" ", u" ", true},
      {u"nul-in-data", u"v", std::u16string(u"a\0b", 3), false},
      {u"lone\xD800x", u"\xDC00", u"tail\xD83D", false},
  };
  // Every case is written before any is read, so each read parses a file holding all the other
  // cases.
  for (const Hostile& c : cases) {
    const std::u16string path = u"Hostile\\" + c.key;
    ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, path.c_str(), c.name.c_str(), c.data),
              ERROR_SUCCESS);
  }
  for (const Hostile& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.key));
    const std::u16string path = u"Hostile\\" + c.key;
    EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, path.c_str(), c.name.c_str()), c.data);
    if (!c.probeable) continue;
    const ProcessResult read =
        Probe({"get", "HKEY_CURRENT_USER\\" + WideToAnsi(path), WideToAnsi(c.name)});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, WideToAnsi(c.data));
  }
  ScopedKey hostile;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Hostile", 0, KEY_READ, hostile.out()),
            ERROR_SUCCESS);
  // Each case made exactly one subkey under Hostile, so no name or data text created extra keys.
  EXPECT_EQ(SubkeyNames(hostile.get()).size(), std::size(cases));
  // The injected section text in the third case made no key under the other roots.
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{});
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT), std::vector<std::u16string>{});
}

// A version 1 file with CRLF endings, comments, blank lines, a root section, percent escapes in
// key names and backslash escapes in data; a later section naming the same key in other case
// merges into it, and its ThreadingModel replaces the earlier one.
TEST_F(RegistryFile, ReadsTheDocumentedFormat) {
  WriteFileText(
      "KeldarionRegistry 1\r\n"
      "; a comment\r\n"
      "\r\n"
      "[HKEY_CLASSES_ROOT]\r\n"
      "@=\"root default\"\r\n"
      "[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\n"
      "@=\"/opt/k/libK.so\"\n"
      "\"ThreadingModel\"=\"Both\"\n"
      "[HKEY_LOCAL_MACHINE\\Odd%005Bname%005D%0025\\caf\xC3\xA9]\n"
      "\"esc\"=\"q\\\"b\\\\n\\nt\\tu\\u0001\\u00e9\"\n"
      "[HKEY_CLASSES_ROOT\\clsid\\{1}\\inprocserver32]\n"
      "\"threadingmodel\"=\"Apartment\"\n"
      "[HKEY_CURRENT_USER\\Empty]\n");
  EXPECT_EQ(GetStringAt(HKEY_CLASSES_ROOT, nullptr, nullptr), u"root default");
  EXPECT_EQ(GetStringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", nullptr),
            u"/opt/k/libK.so");
  EXPECT_EQ(GetStringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", u"ThreadingModel"),
            u"Apartment");
  // %005B, %005D and %0025 decode to [, ] and %, and the two UTF-8 bytes decode to the single unit
  // é.
  EXPECT_EQ(GetStringAt(HKEY_LOCAL_MACHINE, u"Odd[name]%\\caf\u00E9", u"esc"),
            u"q\"b\\n\nt\tu\x01\u00E9");
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Empty"));
  // The two CLSID sections in different case leave one key, listed with the case seen first.
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT), std::vector<std::u16string>{u"CLSID"});
}

TEST_F(RegistryFile, WritesTheDocumentedFormat) {
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1}", nullptr, u"K \"C\""), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CLASSES_ROOT, u"CLSID\\{1}", u"AppID", u"{2}"), ERROR_SUCCESS);
  MakeKey(HKEY_CURRENT_USER, u"Empty");
  MakeKey(HKEY_LOCAL_MACHINE, u"a]b%\u00E9\xD800\t");
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, u"x\\y", u"\xDC00\x01\U0001F600"), ERROR_SUCCESS);
  EXPECT_EQ(FileText(),
            "KeldarionRegistry 2\n"
            "[HKEY_CLASSES_ROOT\\CLSID]\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{1}]\n"
            "@=\"K \\\"C\\\"\"\n"
            "\"AppID\"=\"{2}\"\n"
            "[HKEY_CURRENT_USER\\Empty]\n"
            "[HKEY_LOCAL_MACHINE]\n"
            "\"x\\\\y\"=\"\\uDC00\\u0001\xF0\x9F\x98\x80\"\n"
            "[HKEY_LOCAL_MACHINE\\a%005Db%0025\xC3\xA9%D800%0009]\n");
}

struct Corrupt {
  const char* what;
  std::string text;
};

// Any parse error fails every open, create, set, delete and enumeration with ERROR_BADDB, leaves
// the file byte for byte as written and leaves no .tmp file.
TEST_F(RegistryFile, CorruptFileIsReportedAndLeftUnchanged) {
  const std::string sig = "KeldarionRegistry 1\n";
  // A root plus 513 levels of k, one past the 512 levels KeysNestAtMost512Deep allows.
  std::string tooDeep = sig + "[HKEY_CURRENT_USER";
  for (int i = 0; i < 513; ++i) tooDeep += "\\k";
  tooDeep += "]\n";
  const std::string sig2 = "KeldarionRegistry 2\n";
  std::string tooDeepRelative = sig2 + "[HKEY_CURRENT_USER\\k]\n";
  // Each [i\k] goes one level below the previous section, so the 512 relative sections after the
  // first reach 513 levels.
  for (int i = 1; i < 513; ++i) tooDeepRelative.append("[").append(std::to_string(i)).append("\\k]\n");
  const Corrupt cases[] = {
      {"no signature", "[HKEY_CURRENT_USER\\A]\n"},
      {"unknown version", "KeldarionRegistry 3\n"},
      {"unknown root", sig + "[HKEY_USERS\\A]\n"},
      {"empty key name", sig + "[HKEY_CURRENT_USER\\\\A]\n"},
      {"unclosed section", sig + "[HKEY_CURRENT_USER\\A\n"},
      {"bad percent escape", sig + "[HKEY_CURRENT_USER\\A%zz12]\n"},
      {"escaped backslash in a key name", sig + "[HKEY_CURRENT_USER\\A%005CB]\n"},
      {"value before any section", sig + "\"v\"=\"x\"\n"},
      {"unterminated quote", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\n"},
      {"unknown escape", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\\q\"\n"},
      {"short unicode escape", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\\u12\"\n"},
      {"text after the value", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\" junk\n"},
      {"spaces around =", sig + "[HKEY_CURRENT_USER\\A]\n\"v\" = \"x\"\n"},
      {"quoted empty name", sig + "[HKEY_CURRENT_USER\\A]\n\"\"=\"x\"\n"},
      {"invalid UTF-8", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\xFF\"\n"},
      {"overlong UTF-8", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\xC0\xAF\"\n"},
      {"UTF-8 surrogate", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\xED\xA0\x80\"\n"},
      {"raw control character", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\x01" "b\"\n"},
      {"too deep", tooDeep},
      {"relative too deep", tooDeepRelative},
      {"value data over its limit", sig + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"" + std::string(524289, 'd') + "\"\n"},
      {"value name over its limit", sig + "[HKEY_CURRENT_USER\\A]\n\"" + std::string(16384, 'n') + "\"=\"x\"\n"},
      {"key name over its limit", sig + "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\n"},
      {"relative section in version 1", sig + "[HKEY_CURRENT_USER\\A]\n[1\\B]\n"},
      {"relative section first", sig2 + "[0\\A]\n"},
      {"relative section deeper than the previous", sig2 + "[HKEY_CURRENT_USER\\A]\n[2\\B]\n"},
      {"relative section without a name", sig2 + "[HKEY_CURRENT_USER\\A]\n[1]\n"},
      {"relative depth with a sign", sig2 + "[HKEY_CURRENT_USER\\A]\n[+1\\B]\n"},
  };
  for (const Corrupt& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileText(c.text);
    ScopedKey key;
    // Key A is present in several texts, yet opening it fails: the whole file is rejected, not
    // only the bad line.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, key.out()), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.out(), nullptr),
              ERROR_BADDB);
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_BADDB);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, nullptr), ERROR_BADDB);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"A"), ERROR_BADDB);
    char16_t name[8];
    DWORD length = 8;
    EXPECT_EQ(RegEnumKeyExW(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr,
                            nullptr),
              ERROR_BADDB);
    EXPECT_EQ(FileText(), c.text);
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
  }
}

// The limits hold for the file as for the functions: what is at the limit
// loads, what is over it is corrupt (see above).
TEST_F(RegistryFile, ReadsNamesAndDataAtTheirLimits) {
  // Each length is one under its over-limit case above: 256, 16384 and 524289.
  const std::string keyName(255, 'k');
  const std::string valueName(16383, 'n');
  const std::string data(524288, 'd');
  WriteFileText("KeldarionRegistry 1\n[HKEY_CURRENT_USER\\" + keyName + "]\n\"" + valueName + "\"=\"" + data + "\"\n");
  const auto read = GetStringAt(HKEY_CURRENT_USER, kd::AnsiToWide(keyName).c_str(),
                                kd::AnsiToWide(valueName).c_str());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), data.size());
}

// One create of a 300-level path of the longest names, each written with
// escapes: the file must grow with the names it holds, not with the square
// of the depth, and stay writable; and it must read back whole.
TEST_F(RegistryFile, DeepKeysKeepTheFileLinearInWhatItHolds) {
  // 255 is the key-name limit; each '%' is written as five bytes.
  std::u16string name(255, u'%');  // every character written as %0025
  std::u16string path;
  constexpr int kLevels = 300;
  for (int i = 0; i < kLevels; ++i) {
    // The first two characters keep the levels distinct, e.g. level 27 gives "BB".
    name[0] = static_cast<char16_t>(u'A' + i % 26);
    name[1] = static_cast<char16_t>(u'A' + i / 26);
    if (i) path += u'\\';
    path += name;
  }
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.get(), u"deepest", u"here"), ERROR_SUCCESS);
  const auto size = fs::file_size(file());
  // 300 × (255 × 5 + 16) + 1024 = 300 × 1291 + 1024 = 388,324 bytes.
  EXPECT_LT(size, kLevels * (255u * 5 + 16) + 1024);

  // Another process reads the file alone.
  const ProcessResult probe = Probe({"get", "HKEY_CURRENT_USER\\" + kd::WideToAnsi(path), "deepest"});
  EXPECT_EQ(probe.exitCode, 0);
  EXPECT_EQ(probe.output, "here");
  // A later unrelated write must succeed on the deep file, and the deep value survive it.
  EXPECT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Beside", u"v", u"x"), ERROR_SUCCESS);
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, path.c_str(), u"deepest"), u"here");
}

// Keys nest at most 512 deep, counting from the root whatever handle the
// path starts from.
TEST_F(RegistryFile, KeysNestAtMost512Deep) {
  // 512 components, the deepest allowed.
  std::u16string path = u"k";
  for (int i = 1; i < 512; ++i) path += u"\\k";
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.out(), nullptr),
            ERROR_SUCCESS);
  ScopedKey deeper;
  // Depth counts from the root, so one level below the deepest handle is refused just as a
  // 513-component path from the root is.
  EXPECT_EQ(RegCreateKeyExW(key.get(), u"k", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, deeper.out(), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path + u"\\k").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, deeper.out(), nullptr),
            ERROR_INVALID_PARAMETER);
  // The deepest key still takes values.
  EXPECT_EQ(SetString(key.get(), u"v", u"x"), ERROR_SUCCESS);
}

// Both a read and a write must return instead of waiting on the FIFO, each with ERROR_CANTREAD.
TEST_F(RegistryFile, AFifoInPlaceOfTheFileIsRefusedWithoutBlocking) {
  ASSERT_TRUE(kd_test::MakeFifo(file()));
  LONG rc = ERROR_SUCCESS;
  EXPECT_TRUE(kd_test::ReturnsWithoutBlocking(
      file(),
      [] {
        ScopedKey key;
        return RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, key.out());
      },
      rc));
  EXPECT_EQ(rc, ERROR_CANTREAD);
  EXPECT_TRUE(kd_test::ReturnsWithoutBlocking(
      file(), [] { return SetStringAt(HKEY_CURRENT_USER, u"A", u"v", u"x"); }, rc));
  EXPECT_EQ(rc, ERROR_CANTREAD);
}

// A write replaces the file with one of the writing user's own, so a write
// over another user's file (sudo with that user's HOME) is refused and the
// file, its owner and its lock stay as they were.
TEST_F(RegistryFile, AWriteNeverTakesTheFileFromItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"mine"), ERROR_SUCCESS);
  // Removed so the test can check that a refused write does not create the lock again.
  fs::remove(file().string() + ".lock");
  // A user id other than root's, to own the file.
  constexpr uid_t kOtherUser = 65534;
  ASSERT_EQ(::chown(file().c_str(), kOtherUser, kOtherUser), 0);
  const std::string before = FileText();

  // Both changes are refused with ERROR_ACCESS_DENIED.
  EXPECT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"root's"), ERROR_ACCESS_DENIED);
  ScopedKey key;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(),
                            nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(FileText(), before);
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_FALSE(fs::exists(file().string() + ".lock"));
  // Reading and changes that change nothing still work.
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Key", u"v"), u"mine");
  // Setting the value the key already holds succeeds, since there is nothing to write.
  EXPECT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"mine"), ERROR_SUCCESS);
}

// A folder in place of the file, or a plain file in place of a parent folder, gives ERROR_CANTREAD
// and is left as it is.
TEST_F(RegistryFile, UnreadableFileIsReportedAndLeftAlone) {
  fs::create_directory(file());  // a folder where the file should be
  ScopedKey key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, key.out()), ERROR_CANTREAD);
  EXPECT_EQ(SetString(HKEY_CURRENT_USER, u"v", u"x"), ERROR_CANTREAD);
  EXPECT_TRUE(fs::is_directory(file()));

  const fs::path underFile = file().parent_path() / "plain" / "registry";
  std::ofstream(file().parent_path() / "plain") << "not a folder";
  ::setenv("KELDARION_REGISTRY", underFile.c_str(), 1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, key.out()), ERROR_CANTREAD);
}

// A write puts a new file in place of the old: the open reader keeps the old text, the inode
// changes, no .tmp remains and the .lock file stays.
TEST_F(RegistryFile, WritesReplaceTheFileWhole) {
  MakeKey(HKEY_CURRENT_USER, u"First");
  const std::string before = FileText();
  const ino_t inodeBefore = InodeOf(file());
  // A reader that opened the old file keeps seeing all of it.
  std::ifstream oldReader(file(), std::ios::binary);
  MakeKey(HKEY_CURRENT_USER, u"Second");
  std::ostringstream seen;
  seen << oldReader.rdbuf();
  EXPECT_EQ(seen.str(), before);
  EXPECT_NE(InodeOf(file()), inodeBefore);
  EXPECT_NE(FileText().find("Second"), std::string::npos);
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
  EXPECT_TRUE(fs::exists(file().string() + ".lock"));
}

// A registry named through a symbolic link is the file the link names: it
// gets the change, the link stays a link, and the lock and temporary files
// are the real file's, so writers through either name exclude each other.
TEST_F(RegistryFile, ASymbolicLinkNamesTheFileItPointsTo) {
  const fs::path real = dir() / "store" / "real-registry";
  fs::create_directories(real.parent_path());
  // file() leads to middle, which leads by a relative link to store/real-registry: two hops.
  fs::create_symlink("store/real-registry", dir() / "middle");  // relative, and a link to a link
  fs::create_symlink(dir() / "middle", file());
  EnvGuard env;

  // Not there yet: the first write makes the file the links point to.
  MakeKey(HKEY_CURRENT_USER, u"ThroughTheLink");
  // The write made the real file at the end of the chain and left both links as links.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir() / "middle")));
  // The lock sits beside the real file, not beside either link.
  EXPECT_TRUE(fs::exists(real.string() + ".lock"));
  EXPECT_FALSE(fs::exists(file().string() + ".lock"));
  EXPECT_FALSE(fs::exists(dir() / "middle.lock"));

  // A writer through the real name and one through the link, in two
  // processes at once, keep each other's values.
  std::vector<int> pids;
  // This probe inherits the variable that names the link; the one started after env.Set names the
  // real file.
  pids.push_back(StartProgram({KD_REGISTRY_PROBE, "set-many", "HKEY_CURRENT_USER\\Shared", "link_", "30"}));
  env.Set("KELDARION_REGISTRY", real.c_str());
  pids.push_back(StartProgram({KD_REGISTRY_PROBE, "set-many", "HKEY_CURRENT_USER\\Shared", "real_", "30"}));
  // All 60 values are present, so neither process's replacement of the file lost the other's
  // changes.
  for (const int pid : pids) EXPECT_EQ(WaitProgram(pid), 0);
  for (const char* prefix : {"link_", "real_"}) {
    for (int i = 0; i < 30; ++i) {
      const std::u16string name = kd::AnsiToWide(prefix + std::to_string(i));
      EXPECT_TRUE(GetStringAt(HKEY_CURRENT_USER, u"Shared", name.c_str()).has_value()) << prefix << i;
    }
  }
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"ThroughTheLink"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));

  // Links that loop name no file.
  fs::remove(dir() / "middle");
  // middle now leads back to file(), a loop, so opening fails with ERROR_CANTOPEN.
  fs::create_symlink(file(), dir() / "middle");
  env.Set("KELDARION_REGISTRY", file().c_str());
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ThroughTheLink", 0, KEY_READ, &key), ERROR_CANTOPEN);
}

// An update's changes reach the file once, at its end: until then another
// process reads the registry as it was, while the updating thread sees its
// own changes. Updates nest; only the outermost end writes.
TEST_F(RegistryFile, AnUpdateReachesTheFileAsOneChange) {
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Old", u"v", u"before"), ERROR_SUCCESS);
  const ino_t before = InodeOf(file());
  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Old"), ERROR_SUCCESS);
  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Old", u"v", u"after"), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"New", u"v", u"made"), ERROR_SUCCESS);
  EXPECT_EQ(KdRegEndUpdate(), ERROR_SUCCESS);

  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Old", u"v"), u"after");
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"New", u"v"), u"made");
  // The inner end wrote nothing, since the outer update is still open.
  EXPECT_EQ(InodeOf(file()), before);
  EXPECT_EQ(Probe({"get", "HKEY_CURRENT_USER\\Old", "v"}).output, "before");
  // New is not in the file yet, so the probe exits non-zero.
  EXPECT_NE(Probe({"get", "HKEY_CURRENT_USER\\New", "v"}).exitCode, 0);

  EXPECT_EQ(KdRegEndUpdate(), ERROR_SUCCESS);
  EXPECT_NE(InodeOf(file()), before);
  EXPECT_EQ(Probe({"get", "HKEY_CURRENT_USER\\Old", "v"}).output, "after");
  EXPECT_EQ(Probe({"get", "HKEY_CURRENT_USER\\New", "v"}).output, "made");
  // An end with no update open returns ERROR_INVALID_FUNCTION.
  EXPECT_EQ(KdRegEndUpdate(), ERROR_INVALID_FUNCTION);

  // One that changes nothing writes nothing.
  const ino_t unchanged = InodeOf(file());
  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"New", u"v", u"made"), ERROR_SUCCESS);
  EXPECT_EQ(KdRegEndUpdate(), ERROR_SUCCESS);
  // Setting a value to what it already holds inside an update leaves the inode unchanged.
  EXPECT_EQ(InodeOf(file()), unchanged);
}

// A cancelled update writes nothing, at whatever level it is cancelled: an
// outer end then says the update was cancelled. Changes that undo each
// other write nothing either.
TEST_F(RegistryFile, ACancelledUpdateOrOneThatAddsUpToNothingLeavesTheFile) {
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"before"), ERROR_SUCCESS);
  const std::string before = FileText();
  const ino_t inode = InodeOf(file());

  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"after"), ERROR_SUCCESS);
  // Cancelling the only level discards the change and closes the update, so the next end has
  // nothing to end.
  EXPECT_EQ(KdRegCancelUpdate(), ERROR_SUCCESS);
  EXPECT_EQ(KdRegEndUpdate(), ERROR_INVALID_FUNCTION);

  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Outer", u"v", u"made"), ERROR_SUCCESS);
  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Inner", u"v", u"made"), ERROR_SUCCESS);
  // Cancelling the inner level discards the outer changes too; the outer end then reports
  // ERROR_CANCELLED and writes nothing.
  EXPECT_EQ(KdRegCancelUpdate(), ERROR_SUCCESS);
  EXPECT_EQ(KdRegEndUpdate(), ERROR_CANCELLED);

  ASSERT_EQ(KdRegBeginUpdate(), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"Key"), ERROR_SUCCESS);
  // Deleting Key and recreating it with the same value nets to no change, so the end writes
  // nothing.
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"before"), ERROR_SUCCESS);
  EXPECT_EQ(KdRegEndUpdate(), ERROR_SUCCESS);

  // Text and inode match the state before all three updates.
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(InodeOf(file()), inode);
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Key", u"v"), u"before");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Outer"));
}

// Setting the same value through other letter case, creating an existing key, clearing an empty
// key and deleting an absent value all leave the inode unchanged.
TEST_F(RegistryFile, ChangesThatChangeNothingDoNotWrite) {
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Key", u"v", u"same"), ERROR_SUCCESS);
  MakeKey(HKEY_CURRENT_USER, u"Empty");
  const ino_t inode = InodeOf(file());
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"KEY", u"V", u"same"), ERROR_SUCCESS);
  MakeKey(HKEY_CURRENT_USER, u"Key");
  ScopedKey empty;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Empty", 0, KEY_ALL_ACCESS, empty.out()),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(empty.get(), nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(empty.get(), u"none"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(InodeOf(file()), inode);
}

// A parsed file is cached once it has settled; another process's write must
// still be seen, even one that keeps the file's size.
TEST_F(RegistryFile, CacheNoticesAnotherProcessWrite) {
  ASSERT_EQ(SetStringAt(HKEY_CURRENT_USER, u"Cached", u"v", u"old1"), ERROR_SUCCESS);
  // The 3.2-second pause lets the file settle, so the two reads that follow may be served from the
  // cache.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Cached", u"v"), u"old1");
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Cached", u"v"), u"old1");
  // "new1" is as long as "old1", so the file keeps its size and a size check alone would miss the
  // change.
  const ProcessResult write = Probe({"set", "HKEY_CURRENT_USER\\Cached", "v", "new1"});
  ASSERT_EQ(write.exitCode, 0) << write.output;
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Cached", u"v"), u"new1");
}

}  // namespace
}  // namespace kd::test
