/*
 * Checks how each handle keeps its last failure for vlkd_dwGetErrorInfo_i32. Reads with output
 * pointers leave the error in place, and a call with all three pointers null returns it and clears
 * it. The Info helper pre-fills every output so that a field the call leaves alone shows up in the
 * result.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::SimTest;

struct ErrorInfo {
  uint32_t result;
  uint32_t param;
  int32_t value;
  std::string text;
};

ErrorInfo Info(int32_t handle) {
  // param and value start at 77 and text is filled with 'x', so any output the call does not write
  // keeps a visible marker.
  ErrorInfo info{0, 77, 77, {}};
  char text[256];
  std::memset(text, 'x', sizeof text);
  info.result = vlkd_dwGetErrorInfo_i32(handle, &info.param, &info.value, text);
  // strnlen is bounded by the array size so that unterminated text does not read past the 256
  // bytes.
  info.text.assign(text, strnlen(text, sizeof text));
  return info;
}

class ErrorInfoTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    UseLocalCards({CardSpec{}, CardSpec{}});
    first_ = Open("/dev/vlkd0");
    second_ = Open("/dev/vlkd1");
  }
  int32_t first_ = 0;
  int32_t second_ = 0;
};

TEST_F(ErrorInfoTest, NoErrorGivesZeroAndEmptyText) {
  const ErrorInfo info = Info(first_);
  EXPECT_EQ(info.result, 0u);
  EXPECT_EQ(info.value, 0);
  EXPECT_EQ(info.text, "");
}

TEST_F(ErrorInfoTest, FailedCallLeavesItsErrorUntilDiscarded) {
  ASSERT_EQ(vlkd_dwSetParam_i32(first_, param::kCardType, 1), error::kReadOnly);
  // Two reads in a row give the same error, which shows that reading with output pointers does not
  // clear it.
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    const ErrorInfo info = Info(first_);
    EXPECT_EQ(info.result, error::kReadOnly);
    EXPECT_EQ(info.value, static_cast<int32_t>(error::kReadOnly));
    EXPECT_EQ(info.param, static_cast<uint32_t>(param::kCardType));
    EXPECT_EQ(info.text, "Parameter 2000 (card type) is read-only");
  }
  // A later success keeps it too.
  ASSERT_EQ(vlkd_dwSetParam_i32(first_, param::kMemorySize, 1008), 0u);
  EXPECT_EQ(Info(first_).result, error::kReadOnly);

  // Only a call with all three pointers null discards the error. That call still returns the code,
  // and the next Info sees zero and empty text.
  EXPECT_EQ(vlkd_dwGetErrorInfo_i32(first_, nullptr, nullptr, nullptr), error::kReadOnly);
  const ErrorInfo after = Info(first_);
  EXPECT_EQ(after.result, 0u);
  EXPECT_EQ(after.value, 0);
  EXPECT_EQ(after.text, "");
}

// The failed 64-bit write of sample rate 0 replaces the earlier read-only error, including its
// parameter and text.
TEST_F(ErrorInfoTest, LaterFailureReplacesTheEarlierOne) {
  ASSERT_NE(vlkd_dwSetParam_i32(first_, param::kCardType, 1), 0u);
  ASSERT_NE(vlkd_dwSetParam_i64(first_, param::kSampleRate, 0), 0u);
  const ErrorInfo info = Info(first_);
  EXPECT_EQ(info.result, error::kValueRejected);
  EXPECT_EQ(info.param, static_cast<uint32_t>(param::kSampleRate));
  EXPECT_NE(info.text.find("20000"), std::string::npos);
}

// A failure on the first card leaves the second card's error empty.
TEST_F(ErrorInfoTest, ErrorsBelongToTheirHandle) {
  ASSERT_NE(vlkd_dwSetParam_i32(first_, param::kCardType, 1), 0u);
  EXPECT_EQ(Info(second_).result, 0u);
  EXPECT_EQ(vlkd_dwGetErrorInfo_i32(second_, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(Info(first_).result, error::kReadOnly);
}

// Handle 0, a closed handle and a handle never issued all report kInvalidHandle with the handle
// number in the text. The all-null call still returns nonzero for them.
TEST_F(ErrorInfoTest, ClosedOrUnknownHandleSaysSo) {
  vlkd_vClose(second_);
  for (const int32_t handle : {0, second_, 424242}) {
    SCOPED_TRACE(handle);
    const ErrorInfo info = Info(handle);
    EXPECT_EQ(info.result, error::kInvalidHandle);
    EXPECT_EQ(info.value, static_cast<int32_t>(error::kInvalidHandle));
    EXPECT_EQ(info.text, "Handle " + std::to_string(handle) + " is not open");
    EXPECT_NE(vlkd_dwGetErrorInfo_i32(handle, nullptr, nullptr, nullptr), 0u);
  }
}

TEST_F(ErrorInfoTest, TextIsCutTo255CharactersAndTerminated) {
  // The injected 300-character text is longer than the output allows.
  ASSERT_TRUE(AddFault(Fault{.device = {}, .handle = first_, .function = {}, .parameter = {}, .occurrence = 0,
                             .code = 0x777, .text = std::string(300, 'e')})
                  .ok());
  int32_t value = 0;
  ASSERT_EQ(vlkd_dwGetParam_i32(first_, param::kCardType, &value), 0x777u);
  // Of the 257 bytes, 255 receive text and one receives the terminator. The last byte keeps its
  // 'x', which shows at most 256 bytes are written.
  char text[257];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(vlkd_dwGetErrorInfo_i32(first_, nullptr, &value, text), 0x777u);
  EXPECT_EQ(value, 0x777);
  EXPECT_EQ(std::string(text, 255), std::string(255, 'e'));
  EXPECT_EQ(text[255], '\0');
  EXPECT_EQ(text[256], 'x');
}

TEST_F(ErrorInfoTest, ValueAloneOrTextAloneCanBeAsked) {
  ASSERT_NE(vlkd_dwSetParam_i32(first_, param::kCardType, 1), 0u);
  int32_t value = 0;
  EXPECT_EQ(vlkd_dwGetErrorInfo_i32(first_, nullptr, &value, nullptr), error::kReadOnly);
  EXPECT_EQ(value, static_cast<int32_t>(error::kReadOnly));
  char text[256] = {};
  EXPECT_EQ(vlkd_dwGetErrorInfo_i32(first_, nullptr, nullptr, text), error::kReadOnly);
  EXPECT_STRNE(text, "");
}

// A null output pointer fails the read with kInvalidArgument and leaves that error for the handle.
TEST_F(ErrorInfoTest, NullValuePointerFailsTheRead) {
  EXPECT_EQ(vlkd_dwGetParam_i32(first_, param::kCardType, nullptr), error::kInvalidArgument);
  EXPECT_EQ(vlkd_dwGetParam_i64(first_, param::kSampleRate, nullptr), error::kInvalidArgument);
  EXPECT_EQ(Info(first_).result, error::kInvalidArgument);
}

}  // namespace
