// The built driver module, loaded as a client or the COM runtime loads it,
// with a registry file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "keldarion_ids.h"
#include "platform/combase.h"
#include "platform/kernel.h"
#include "platform/text.h"
#include "tests/registry/registry_fixture.h"

namespace module_test {

// The registry after everything was unregistered: the roots that
// registration created and that are never removed.
inline constexpr std::string_view kEmptyRoots =
    "[HKEY_CLASSES_ROOT\\AppID]\n[HKEY_CLASSES_ROOT\\CLSID]\n"
    "[HKEY_CLASSES_ROOT\\Interface]\n[HKEY_CLASSES_ROOT\\TypeLib]\n";

// A loaded copy of a module, freed again at the end of the scope.
class ModuleHandle {
 public:
  explicit ModuleHandle(const std::filesystem::path& path)
      : module_(LoadLibraryW(kd::AnsiToWide(path.string()).c_str())) {}
  ~ModuleHandle() {
    if (module_) FreeLibrary(module_);
  }
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;

  explicit operator bool() const { return module_ != nullptr; }

  template <class Function>
  Function Entry(const char* name) const {
    const auto entry = reinterpret_cast<Function>(GetProcAddress(module_, name));
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }
  // DllRegisterServer, DllUnregisterServer or DllCanUnloadNow.
  HRESULT Call(const char* name) const { return Entry<HRESULT (*)()>(name)(); }
  HRESULT Install(BOOL install, const char16_t* commandLine) const {
    return Entry<HRESULT (*)(BOOL, LPCWSTR)>("DllInstall")(install, commandLine);
  }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    return Entry<HRESULT (*)(REFCLSID, REFIID, void**)>("DllGetClassObject")(clsid, iid, out);
  }

 private:
  HMODULE module_;
};

class DriverModule : public kd::test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(apartment_));
    ASSERT_TRUE(module_);
  }
  void TearDown() override {
    if (SUCCEEDED(apartment_)) CoUninitialize();
    RegistryTest::TearDown();
  }

  // The registry file's keys and values, without its format line.
  std::string RegistryText() const {
    const std::string text = FileText();
    const std::size_t body = text.find('\n');
    return body == std::string::npos ? std::string() : text.substr(body + 1);
  }

  HRESULT Call(const char* name) const { return module_.Call(name); }
  HRESULT Install(BOOL install, const char16_t* commandLine) const { return module_.Install(install, commandLine); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    return module_.GetClassObject(clsid, iid, out);
  }

  // A copy of the built module at `path`, its folders made first.
  static std::filesystem::path CopyModule(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(KD_DRIVER_MODULE_PATH, path);
    return path;
  }

  const HRESULT apartment_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Loaded once for the whole run, as the COM runtime keeps it loaded.
  static inline const ModuleHandle module_{KD_DRIVER_MODULE_PATH};
};

}  // namespace module_test
