// A session made for one test and disposed after it. The thread's error and
// COM error information start clear.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "IviCShared.h"
#include "platform/comptr.h"
#include "platform/oleauto.h"

namespace capi_test {

// A status written as the hexadecimal number IVI documents give.
constexpr ViStatus Vi(std::uint32_t status) { return static_cast<ViStatus>(status); }

struct RecordedError {
  ViStatus code = 0;
  std::string description;

  friend bool operator==(const RecordedError&, const RecordedError&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordedError& e) {
  return out << std::hex << "0x" << static_cast<std::uint32_t>(e.code) << std::dec << " \"" << e.description << "\"";
}

// The last error of the session (the thread's for VI_NULL), which reading
// clears.
inline RecordedError TakeError(ViSession vi) {
  RecordedError error;
  char description[1024] = "";
  EXPECT_EQ(IviSession_GetError(vi, sizeof description, &error.code, description), VI_SUCCESS);
  error.description = description;
  return error;
}

// Leaves COM error information with `description` on the calling thread, as
// a failing member does.
inline void PublishErrorInfo(std::u16string_view description) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.ReleaseAndGetAddressOf()), S_OK);
  const std::u16string text(description);
  ASSERT_EQ(create->SetDescription(const_cast<LPOLESTR>(text.c_str())), S_OK);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
}

inline bool ThreadHasErrorInfo() {
  ComPtr<IErrorInfo> info;
  const HRESULT hr = GetErrorInfo(0, info.ReleaseAndGetAddressOf());
  if (info) SetErrorInfo(0, info.Get());  // put back what was looked at
  return hr == S_OK && info;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(IviSession_ClearError(VI_NULL), VI_SUCCESS);
    ASSERT_EQ(IviSession_New(&vi_), VI_SUCCESS);
  }
  void TearDown() override {
    IviSession_Dispose(vi_);
    SetErrorInfo(0, nullptr);
  }

  ViSession vi_ = VI_NULL;
};

}  // namespace capi_test
