/*
 * Drives the simulated card driver through an acquisition. A buffer is defined with
 * vlkd_dwDefTransfer_i64 (through Buffer::Define), the card is started, and status reads through
 * Get32 count as polls. After the scripted number of polls the status turns complete, and only
 * then are the interleaved samples written into the buffer. Peek reads a parameter without
 * counting as a poll. Stop, close and the reset command all drop a run that has not completed. The
 * Corvex tests open a sync0 handle that starts a group of cards, with one card's poll count
 * deciding when every card completes.
 */
#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::Buffer;
using vlkd_test::SimTest;
using vlkd_test::Start;
using vlkd_test::Stop;

// A full 4-channel record of 16-bit samples therefore fills kRecord * 4 * 2 = 512 bytes, which is
// the buffer size most tests use.
constexpr int32_t kRecord = 64;  // smallest size 32 plus two steps of 16

// What the card's pattern puts at sample `index` of `channel`.
int16_t CodeOf(int channel, int64_t index, std::string_view device = "/dev/vlkd0") {
  // The device defaults to the first card. The Corvex tests pass each card's own name so that
  // every card's data is checked against that card's pattern.
  return static_cast<int16_t>(SampleCode(device, channel, index).value());
}

class AcquisitionTest : public SimTest {
 protected:
  // One card of `channels` channels, every channel enabled, a record of 64.
  int32_t OneCard(int32_t channels = 4, int32_t polls = 0) {
    // The channel count reaches the card as channel_factor_b, with channel_factor_a held at 1. A
    // polls value of 0 makes the first status read already report complete.
    CardSpec card;
    card.channel_factor_a = 1;
    card.channel_factor_b = channels;
    card.polls_to_complete = polls;
    // Each call sets the cards up anew, so tests that call OneCard inside a loop start every row
    // from a fresh card.
    UseLocalCards({card});
    const int32_t handle = Open("/dev/vlkd0");
    // EXPECT rather than ASSERT is used here so that the helper still returns the handle when the
    // check fails.
    EXPECT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, kRecord), 0u);
    return handle;
  }
};

// A Start with no transfer defined fails with kSequence and leaves the card idle. The same Start
// succeeds once a 512-byte buffer is defined.
TEST_F(AcquisitionTest, StartNeedsADefinedTransfer) {
  const int32_t handle = OneCard();
  EXPECT_EQ(Start(handle), error::kSequence);
  EXPECT_EQ(Get32(handle, param::kStatus), status::kIdle);
  Buffer buffer(kRecord * 4 * 2);
  ASSERT_EQ(buffer.Define(handle), 0u);
  EXPECT_EQ(Start(handle), 0u);
}

// Only type 1000, direction 1, a notify size of 0 or 4096, a non-null buffer, board offset 0 and a
// nonzero length are accepted, and only on a card handle. Each other row changes one of these and
// expects kInvalidArgument.
TEST_F(AcquisitionTest, TransferDefinitionAcceptsOnlyTheDataBufferFromTheCard) {
  // features 0x40 gives the card the Corvex module, so that a sync0 handle can be opened for the
  // last row.
  UseLocalCards({CardSpec{.features = 0x40}}, /*sync0=*/true);
  const int32_t card = Open("/dev/vlkd0");
  const int32_t corvex = Open("sync0");
  uint8_t bytes[64] = {};
  struct Row {
    const char* what;
    int32_t handle;
    int32_t type;
    int32_t direction;
    uint32_t notify;
    void* buffer;
    uint64_t offset;
    uint64_t length;
    uint32_t result;
  };
  const Row rows[] = {
      {"the driver's form", card, 1000, 1, 0, bytes, 0, sizeof bytes, 0},
      {"notify size of a page", card, 1000, 1, 4096, bytes, 0, sizeof bytes, 0},
      {"other buffer type", card, 1001, 1, 0, bytes, 0, sizeof bytes, error::kInvalidArgument},
      {"memory to card", card, 1000, 0, 0, bytes, 0, sizeof bytes, error::kInvalidArgument},
      {"odd notify size", card, 1000, 1, 100, bytes, 0, sizeof bytes, error::kInvalidArgument},
      {"no buffer", card, 1000, 1, 0, nullptr, 0, sizeof bytes, error::kInvalidArgument},
      {"board offset", card, 1000, 1, 0, bytes, 8, sizeof bytes, error::kInvalidArgument},
      {"no length", card, 1000, 1, 0, bytes, 0, 0, error::kInvalidArgument},
      {"Corvex module", corvex, 1000, 1, 0, bytes, 0, sizeof bytes, error::kInvalidArgument},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(vlkd_dwDefTransfer_i64(row.handle, row.type, row.direction, row.notify, row.buffer, row.offset,
                                     row.length),
              row.result);
  }
}

