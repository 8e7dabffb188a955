// The pieces the lifecycle tests share: a test driver in a COM apartment,
// with a scratch registry (so reports carry the driver's ProgID and no
// configuration store is registered unless a test registers one), a
// scripted I/O session, and readers of the driver's answers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver.h"
#include "platform/bstr.h"
#include "platform/combase.h"
#include "platform/windows.h"
#include "reporter_fixtures.h"
#include "test_driver.h"
#include "tests/fmtio/support/scripted_session.h"

namespace core_test {

// The driver's HRESULTs that these tests meet.
inline constexpr HRESULT kCannotRecover = KD_HR(0x80047000);
inline constexpr HRESULT kInstrumentStatus = KD_HR(0x80047001);
inline constexpr std::u16string_view kResource = u"PXI0::5::INSTR";
inline constexpr HRESULT kMethodNotSupported = KD_HR(0x80047011);
inline constexpr HRESULT kPropertyNotSupported = KD_HR(0x80047012);
inline constexpr HRESULT kValueNotSupported = KD_HR(0x80047013);
inline constexpr HRESULT kNotInitialized = KD_HR(0x8004701D);
inline constexpr HRESULT kBadOptionValue = KD_HR(0x8004704C);
inline constexpr HRESULT kNullPointer = KD_HR(0x80047058);
inline constexpr HRESULT kUnexpectedResponse = KD_HR(0x80047059);
inline constexpr HRESULT kIdQueryFailed = KD_HR(0x8004705E);
inline constexpr HRESULT kResetFailed = KD_HR(0x8004705F);
inline constexpr HRESULT kResourceUnknown = KD_HR(0x80047060);
inline constexpr HRESULT kAlreadyInitialized = KD_HR(0x80047061);
inline constexpr HRESULT kCannotChangeSimulationState = KD_HR(0x80047062);

// A scratch folder for a trace file "run.xml", and the option string that
// traces a simulated Initialize into it.
class TraceFolder {
 public:
  TraceFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lifecycle-trace-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TraceFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TraceFolder(const TraceFolder&) = delete;
  TraceFolder& operator=(const TraceFolder&) = delete;

  std::u16string Options(std::string_view model) const {
    return kd::AnsiToWide("Simulate=true, DriverSetup=Trace=true, Model=" + std::string(model) +
                          ", TraceName=" + (path_ / "run").string());
  }
  std::string Content() const {
    std::ifstream file(path_ / "run.xml", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path path_;
};

inline bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTree::Reset();
    apartment_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(SUCCEEDED(apartment_));
    ClearThreadError();
    ASSERT_EQ(TestDriver::Create(&driver_), S_OK);
    driver_->UseIoSession(&session_);
  }
  void TearDown() override {
    if (driver_->IsInitialized()) {
      EXPECT_EQ(driver_->Close(), S_OK);
    }
    driver_ = nullptr;
    EXPECT_EQ(TestTree::Log().driversAlive.load(), 0);
    EXPECT_EQ(TestTree::Log().channelsAlive.load(), 0);
    ClearThreadError();
    if (SUCCEEDED(apartment_)) CoUninitialize();
  }

  HRESULT Initialize(std::u16string_view resource, std::u16string_view options, bool idQuery = false,
                     bool reset = false) {
    const BStr resourceName(resource);
    const BStr optionString(options);
    return driver_->Initialize(resourceName.Get(), idQuery ? VARIANT_TRUE : VARIANT_FALSE,
                               reset ? VARIANT_TRUE : VARIANT_FALSE, optionString.Get());
  }

  // A string getter's answer; "<failed>" when it fails.
  std::u16string Text(HRESULT (kd::CDriver::*getter)(BSTR*)) {
    BStr text;
    const HRESULT hr = (driver_.Get()->*getter)(text.ReleaseAndGetAddressOf());
    return FAILED(hr) ? std::u16string(u"<failed>") : std::u16string(text.View());
  }
  bool Flag(HRESULT (kd::CDriver::*getter)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = 1;
    EXPECT_EQ((driver_.Get()->*getter)(&value), S_OK);
    EXPECT_TRUE(value == VARIANT_TRUE || value == VARIANT_FALSE);
    return value != VARIANT_FALSE;
  }

  // The description of the thread's error information (taken).
  static std::string Published() { return kd::WideToAnsi(TakePublishedError().description); }

  std::vector<std::string> Written() const {
    std::vector<std::string> texts;
    for (const fmtio_test::WriteRecord& write : session_.writes) texts.push_back(write.bytes);
    return texts;
  }
  // Whether the scripted session holds an open buffer.
  bool SessionOpen() {
    LONG size = 0;
    return session_.GetReadBufferSize(&size) == S_OK;
  }

  ScopedDriverRegistration registration_;
  HRESULT apartment_ = E_FAIL;
  fmtio_test::ScriptedSession session_;
  ComPtr<TestDriver> driver_;
};

}  // namespace core_test
