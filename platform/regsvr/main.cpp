// kdregsvr [/u] [/i[:cmdline]] [/n] <module.so>
//
// Loads an in-process COM server, runs its registration entry points and
// says which registry file they worked on. Exit codes: 0 success (or help),
// 2 bad usage, 3 the module does not load, 4 an entry point is missing, 5 a
// call failed (or COM could not be started).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "hresult_names.h"
#include "platform/combase.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace kd::regsvr {
namespace {

enum ExitCode : int {
  kSuccess = 0,
  kBadUsage = 2,
  kLoadFailed = 3,
  kEntryPointMissing = 4,
  kCallFailed = 5,
};

using RegisterServerFn = HRESULT (*)();
using InstallFn = HRESULT (*)(BOOL install, LPCWSTR commandLine);

// One entry point to call, in order.
struct Step {
  const char* entryPoint;
  bool isInstall;
  BOOL installFlag;
};

std::vector<Step> PlanSteps(const Options& options) {
  const Step registration{options.unregister ? "DllUnregisterServer" : "DllRegisterServer", false,
                          FALSE};
  const Step install{"DllInstall", true, options.unregister ? FALSE : TRUE};
  if (!options.install) return {registration};
  if (options.skipRegister) return {install};
  // Registration comes before the install step, and is undone after it.
  if (options.unregister) return {install, registration};
  return {registration, install};
}

class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

class LoadedModule {
 public:
  explicit LoadedModule(HMODULE module) : module_(module) {}
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  ~LoadedModule() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// The system's text for a Win32 error or an HRESULT, without its line end;
// empty when it has none.
std::string SystemText(DWORD code) {
  char16_t text[256];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 256, nullptr);
  while (length > 0 && (text[length - 1] == u'\n' || text[length - 1] == u'\r')) --length;
  return WideToAnsi(std::u16string_view(text, length));
}

// ", <the system's text for the error>." or "." when it has none.
std::string DescribeSystemError(DWORD error) {
  const std::string text = SystemText(error);
  return text.empty() ? "." : ", " + text;
}

// The HRESULT with its name and the system's text for it, where they exist.
std::string DescribeFailure(HRESULT hr) {
  const std::string text = SystemText(static_cast<DWORD>(hr));
  std::string description = DescribeHresult(hr);
  if (!text.empty()) description += ": " + text;
  if (description.back() != '.') description += '.';
  return description;
}

// Which registry file the entry points worked on, so that the user knows
// where the registration went.
void PrintRegistryFile(std::FILE* out) {
  char16_t path[4096];
  DWORD length = 4096;
  if (KdRegGetFilePath(path, &length) != ERROR_SUCCESS) return;
  std::fprintf(out, "Registry file: %s\n", WideToAnsi(std::u16string_view(path, length)).c_str());
}

int Run(const Options& options) {
  // The server registers the path it was loaded from: make it absolute so
  // the registration works from any folder.
  std::error_code ec;
  const std::string path = std::filesystem::absolute(options.module, ec).lexically_normal();
  if (ec) {
    std::fprintf(stderr, "kdregsvr: %s: %s\n", options.module.c_str(), ec.message().c_str());
    return kLoadFailed;
  }

  // Servers may use COM while registering, as they can on Windows.
  const ComScope com;
  if (FAILED(com.result())) {
    std::fprintf(stderr, "kdregsvr: CoInitializeEx failed: %s\n", DescribeFailure(com.result()).c_str());
    return kCallFailed;
  }

  const LoadedModule module(LoadLibraryW(AnsiToWide(path).c_str()));
  if (!module.get()) {
    const DWORD error = GetLastError();
    std::fprintf(stderr, "Could not load %s: error %u%s\n", path.c_str(),
                 static_cast<unsigned>(error), DescribeSystemError(error).c_str());
    return kLoadFailed;
  }

  // Every entry point is looked up before any is called, so a missing one
  // leaves the registry untouched.
  const std::vector<Step> steps = PlanSteps(options);
  std::vector<FARPROC> procs;
  for (const Step& step : steps) {
    procs.push_back(GetProcAddress(module.get(), step.entryPoint));
    if (!procs.back()) {
      std::fprintf(stderr, "%s was loaded, but its %s entry point was not found.\n",
                   path.c_str(), step.entryPoint);
      return kEntryPointMissing;
    }
  }

  const std::u16string commandLine = AnsiToWide(options.installCommandLine);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const HRESULT hr =
        step.isInstall
            ? reinterpret_cast<InstallFn>(procs[i])(step.installFlag, commandLine.c_str())
            : reinterpret_cast<RegisterServerFn>(procs[i])();
    const std::string call =
        step.isInstall ? std::string("DllInstall(") + (step.installFlag ? "TRUE" : "FALSE") + ")"
                       : std::string(step.entryPoint);
    if (FAILED(hr)) {
      std::fprintf(stderr, "%s in %s failed: %s\n", call.c_str(), path.c_str(), DescribeFailure(hr).c_str());
      PrintRegistryFile(stderr);
      return kCallFailed;
    }
    std::printf("%s in %s succeeded.\n", call.c_str(), path.c_str());
  }
  PrintRegistryFile(stdout);
  return kSuccess;
}

}  // namespace
}  // namespace kd::regsvr

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = kd::regsvr::ParseCommandLine(args, error);
  if (!options) {
    std::fprintf(stderr, "kdregsvr: %s\n%s", error.c_str(), kd::regsvr::kUsage);
    return kd::regsvr::kBadUsage;
  }
  if (options->help) {
    std::fputs(kd::regsvr::kUsage, stdout);
    return kd::regsvr::kSuccess;
  }
  try {
    return kd::regsvr::Run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kdregsvr: %s\n", e.what());
    return kd::regsvr::kCallFailed;
  }
}