// Each pass builds a new card with its own poll count. For example, with polls = 3 the first three
// status reads return running and the fourth returns complete.
TEST_F(AcquisitionTest, StatusTurnsCompleteAfterTheScriptedPolls) {
  for (const int32_t polls : {0, 1, 3}) {
    SCOPED_TRACE(polls);
    const int32_t handle = OneCard(4, polls);
    Buffer buffer(kRecord * 4 * 2);
    ASSERT_EQ(buffer.Define(handle), 0u);
    ASSERT_EQ(Start(handle), 0u);
    // Peeking is no poll.
    EXPECT_EQ(Peek("/dev/vlkd0", param::kStatus), polls == 0 ? status::kComplete : status::kRunning);
    // Until the completing poll the buffer stays untouched, so samples are written at completion
    // and not at Start.
    for (int32_t i = 0; i < polls; ++i) {
      EXPECT_EQ(Get32(handle, param::kStatus), status::kRunning) << "poll " << i;
      EXPECT_TRUE(buffer.Untouched());
    }
    // Complete stays complete on the next read as well, and by now the data has been written.
    EXPECT_EQ(Get32(handle, param::kStatus), status::kComplete);
    EXPECT_EQ(Get32(handle, param::kStatus), status::kComplete);
    EXPECT_FALSE(buffer.Untouched());
  }
}

// With kNeverCompletes, 100 polls all report running and not a byte of the buffer changes.
TEST_F(AcquisitionTest, AcquisitionThatNeverCompletesWritesNothing) {
  const int32_t handle = OneCard(4, kNeverCompletes);
  Buffer buffer(kRecord * 4 * 2);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Get32(handle, param::kStatus), status::kRunning);
  EXPECT_TRUE(buffer.Untouched());
}

