// A session made for one test and disposed after it; the calling thread's
// error starts clear.
#pragma once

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

}  // namespace kd::ivic::testing
