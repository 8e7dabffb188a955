// What a test controls of an acquisition: the samples that tell where they
// came from, completing or stopping a run from the test's side, and a status
// that reads as the test says.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::Buffer;
using vlkd_test::SimTest;
using vlkd_test::Start;

constexpr int32_t kSignatureRecord = 16384;
constexpr int kFourChannels = 4;

// Starts the card on a buffer that holds a whole record of every channel.
Buffer StartedOn(int32_t handle, int32_t record) {
  Buffer buffer(static_cast<size_t>(record) * kFourChannels * 2);
  EXPECT_EQ(buffer.Define(handle), 0u);
  EXPECT_EQ(Start(handle), 0u);
  return buffer;
}

// Two cards alike in every setting, so only the signature can tell them apart.
TEST_F(SimTest, SignatureTellsCardChannelAndIndexApartOverAWholeRecord) {
  UseLocalCards({CardSpec{.polls_to_complete = 0}, CardSpec{.polls_to_complete = 0}});
  const int32_t first = Open("/dev/vlkd0");
  const int32_t second = Open("/dev/vlkd1");
  Buffer a = StartedOn(first, kSignatureRecord);
  Buffer b = StartedOn(second, kSignatureRecord);

  for (int64_t i = 0; i < kSignatureRecord; ++i) {
    for (int c = 0; c < kFourChannels; ++c) {
      ASSERT_EQ(a.Sample(i * kFourChannels + c), SampleCode("/dev/vlkd0", c, i)) << c << " " << i;
      ASSERT_EQ(b.Sample(i * kFourChannels + c), SampleCode("/dev/vlkd1", c, i)) << c << " " << i;
    }
  }

  // A fetch of channel 1 that reads from the wrong place must not match.
  struct Row {
    const char* what;
    std::function<int16_t(int64_t i)> read;
  };
  const Row rows[] = {
      {"other card", [&](int64_t i) { return b.Sample(i * kFourChannels + 1); }},
      {"other channel", [&](int64_t i) { return a.Sample(i * kFourChannels + 2); }},
      {"next sample", [&](int64_t i) { return a.Sample(((i + 1) % kSignatureRecord) * kFourChannels + 1); }},
      {"4096 samples on", [&](int64_t i) { return a.Sample(((i + 4096) % kSignatureRecord) * kFourChannels + 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int matches = 0;
    for (int64_t i = 0; i < kSignatureRecord; ++i) matches += row.read(i) == a.Sample(i * kFourChannels + 1);
    EXPECT_LE(matches, kSignatureRecord / 1000);
  }
}

TEST_F(SimTest, SignatureStaysWithinTheLargestCode) {
  UseLocalCards({CardSpec{.polls_to_complete = 0}});
  ASSERT_TRUE(Poke("/dev/vlkd0", param::kLargestSampleCode, 100).ok());
  const int32_t handle = Open("/dev/vlkd0");
  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, 4096), 0u);
  const Buffer buffer = StartedOn(handle, 4096);
  std::vector<int16_t> codes;
  for (size_t i = 0; i < 4096 * kFourChannels; ++i) codes.push_back(buffer.Sample(i));
  EXPECT_EQ(*std::min_element(codes.begin(), codes.end()), -100);
  EXPECT_EQ(*std::max_element(codes.begin(), codes.end()), 100);

  EXPECT_EQ(SampleCode("/dev/vlkd0", 4, 0), std::nullopt);
  EXPECT_EQ(SampleCode("/dev/vlkd0", -1, 0), std::nullopt);
  EXPECT_EQ(SampleCode("/dev/vlkd9", 0, 0), std::nullopt);
}

// Three cards that never complete on their own; the second carries the
// Corvex module.
class RunControlTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    CardSpec card{.polls_to_complete = kNeverCompletes};
    CardSpec hub{.features = 0x40, .polls_to_complete = kNeverCompletes};
    UseLocalCards({card, hub, card}, /*sync0=*/true);
    for (uint32_t i = 0; i < 3; ++i) {
      handles_[i] = Open(LocalDeviceName(i));
      ASSERT_EQ(vlkd_dwSetParam_i32(handles_[i], param::kMemorySize, 32), 0u);
    }
    corvex_ = Open("sync0");
  }
  // Every card started together through the Corvex module.
  std::vector<Buffer> StartAll() {
    std::vector<Buffer> buffers;
    buffers.reserve(3);
    for (const int32_t handle : handles_) {
      buffers.emplace_back(32 * kFourChannels * 2);
      EXPECT_EQ(buffers.back().Define(handle), 0u);
    }
    EXPECT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexCards, 0x7), 0u);
    EXPECT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexClockCard, 0x2), 0u);
    EXPECT_EQ(Start(corvex_), 0u);
    return buffers;
  }
  int32_t handles_[3] = {};
  int32_t corvex_ = 0;
};