// channel_of_slot gives the channel stored at each slot of a sample group, and its size k is the
// number of enabled channels. For mask 0xF in mode 2 the layout is 0, 2, 1, 3, so Sample(i * 4 +
// 1) holds channel 2's i-th sample. For 8 channels in mode 2, the even channels come first and
// then the odd ones.
TEST_F(AcquisitionTest, SamplesAreInterleavedBySampleOrderMode) {
  struct Row {
    int32_t channels;
    uint32_t mask;
    int32_t mode;
    std::vector<int> channel_of_slot;
  };
  const Row rows[] = {
      {4, 0x3, 0, {0, 1}},
      {4, 0x3, 2, {0, 1}},  // mode equal to k keeps channel order
      {4, 0x5, 0, {0, 2}},
      {4, 0x6, 1, {1, 2}},
      {4, 0xF, 0, {0, 1, 2, 3}},
      {4, 0xF, 2, {0, 2, 1, 3}},
      {4, 0xF, 4, {0, 1, 2, 3}},
      {4, 0x7, 2, {0, 1, 2}},  // three channels cannot alternate halves
      {8, 0xFF, 2, {0, 2, 4, 6, 1, 3, 5, 7}},
      {32, 0x80000001, 0, {0, 31}},
      {32, 0xC0000003, 1, {0, 30, 1, 31}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mask " << row.mask << " mode " << row.mode);
    const int32_t handle = OneCard(row.channels);
    ASSERT_TRUE(SetEnabledChannels("/dev/vlkd0", row.mask).ok());
    ASSERT_TRUE(Poke("/dev/vlkd0", param::kSampleOrderMode, row.mode).ok());
    const size_t k = row.channel_of_slot.size();
    // The buffer is sized exactly to k channels of kRecord two-byte samples. For example, two
    // channels give 64 * 2 * 2 = 256 bytes.
    Buffer buffer(kRecord * k * 2);
    ASSERT_EQ(buffer.Define(handle), 0u);
    ASSERT_EQ(Start(handle), 0u);
    ASSERT_EQ(Get32(handle, param::kStatus), status::kComplete);
    // Each group of k slots holds sample index i of every enabled channel, in the order the mode
    // gives.
    for (int i = 0; i < kRecord; ++i) {
      for (size_t slot = 0; slot < k; ++slot) {
        ASSERT_EQ(buffer.Sample(i * k + slot), CodeOf(row.channel_of_slot[slot], i))
            << "i " << i << " slot " << slot;
      }
    }
    EXPECT_TRUE(buffer.Untouched(buffer.defined));
  }
}

// Each length is shorter than a full record. With length 101, written is 100 bytes, which is 50
// samples. The last of these, sample 49, is CodeOf(1, 12), because 49 % 4 = 1 and 49 / 4 = 12, and
// byte 100 keeps its old value. With length 1, nothing is written.
TEST_F(AcquisitionTest, NeverWritesPastTheDefinedLength) {
  for (const size_t length : {size_t{1}, size_t{2}, size_t{101}, size_t{kRecord * 4 * 2 - 1}}) {
    SCOPED_TRACE(length);
    const int32_t handle = OneCard();
    Buffer buffer(length);
    ASSERT_EQ(buffer.Define(handle), 0u);
    ASSERT_EQ(Start(handle), 0u);
    ASSERT_EQ(Get32(handle, param::kStatus), status::kComplete);
    // Whole samples only: a trailing odd byte stays as it was.
    const size_t written = length / 2 * 2;
    for (size_t i = 0; i < written / 2; ++i) ASSERT_EQ(buffer.Sample(i), CodeOf(i % 4, i / 4)) << i;
    EXPECT_TRUE(buffer.Untouched(written));
  }
}

// The buffer is 100 bytes longer than a record. The last sample, index 255, is channel 3's sample
// 63, and every byte from 512 on stays as it was.
TEST_F(AcquisitionTest, LongerBufferKeepsItsTailUntouched) {
  const int32_t handle = OneCard();
  Buffer buffer(kRecord * 4 * 2 + 100);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_EQ(Get32(handle, param::kStatus), status::kComplete);
  EXPECT_EQ(buffer.Sample(kRecord * 4 - 1), CodeOf(3, kRecord - 1));
  EXPECT_TRUE(buffer.Untouched(kRecord * 4 * 2));
}

// The run is stopped after one of its two polls. The card then reads idle on every later poll, and
// no data ever arrives.
TEST_F(AcquisitionTest, StopBeforeCompletionWritesNothing) {
  const int32_t handle = OneCard(4, 2);
  Buffer buffer(kRecord * 4 * 2);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_EQ(Get32(handle, param::kStatus), status::kRunning);
  ASSERT_EQ(Stop(handle), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get32(handle, param::kStatus), status::kIdle);
  EXPECT_TRUE(buffer.Untouched());
}

// With polls = 0 the run has already completed, so Stop leaves the status at complete and keeps
// the data. Sample 5 is channel 1's sample 1, because 5 % 4 = 1 and 5 / 4 = 1.
TEST_F(AcquisitionTest, CompletedDataStaysAfterStop) {
  const int32_t handle = OneCard();
  Buffer buffer(kRecord * 4 * 2);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_EQ(Stop(handle), 0u);
  EXPECT_EQ(Get32(handle, param::kStatus), status::kComplete);
  EXPECT_EQ(buffer.Sample(5), CodeOf(1, 1));
}

// Closing stops the pending run and forgets its transfer. A handle opened again sees an idle card,
// and its Start fails with kSequence because no buffer is defined.
TEST_F(AcquisitionTest, ClosingTheHandleStopsTheCardAndForgetsItsBuffer) {
  const int32_t handle = OneCard(4, 1);
  Buffer buffer(kRecord * 4 * 2);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  vlkd_vClose(handle);
  const int32_t again = Open("/dev/vlkd0");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get32(again, param::kStatus), status::kIdle);
  EXPECT_TRUE(buffer.Untouched());
  EXPECT_EQ(Start(again), error::kSequence);
}

// The reset command acts like closing the handle: the run is dropped, the buffer stays untouched,
// and the transfer definition is gone.
TEST_F(AcquisitionTest, ResetCommandStopsAndForgetsTheTransfer) {
  const int32_t handle = OneCard(4, 1);
  Buffer buffer(kRecord * 4 * 2);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::kCommand, command::kReset), 0u);
  EXPECT_EQ(Get32(handle, param::kStatus), status::kIdle);
  EXPECT_EQ(Get32(handle, param::kStatus), status::kIdle);
  EXPECT_TRUE(buffer.Untouched());
  EXPECT_EQ(Start(handle), error::kSequence);
}

