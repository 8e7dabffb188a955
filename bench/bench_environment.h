// A scratch folder for a benchmark's files and registry, and the COM
// apartment that the driver's and the trace listeners' loading needs.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/combase.h"

class BenchEnvironment {
 public:
  // `prefix` names the folder, so that a run left behind shows whose it was.
  explicit BenchEnvironment(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (mkdtemp(pattern.data())) folder_ = pattern;
    setenv("KELDARION_REGISTRY", (folder_ / "registry").c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  ~BenchEnvironment() {
    CoUninitialize();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  BenchEnvironment(const BenchEnvironment&) = delete;
  BenchEnvironment& operator=(const BenchEnvironment&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};
