// A second process for the registry tests: it starts with nothing cached, so
// what it sees is what the file holds.
//
//   registry_probe get <ROOT\path> <name>      prints the value (UTF-8)
//   registry_probe set <ROOT\path> <name> <value>
//   registry_probe create-many <ROOT\path> <count>   one key per call
//   registry_probe set-many <ROOT\path> <prefix> <count>   one value per call
//   registry_probe increment <ROOT\path> <name> <count>   count updates, each
//       reading the number the value holds and writing it plus one
//   registry_probe hold <ROOT\path> <name> <value> <marker>   sets the value in
//       an update, creates the file <marker> and waits, the update open, until
//       it is killed
//
// Exit code 0 on success; otherwise 1 and the failing registry code.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "platform/text.h"

namespace {

// "HKEY_CURRENT_USER\a\b" into the root and "a\b".
bool SplitRoot(const std::u16string& full, HKEY& root, std::u16string& path) {
  const std::size_t slash = full.find(u'\\');
  const std::u16string rootName = full.substr(0, slash);
  path = slash == full.npos ? std::u16string() : full.substr(slash + 1);
  if (rootName == u"HKEY_CLASSES_ROOT") root = HKEY_CLASSES_ROOT;
  else if (rootName == u"HKEY_CURRENT_USER") root = HKEY_CURRENT_USER;
  else if (rootName == u"HKEY_LOCAL_MACHINE") root = HKEY_LOCAL_MACHINE;
  else return false;
  return true;
}

int Fail(const char* what, LONG rc) {
  std::fprintf(stderr, "%s failed: %d\n", what, static_cast<int>(rc));
  return 1;
}

LONG SetText(HKEY key, const std::u16string& name, const std::u16string& text) {
  return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

// One update that reads the number under `key` and writes it plus one.
LONG Increment(HKEY key, const std::u16string& name) {
  if (const LONG rc = KdRegBeginUpdate(); rc != ERROR_SUCCESS) return rc;
  char16_t text[32] = u"";
  DWORD bytes = sizeof text;
  LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
  if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  if (rc == ERROR_SUCCESS) {
    const long number = std::strtol(kd::WideToAnsi(text).c_str(), nullptr, 10);
    rc = SetText(key, name, kd::AnsiToWide(std::to_string(number + 1)));
  }
  const LONG ended = KdRegEndUpdate();
  return rc != ERROR_SUCCESS ? rc : ended;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  HKEY root = nullptr;
  std::u16string path;
  if (!SplitRoot(kd::AnsiToWide(argv[2]), root, path)) return 2;

  HKEY key = nullptr;
  if (command == "get" && argc == 4) {
    if (const LONG rc = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key); rc != ERROR_SUCCESS)
      return Fail("RegOpenKeyExW", rc);
    const std::u16string name = kd::AnsiToWide(argv[3]);
    DWORD bytes = 0;
    LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &bytes);
    std::u16string text(bytes / sizeof(char16_t), u'\0');
    if (rc == ERROR_SUCCESS)
      rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                            reinterpret_cast<BYTE*>(text.data()), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return Fail("RegQueryValueExW", rc);
    text.pop_back();  // the terminator
    const std::string utf8 = kd::WideToAnsi(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
  }

  if (const LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, nullptr);
      rc != ERROR_SUCCESS)
    return Fail("RegCreateKeyExW", rc);
  int result = 2;
  if (command == "set" && argc == 5) {
    const LONG rc = SetText(key, kd::AnsiToWide(argv[3]), kd::AnsiToWide(argv[4]));
    result = rc == ERROR_SUCCESS ? 0 : Fail("RegSetValueExW", rc);
  } else if (command == "create-many" && argc == 4) {
    result = 0;
    for (int i = 0, count = std::atoi(argv[3]); i < count && result == 0; ++i) {
      HKEY child = nullptr;
      const std::u16string name = u"key" + kd::AnsiToWide(std::to_string(i));
      const LONG rc = RegCreateKeyExW(key, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &child, nullptr);
      if (rc != ERROR_SUCCESS) result = Fail("RegCreateKeyExW", rc);
      else RegCloseKey(child);
    }
  } else if (command == "set-many" && argc == 5) {
    result = 0;
    const std::u16string prefix = kd::AnsiToWide(argv[3]);
    for (int i = 0, count = std::atoi(argv[4]); i < count && result == 0; ++i) {
      const std::u16string suffix = kd::AnsiToWide(std::to_string(i));
      const LONG rc = SetText(key, prefix + suffix, suffix);
      if (rc != ERROR_SUCCESS) result = Fail("RegSetValueExW", rc);
    }
  } else if (command == "increment" && argc == 5) {
    result = 0;
    const std::u16string name = kd::AnsiToWide(argv[3]);
    for (int i = 0, count = std::atoi(argv[4]); i < count && result == 0; ++i) {
      if (const LONG rc = Increment(key, name); rc != ERROR_SUCCESS) result = Fail("an increment", rc);
    }
  } else if (command == "hold" && argc == 6) {
    if (const LONG rc = KdRegBeginUpdate(); rc != ERROR_SUCCESS) return Fail("KdRegBeginUpdate", rc);
    if (const LONG rc = SetText(key, kd::AnsiToWide(argv[3]), kd::AnsiToWide(argv[4])); rc != ERROR_SUCCESS)
      return Fail("RegSetValueExW", rc);
    const int marker = ::open(argv[5], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker < 0) return Fail("creating the marker", ERROR_CANTWRITE);
    ::close(marker);
    for (;;) ::pause();
  }
  RegCloseKey(key);
  return result;
}