// A second definition while a run is active fails with kBusy, and the error text mentions "runs".
// The first buffer stays bound and receives the data.
TEST_F(AcquisitionTest, TransferIsBoundFromTheStartUntilTheRunEnds) {
  const int32_t handle = OneCard(4, 1);
  Buffer first(kRecord * 4 * 2);
  Buffer second(kRecord * 4 * 2);
  ASSERT_EQ(first.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  EXPECT_EQ(second.Define(handle), error::kBusy);
  EXPECT_NE(ErrorText(handle).find("runs"), std::string::npos);
  ASSERT_EQ(Get32(handle, param::kStatus), status::kRunning);
  ASSERT_EQ(Get32(handle, param::kStatus), status::kComplete);
  EXPECT_EQ(first.Sample(1), CodeOf(1, 0));
  EXPECT_TRUE(second.Untouched());

  // Once the run has ended, a new definition takes the next run's samples.
  ASSERT_EQ(second.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_EQ(Stop(handle), 0u);
  // The second buffer is then defined again. CompleteAcquisition finishes the new run without any
  // polls, and the samples land in the second buffer.
  ASSERT_EQ(second.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_TRUE(CompleteAcquisition("/dev/vlkd0").ok());
  EXPECT_EQ(second.Sample(1), CodeOf(1, 0));
}

// The log records every call with all of its arguments, including the call rejected for bad
// arguments and the call on a handle that is not open (handle + 1000).
TEST_F(AcquisitionTest, CallLogKeepsEveryTransferArgument) {
  const int32_t handle = OneCard();
  uint8_t bytes[64] = {};
  ClearCallLog();
  ASSERT_EQ(vlkd_dwDefTransfer_i64(handle, 1000, 1, 4096, bytes, 0, 48), 0u);
  ASSERT_EQ(vlkd_dwDefTransfer_i64(handle, 1001, 0, 100, bytes + 8, 16, 40), error::kInvalidArgument);
  ASSERT_EQ(vlkd_dwDefTransfer_i64(handle + 1000, 1000, 1, 0, bytes, 0, 64), error::kInvalidHandle);
  const std::vector<CallRecord> log = CallLog();
  ASSERT_EQ(log.size(), 3u);
  const TransferArguments expected[] = {
      {1000, 1, 4096, bytes, 0, 48},
      {1001, 0, 100, bytes + 8, 16, 40},
      {1000, 1, 0, bytes, 0, 64},
  };
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    const TransferArguments& got = log[i].transfer;
    EXPECT_EQ(log[i].function, Function::kDefTransfer);
    EXPECT_EQ(got.buffer_type, expected[i].buffer_type);
    EXPECT_EQ(got.direction, expected[i].direction);
    EXPECT_EQ(got.notify_size, expected[i].notify_size);
    EXPECT_EQ(got.buffer, expected[i].buffer);
    EXPECT_EQ(got.board_offset, expected[i].board_offset);
    EXPECT_EQ(got.length, expected[i].length);
  }
}

// A mask of 0 makes the enabled count 0, and Start then fails with kSequence even though a
// transfer is defined.
TEST_F(AcquisitionTest, StartNeedsAnEnabledChannel) {
  const int32_t handle = OneCard();
  Buffer buffer(16);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_TRUE(SetEnabledChannels("/dev/vlkd0", 0).ok());
  EXPECT_EQ(Get32(handle, param::kEnabledCount), 0);
  EXPECT_EQ(Start(handle), error::kSequence);
  EXPECT_TRUE(buffer.Untouched());
}

// The settings are read once, at Start. Changing the memory size to 80 and the mask to one channel
// afterwards has no effect on the run. Sample 3 is still channel 3's sample 0, and writing stops
// at 512 bytes, so the extra 64 bytes stay untouched.
TEST_F(AcquisitionTest, SettingsAreTakenWhenTheAcquisitionStarts) {
  const int32_t handle = OneCard(4, 1);
  Buffer buffer(kRecord * 4 * 2 + 64);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, kRecord + 16), 0u);
  ASSERT_TRUE(SetEnabledChannels("/dev/vlkd0", 0x1).ok());
  ASSERT_EQ(Get32(handle, param::kStatus), status::kRunning);
  ASSERT_EQ(Get32(handle, param::kStatus), status::kComplete);
  EXPECT_EQ(buffer.Sample(3), CodeOf(3, 0));
  EXPECT_TRUE(buffer.Untouched(kRecord * 4 * 2));
}

