// Shared pieces of the registry tests: a private registry file per test,
// a closing key holder, string helpers and running helper programs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "tests/support/temp_registry.h"

namespace kd::test {

class ScopedKey {
 public:
  ScopedKey() = default;
  explicit ScopedKey(HKEY key) : key_(key) {}
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  ~ScopedKey() { Reset(); }

  HKEY get() const { return key_; }
  HKEY* out() {
    Reset();
    return &key_;
  }
  HKEY release() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
  }
  void Reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// Each test gets its own registry file in a fresh folder, named through
// KELDARION_REGISTRY; the folder is removed afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path& dir() const { return registry_->dir(); }
  const std::filesystem::path& file() const { return registry_->file(); }
  std::string FileText() const;
  void WriteFileText(std::string_view text) const;

  // Creates the key (and its parents) and closes it again.
  static void MakeKey(HKEY root, const char16_t* path);
  static LONG SetString(HKEY key, const char16_t* name, std::u16string_view text);
  static LONG SetStringAt(HKEY root, const char16_t* path, const char16_t* name,
                          std::u16string_view text);
  // The value's text without its terminator, or the error.
  static LONG GetString(HKEY key, const char16_t* name, std::u16string& text);
  static std::optional<std::u16string> GetStringAt(HKEY root, const char16_t* path,
                                                   const char16_t* name);
  static bool KeyExists(HKEY root, const char16_t* path);
  static std::vector<std::u16string> SubkeyNames(HKEY key);

 private:
  std::optional<kd_test::TempRegistry> registry_;
};

struct ProcessResult {
  int exitCode = -1;   // -1 when it did not exit normally
  std::string output;  // stdout and stderr together
};

// Runs a program (no shell) and waits for it; `workDir` empty keeps ours.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir = {});

// Starts a program without waiting; WaitProgram collects it.
int StartProgram(const std::vector<std::string>& argv);
int WaitProgram(int pid);

// Waits until process `pid` (a thread of it) is blocked waiting for the
// flock on `file`, as /proc/locks lists it; false when that did not happen
// within `timeout`.
bool WaitUntilWaitingForLock(int pid, const std::filesystem::path& file, std::chrono::milliseconds timeout);

}  // namespace kd::test