TEST_F(RunControlTest, TestEndsARunOnEveryCardOfIt) {
  struct Row {
    const char* what;
    Status (*act)(std::string_view device);
    int32_t status;
    bool written;
  };
  const Row rows[] = {
      {"complete", &CompleteAcquisition, status::kComplete, true},
      {"stop", &StopAcquisition, status::kIdle, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Buffer> buffers = StartAll();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Get32(handles_[1], param::kStatus), status::kRunning);
    // Any card of the run will do, not only the clock card.
    ASSERT_TRUE(row.act("/dev/vlkd2").ok());
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Get32(handles_[i], param::kStatus), row.status);
      if (row.written) {
        EXPECT_EQ(buffers[i].Sample(5 * kFourChannels + 3), SampleCode(LocalDeviceName(i), 3, 5));
      } else {
        EXPECT_TRUE(buffers[i].Untouched());
      }
    }
    // The run is over: there is nothing left to end.
    EXPECT_FALSE(CompleteAcquisition("/dev/vlkd0").ok());
    EXPECT_FALSE(StopAcquisition("/dev/vlkd0").ok());
  }
}

TEST_F(RunControlTest, TestCannotEndARunThatIsNotThere) {
  for (const char* device : {"/dev/vlkd0", "/dev/vlkd7", "sync0"}) {
    SCOPED_TRACE(device);
    EXPECT_FALSE(CompleteAcquisition(device).ok());
    EXPECT_FALSE(StopAcquisition(device).ok());
  }
}

TEST_F(RunControlTest, OverriddenStatusReadsAsSetAndHoldsTheRunStill) {
  ASSERT_TRUE(SetPollsToComplete("/dev/vlkd0", 1).ok());
  Buffer buffer = StartedOn(handles_[0], 32);
  for (const int32_t value : {6, 2, 0, 4, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(OverrideStatus("/dev/vlkd0", value).ok());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get32(handles_[0], param::kStatus), value);
    EXPECT_EQ(Peek("/dev/vlkd0", param::kStatus), value);
  }
  ASSERT_EQ(vlkd_dwSetParam_i32(handles_[1], param::kCommand, command::kReset), 0u);
  EXPECT_EQ(Get32(handles_[1], param::kStatus), status::kIdle) << "another card's status is its own";
  EXPECT_TRUE(buffer.Untouched());

  // Without the override the run goes on where it was: one poll shows it running.
  ASSERT_TRUE(OverrideStatus("/dev/vlkd0", std::nullopt).ok());
  EXPECT_EQ(Get32(handles_[0], param::kStatus), status::kRunning);
  EXPECT_EQ(Get32(handles_[0], param::kStatus), status::kComplete);
  EXPECT_FALSE(buffer.Untouched());
}

TEST_F(RunControlTest, ResetCommandKeepsTheOverride) {
  ASSERT_TRUE(OverrideStatus("/dev/vlkd0", 6).ok());
  ASSERT_EQ(vlkd_dwSetParam_i32(handles_[0], param::kCommand, command::kReset), 0u);
  EXPECT_EQ(Get32(handles_[0], param::kStatus), 6);
  EXPECT_FALSE(OverrideStatus("/dev/vlkd7", 6).ok());
  EXPECT_FALSE(OverrideStatus("sync0", 6).ok());
}

}  // namespace