// Each row sets a pattern on a two-channel card and checks all 64 samples of both channels.
// kChannelIndex puts the channel in bits 12 and up and the low 12 bits of the index below, so
// channel 1 at index 5 gives 0x1005. kFullScale and kSine scale to the largest code, 8191, set
// just above. kArrays plays each channel's array and then zeros.
TEST_F(AcquisitionTest, PatternsGiveTheirCodes) {
  const int32_t handle = OneCard(2);
  ASSERT_TRUE(Poke("/dev/vlkd0", param::kLargestSampleCode, 8191).ok());
  struct Row {
    Pattern pattern;
    std::vector<std::vector<int16_t>> arrays;
    int16_t (*expected)(int channel, int index);
  };
  const Row rows[] = {
      {Pattern::kChannelIndex, {}, [](int c, int i) { return static_cast<int16_t>((c << 12) | (i & 0xFFF)); }},
      {Pattern::kFullScale, {}, [](int, int) -> int16_t { return 8191; }},
      {Pattern::kSine, {},
       [](int, int i) { return static_cast<int16_t>(std::lround(8191 * std::sin(i / 1024.0))); }},
      {Pattern::kArrays, {{1, -2, 3}, {-32768}},
       [](int c, int i) -> int16_t {
         if (c == 0) return i < 3 ? std::vector<int16_t>{1, -2, 3}[i] : 0;
         return i == 0 ? -32768 : 0;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.pattern));
    ASSERT_TRUE(SetPattern("/dev/vlkd0", row.pattern, row.arrays).ok());
    Buffer buffer(kRecord * 2 * 2);
    ASSERT_EQ(buffer.Define(handle), 0u);
    ASSERT_EQ(Start(handle), 0u);
    ASSERT_EQ(Get32(handle, param::kStatus), status::kComplete);
    for (int i = 0; i < kRecord; ++i) {
      for (int c = 0; c < 2; ++c) ASSERT_EQ(buffer.Sample(2 * i + c), row.expected(c, i)) << c << " " << i;
    }
  }
  // Three arrays on a two-channel card are refused.
  EXPECT_FALSE(SetPattern("/dev/vlkd0", Pattern::kArrays, {{1}, {2}, {3}}).ok());
}

// With one byte per sample, each sample keeps only the low byte of its code. Channel 0's -1
// becomes 0xFF and channel 1's 0x123 becomes 0x23. The bytes interleave channel 0 and channel 1,
// which gives FF 23 05 00. The 128-byte buffer is exactly 64 samples times 2 channels times 1
// byte.
TEST_F(AcquisitionTest, SampleWidthFollowsBytesPerSample) {
  const int32_t handle = OneCard(2);
  ASSERT_TRUE(Poke("/dev/vlkd0", param::kBytesPerSample, 1).ok());
  ASSERT_TRUE(SetPattern("/dev/vlkd0", Pattern::kArrays, {{-1, 5}, {0x123}}).ok());
  Buffer buffer(kRecord * 2);
  ASSERT_EQ(buffer.Define(handle), 0u);
  ASSERT_EQ(Start(handle), 0u);
  ASSERT_EQ(Get32(handle, param::kStatus), status::kComplete);
  EXPECT_EQ(buffer.bytes[0], 0xFF);
  EXPECT_EQ(buffer.bytes[1], 0x23);
  EXPECT_EQ(buffer.bytes[2], 5);
  EXPECT_EQ(buffer.bytes[3], 0);
  EXPECT_TRUE(buffer.Untouched(kRecord * 2));

  // A bytes-per-sample value of 0 makes Start fail with kSequence.
  ASSERT_TRUE(Poke("/dev/vlkd0", param::kBytesPerSample, 0).ok());
  EXPECT_EQ(Start(handle), error::kSequence);
}

// Three local cards; the second carries the Corvex module.
class CorvexTest : public AcquisitionTest {
 protected:
  // Only the middle card has features 0x40 and completes after one poll. The outer cards need five
  // polls each.
  void SetUp() override {
    AcquisitionTest::SetUp();
    CardSpec plain;
    plain.polls_to_complete = 5;
    CardSpec hub;
    hub.features = 0x40;
    hub.polls_to_complete = 1;
    UseLocalCards({plain, hub, plain}, /*sync0=*/true);
    for (uint32_t i = 0; i < 3; ++i) {
      cards_[i] = Open(LocalDeviceName(i));
      ASSERT_EQ(vlkd_dwSetParam_i32(cards_[i], param::kMemorySize, kRecord), 0u);
    }
    // The module is opened last, after every card's record size has been set.
    corvex_ = Open("sync0");
  }
  int32_t cards_[3] = {};
  int32_t corvex_ = 0;
};

