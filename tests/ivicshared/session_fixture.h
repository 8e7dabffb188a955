// A session made for one test and disposed after it; the calling thread's
// error starts clear. And the calls that need a session, as table rows.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "IviCShared.h"

namespace kd::ivic::testing {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(IviSession_ClearError(VI_NULL), VI_SUCCESS);
    ASSERT_EQ(IviSession_New(&vi_), VI_SUCCESS);
  }
  // The test may have disposed it already; that second dispose just fails.
  void TearDown() override { IviSession_Dispose(vi_); }

  ViSession vi_ = VI_NULL;
};

// Every operation that needs a session, given a handle that names none.
struct SessionCall {
  const char* name;
  std::function<ViStatus(ViSession)> call;
};

inline std::vector<SessionCall> SessionCalls() {
  return {
      {"Dispose", [](ViSession vi) { return IviSession_Dispose(vi); }},
      {"SetDataPtr", [](ViSession vi) { return IviSession_SetDataPtr(vi, nullptr); }},
      {"GetDataPtr",
       [](ViSession vi) {
         int stale = 0;
         ViAddr value = &stale;
         const ViStatus status = IviSession_GetDataPtr(vi, &value);
         EXPECT_EQ(value, nullptr) << "the output is cleared on failure";
         return status;
       }},
      {"Lock", [](ViSession vi) { return IviSession_Lock(vi, nullptr); }},
      {"Unlock", [](ViSession vi) { return IviSession_Unlock(vi, nullptr); }},
  };
}

// VI_NULL names the thread's error for these, so they take only real handles.
inline std::vector<SessionCall> ErrorCalls() {
  return {
      {"SetError", [](ViSession vi) { return IviSession_SetError(vi, IVI_ERROR_BASE, "text"); }},
      {"GetError",
       [](ViSession vi) {
         ViStatus code = 0;
         ViChar text[8];
         return IviSession_GetError(vi, sizeof text, &code, text);
       }},
      {"ClearError", [](ViSession vi) { return IviSession_ClearError(vi); }},
  };
}

}  // namespace kd::ivic::testing
