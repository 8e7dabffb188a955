// Test helpers for the error reporter: a call-context stack of the test's
// own, a scratch registry with the driver's ProgID, and a reader of the
// thread's error information.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/call_context.h"
#include "keldarion_ids.h"
#include "platform/windows.h"
#include "platform/combase.h"
#include "platform/registry.h"
#include "tests/support/temp_registry.h"

namespace core_test {

// Pushes and pops like the driver's stack; empty means no member runs.
class FakeCallStack final : public kd::ICallContextProvider {
 public:
  HRESULT GetCallContext(const kd::CCallContext** context) override {
    if (!context) return E_POINTER;
    *context = stack_.empty() ? nullptr : stack_.back();
    return stack_.empty() ? E_FAIL : S_OK;
  }
  void Push(const kd::CCallContext& context) { stack_.push_back(&context); }
  void Pop() { stack_.pop_back(); }

 private:
  std::vector<const kd::CCallContext*> stack_;
};

// A registry file of the test's own in which the driver's class has its
// registered ProgID, so reports carry a source.
class ScopedDriverRegistration {
 public:
  static constexpr const char16_t* kProgId = u"Keldarion.Keldarion.1";

  explicit ScopedDriverRegistration(bool registerProgId = true) {
    if (registerProgId) WriteProgId();
  }
  ScopedDriverRegistration(const ScopedDriverRegistration&) = delete;
  ScopedDriverRegistration& operator=(const ScopedDriverRegistration&) = delete;

 private:
  void WriteProgId() {
    char16_t clsid[39];
    StringFromGUID2(CLSID_Keldarion, clsid, 39);
    const std::u16string path = u"CLSID\\" + std::u16string(clsid) + u"\\ProgID";
    const std::u16string value = kProgId;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  kd_test::TempRegistry registry_{"core-report"};
};

// The fields of the thread's error information, taken (so cleared).
struct PublishedError {
  bool present = false;
  GUID guid{};
  std::u16string source;
  std::u16string description;
  std::u16string helpFile;
  DWORD helpContext = 0;
};

inline std::u16string TakeBstr(BSTR text) {
  std::u16string copy = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
  SysFreeString(text);
  return copy;
}

inline PublishedError TakePublishedError() {
  PublishedError published;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return published;
  published.present = true;
  info->GetGUID(&published.guid);
  BSTR text = nullptr;
  info->GetSource(&text);
  published.source = TakeBstr(text);
  text = nullptr;
  info->GetDescription(&text);
  published.description = TakeBstr(text);
  text = nullptr;
  info->GetHelpFile(&text);
  published.helpFile = TakeBstr(text);
  info->GetHelpContext(&published.helpContext);
  return published;
}

inline constexpr HRESULT kInvalidValue = KD_HR(0x80047010);

inline std::string Narrow(std::u16string_view text) { return kd::WideToAnsi(text); }

inline void ClearThreadError() { SetErrorInfo(0, nullptr); }

// Leaves error information with `description` on the calling thread.
inline void SetThreadErrorDescription(const std::u16string& description) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
  std::u16string text = description;
  create->SetDescription(text.data());
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
}

}  // namespace core_test