// Mask 0x7 names all three cards and 0x2 makes card 1 the clock card. Start through the module
// sets all three running.
TEST_F(CorvexTest, StartThroughTheModuleStartsEveryCardItNames) {
  std::vector<Buffer> buffers(3, Buffer(kRecord * 4 * 2));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(buffers[i].Define(cards_[i]), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexCards, 0x7), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexClockCard, 0x2), 0u);
  ASSERT_EQ(Start(corvex_), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Peek(LocalDeviceName(i), param::kStatus), status::kRunning);

  // The clock card's poll count rules, and polling the main card completes all.
  EXPECT_EQ(Get32(cards_[1], param::kStatus), status::kRunning);
  // The second poll of card 1 completes every card, even though the outer cards alone would need
  // five polls. Slot 4 * 7 + 2 = 30 is channel 2's sample 7 on each card's own pattern.
  EXPECT_EQ(Get32(cards_[1], param::kStatus), status::kComplete);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Get32(cards_[i], param::kStatus), status::kComplete);
    EXPECT_EQ(buffers[i].Sample(4 * 7 + 2), CodeOf(2, 7, LocalDeviceName(i)));
  }
}

// Start through the module fails with kSequence until both masks are written. Mask 0x3 leaves card
// 2 out, so it stays idle.
TEST_F(CorvexTest, StartNeedsBothMasksWritten) {
  std::vector<Buffer> buffers(3, Buffer(16));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(buffers[i].Define(cards_[i]), 0u);
  EXPECT_EQ(Start(corvex_), error::kSequence);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexCards, 0x3), 0u);
  EXPECT_EQ(Start(corvex_), error::kSequence);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexClockCard, 0x2), 0u);
  EXPECT_EQ(Start(corvex_), 0u);
  EXPECT_EQ(Peek("/dev/vlkd2", param::kStatus), status::kIdle);
  // Its reset forgets them.
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCommand, command::kReset), 0u);
  EXPECT_EQ(Start(corvex_), error::kSequence);
}

// 0x8 names a fourth card that does not exist, and 0 names none. A clock mask of 0x6 names two
// cards. Rejected writes leave the earlier values, so the final reads still give 0x7 and 0x2.
TEST_F(CorvexTest, MasksMustNameTheCardsThatExist) {
  struct Row {
    int32_t param;
    int32_t value;
    uint32_t result;
  };
  const Row rows[] = {
      {param::kCorvexCards, 0x7, 0},
      {param::kCorvexCards, 0x8, error::kValueRejected},
      {param::kCorvexCards, 0, error::kValueRejected},
      {param::kCorvexClockCard, 0x2, 0},
      {param::kCorvexClockCard, 0x1, error::kValueRejected},  // card 0 lacks the module
      {param::kCorvexClockCard, 0x6, error::kValueRejected},
      {param::kCorvexClockCard, 0x8, error::kValueRejected},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.param << " := " << row.value);
    EXPECT_EQ(vlkd_dwSetParam_i32(corvex_, row.param, row.value), row.result);
  }
  EXPECT_EQ(Get32(corvex_, param::kCorvexCards), 0x7);
  EXPECT_EQ(Get32(corvex_, param::kCorvexClockCard), 0x2);
}

// Card 2 has no transfer, so the whole start is refused and none of the three cards runs.
TEST_F(CorvexTest, CardWithoutTransferStopsTheWholeStart) {
  Buffer first(16);
  Buffer second(16);
  ASSERT_EQ(first.Define(cards_[0]), 0u);
  ASSERT_EQ(second.Define(cards_[1]), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexCards, 0x7), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexClockCard, 0x2), 0u);
  EXPECT_EQ(Start(corvex_), error::kSequence);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Peek(LocalDeviceName(i), param::kStatus), status::kIdle);
}

// Stopping the clock card before it completes stops all three cards, and no buffer receives data.
TEST_F(CorvexTest, StoppingTheMainCardStopsTheGroup) {
  std::vector<Buffer> buffers(3, Buffer(kRecord * 4 * 2));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(buffers[i].Define(cards_[i]), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexCards, 0x7), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(corvex_, param::kCorvexClockCard, 0x2), 0u);
  ASSERT_EQ(Start(corvex_), 0u);
  ASSERT_EQ(Stop(cards_[1]), 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Get32(cards_[i], param::kStatus), status::kIdle);
    EXPECT_TRUE(buffers[i].Untouched());
  }
}

}  // namespace
