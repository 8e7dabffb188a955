// A registry file of the test's own: a fresh temporary folder, with
// KELDARION_REGISTRY naming a file inside it for the scope's life, so tests
// never touch the user's registry or each other's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kd_test {

class TempRegistry {
 public:
  // `prefix` names the folder, so one left behind tells whose it was.
  explicit TempRegistry(std::string_view prefix = "kd-test") {
    if (const char* previous = std::getenv(kVariable)) previous_ = previous;
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    dir_ = pattern;
    file_ = dir_ / "registry";
    ::setenv(kVariable, file_.c_str(), 1);
  }
  ~TempRegistry() {
    // Put back what the surrounding scope had, so nested scopes compose.
    if (previous_) ::setenv(kVariable, previous_->c_str(), 1);
    else ::unsetenv(kVariable);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  // The folder, which the test may use for files of its own.
  const std::filesystem::path& dir() const { return dir_; }
  // The registry file; it does not exist until the first write.
  const std::filesystem::path& file() const { return file_; }

 private:
  static constexpr const char* kVariable = "KELDARION_REGISTRY";

  std::optional<std::string> previous_;
  std::filesystem::path dir_;
  std::filesystem::path file_;
};

}  // namespace kd_test
