// Fixtures for the method-trace tests: a scratch folder that is also the
// current directory and holds the registry file, a COM apartment, and a
// call helper that runs an implementation inside a CMethodTrace the way an
// entry point does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "core/method_trace.h"
#include "core/trace_parameter.h"
#include "core/trace_writer.h"
#include "platform/combase.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "tests/support/temp_registry.h"

namespace trace_test {

// A fresh folder that is the current directory and holds the registry file
// for the scope's life.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(registry_.dir());
  }
  ~ScratchFolder() {
    // Leave the folder before it is removed.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return registry_.dir(); }

 private:
  std::filesystem::path previous_;
  // After previous_: the folder is made once the old directory is noted.
  kd_test::TempRegistry registry_{"kdtrace"};
};

class ApartmentScope {
 public:
  ApartmentScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ApartmentScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::filesystem::path ToPath(const std::u16string& path) {
  return std::filesystem::path(kd::WideToAnsi(path));
}

inline std::u16string Wide(const std::filesystem::path& path) { return kd::AnsiToWide(path.string()); }

// Writes a REG_SZ value under HKEY_LOCAL_MACHINE\<key>, creating the key.
inline void SetMachineValue(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, std::u16string(key).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  const std::u16string text(value);
  EXPECT_EQ(RegSetValueExW(handle, std::u16string(name).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

// Runs `impl` inside a CMethodTrace as an entry point does: records made,
// trace started, implementation called, trace ended; returns its HRESULT.
template <class Impl>
HRESULT TracedCall(kd::CTraceWriter& writer, std::u16string_view interfaceName,
                   std::u16string_view memberName,
                   std::initializer_list<const kd::CTraceParameter*> parameters, Impl&& impl) {
  HRESULT hr = S_OK;
  const std::string interface8 = kd::WideToAnsi(interfaceName);
  const std::string member8 = kd::WideToAnsi(memberName);
  kd::CMethodTrace trace(&writer, interface8, member8, &hr, parameters);
  hr = impl();
  trace.End();
  return hr;
}

// The trace text with the values that change from run to run (StartTime,
// Thread, Timestamp, ExecutionTime) replaced by "*", after checking that
// each has its format.
std::string MaskVolatileValues(std::string_view text);

// Checks a closed trace that went full at `limit` bytes: well formed, and
// ending with the one whole top-level record that reached the limit (every
// record before it ended below the limit), then the root's end. Returns the
// number of top-level records.
std::size_t ExpectEndsWithTheRecordThatReachedTheLimit(std::string_view text, std::size_t limit);

}  // namespace trace_test
