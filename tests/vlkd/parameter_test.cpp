/*
 * These tests check the parameter table of simulated cards through three handles: a default card,
 * a "plain" card and a "percent" card. The Read and Write helpers route a table row through either
 * the 32-bit or the 64-bit entry point, so one row format covers both widths. The cases cover
 * default values, which width each parameter answers, read-only and write-only parameters, and
 * unknown numbers. They also cover the per-card write rules, values the card computes, the reset
 * command, and the Peek and Poke back door, which skips the write rules.
 */
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::SimTest;

enum class Bits { k32, k64 };

// On the 32-bit path the value is narrowed with static_cast, so rows only use 32-bit writes for
// values that fit.
uint32_t Write(int32_t handle, Bits bits, int32_t param, int64_t value) {
  return bits == Bits::k32 ? vlkd_dwSetParam_i32(handle, param, static_cast<int32_t>(value))
                           : vlkd_dwSetParam_i64(handle, param, value);
}

// A 32-bit read goes into a local and is copied out only on success, so a failed read leaves the
// caller's value unchanged.
uint32_t Read(int32_t handle, Bits bits, int32_t param, int64_t& value) {
  if (bits == Bits::k64) return vlkd_dwGetParam_i64(handle, param, &value);
  int32_t narrow = 0;
  const uint32_t result = vlkd_dwGetParam_i32(handle, param, &narrow);
  if (result == 0) value = narrow;
  return result;
}

class ParameterTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    CardSpec plain;  // DC only, fixed external trigger level
    plain.input_features = 0x40;
    plain.trigger_features = 0x4;
    CardSpec percent;  // offset in percent, AC only
    percent.input_features = 0x88;
    UseLocalCards({CardSpec{}, plain, percent});
    // The order of handles_ follows the card order: 0 default, 1 plain, 2 percent.
    // WritesPassTheParameterRules indexes handles_ by that position.
    for (uint32_t i = 0; i < 3; ++i) handles_[i] = Open(LocalDeviceName(i));
  }
  int32_t handles_[3] = {};
};

// Each row is read from card 0 at its width. The value starts at -1, so a read that reports
// success without writing a result shows up.
TEST_F(ParameterTest, DefaultCardAnswersSensibleDefaults) {
  struct Row {
    int32_t param;
    Bits bits;
    int64_t value;
  };
  const Row rows[] = {
      {param::kStatus, Bits::k32, status::kIdle},
      {param::kChannelFactorA, Bits::k32, 1},
      {param::kChannelFactorB, Bits::k32, 4},
      {param::kBytesPerSample, Bits::k32, 2},
      {param::kLargestSampleCode, Bits::k32, 32767},
      {param::kCardType, Bits::k32, 0x051300},
      {param::kSerialNumber, Bits::k32, 1001},
      {param::kHighestSampleRate, Bits::k64, 500'000'000},
      {param::kFeatures, Bits::k32, 0},
      {param::kTriggerLevelSteps, Bits::k32, 10000},
      {param::kInputFeatures, Bits::k32, 0x1C1},
      {param::kMemorySize, Bits::k32, 16384},
      {param::kPostTrigger, Bits::k32, 8192},
      {param::kSmallestMemorySize, Bits::k32, 32},
      {param::kMemorySizeStep, Bits::k32, 16},
      {param::kEnabledMask, Bits::k32, 0xF},
      {param::kEnabledCount, Bits::k32, 4},
      {param::kSampleOrderMode, Bits::k32, 0},
      {param::kSampleRate, Bits::k64, 100'000'000},
      {param::Offset(3), Bits::k64, 0},
      {param::Range(3), Bits::k64, 1000},
      {param::Coupling(3), Bits::k32, 0},
      {param::Impedance(3), Bits::k32, 0},
      {param::Filter(3), Bits::k32, 0},
      {param::InputPath(3), Bits::k32, 0},
      {param::kExtTriggerCoupling, Bits::k32, 0},
      {param::kTriggerSourceMask, Bits::k32, 2},
      {param::kChannelTriggerMask, Bits::k32, 0},
      {param::kExtTriggerSlope, Bits::k32, 1},
      {param::kExtTriggerFeatures, Bits::k32, 0x10C},
      {param::TriggerSlope(3), Bits::k32, 1},
      {param::kTriggerDelay, Bits::k64, 0},
      {param::TriggerLevel(3), Bits::k32, 0},
      {param::kExtTriggerLevel, Bits::k32, 1400},
      {param::kFilterCutOff, Bits::k32, 20'000'000},
      {param::kBoxType, Bits::k32, 0},
      {param::kBoxSerialNumber, Bits::k32, 0},
      {param::kBoxVersion, Bits::k32, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.param);
    int64_t value = -1;
    EXPECT_EQ(Read(handles_[0], row.bits, row.param, value), 0u);
    EXPECT_EQ(value, row.value);
  }
}

// Range answers both widths, and each other listed parameter answers only one.
TEST_F(ParameterTest, EachParameterAnswersOnlyItsWidths) {
  struct Row {
    int32_t param;
    bool answers32;
    bool answers64;
  };
  const Row rows[] = {
      {param::kMemorySize, true, false},      {param::kSampleRate, false, true},
      {param::kHighestSampleRate, false, true}, {param::kTriggerDelay, false, true},
      {param::Offset(1), false, true},        {param::Range(1), true, true},
      {param::Coupling(1), true, false},      {param::kCardType, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.param);
    int64_t value = 0;
    EXPECT_EQ(Read(handles_[0], Bits::k32, row.param, value), row.answers32 ? 0u : error::kWrongWidth);
    EXPECT_EQ(Read(handles_[0], Bits::k64, row.param, value), row.answers64 ? 0u : error::kWrongWidth);
  }
  // A write at the wrong width is refused, and the reads below show the stored values kept their
  // defaults.
  EXPECT_EQ(vlkd_dwSetParam_i32(handles_[0], param::kSampleRate, 1000), error::kWrongWidth);
  EXPECT_EQ(vlkd_dwSetParam_i64(handles_[0], param::kMemorySize, 1008), error::kWrongWidth);
  EXPECT_EQ(Get64(handles_[0], param::kSampleRate), 100'000'000);
  EXPECT_EQ(Get32(handles_[0], param::kMemorySize), 16384);
}

// Range written through one width reads back through the other. Channel 0 keeping 1000 shows each
// channel stores its own range.
TEST_F(ParameterTest, BothWidthsSeeTheSameRange) {
  const int32_t handle = handles_[0];
  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::Range(1), 250), 0u);
  EXPECT_EQ(Get64(handle, param::Range(1)), 250);
  ASSERT_EQ(vlkd_dwSetParam_i64(handle, param::Range(1), 4000), 0u);
  EXPECT_EQ(Get32(handle, param::Range(1)), 4000);
  EXPECT_EQ(Get32(handle, param::Range(0)), 1000);
}

// Poke stores 2^33, which does not fit in 32 bits. The 32-bit read refuses with kValueTooWide and
// leaves 5 in place, while the 64-bit read still returns the full value.
TEST_F(ParameterTest, ThirtyTwoBitReadOfAWideValueFails) {
  ASSERT_TRUE(Poke("/dev/vlkd0", param::Range(0), int64_t{1} << 33).ok());
  int32_t value = 5;
  EXPECT_EQ(vlkd_dwGetParam_i32(handles_[0], param::Range(0), &value), error::kValueTooWide);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(Get64(handles_[0], param::Range(0)), int64_t{1} << 33);
}

// Each read-only parameter refuses the write of 3 and reads the same before and after. kCommand is
// the reverse case: it can be written but not read.
TEST_F(ParameterTest, ReadOnlyParametersRefuseWrites) {
  struct Row {
    int32_t param;
    Bits bits;
  };
  const Row rows[] = {
      {param::kStatus, Bits::k32},           {param::kChannelFactorA, Bits::k32},
      {param::kBytesPerSample, Bits::k32},   {param::kCardType, Bits::k32},
      {param::kHighestSampleRate, Bits::k64}, {param::kFeatures, Bits::k32},
      {param::kInputFeatures, Bits::k32},    {param::kPostTrigger, Bits::k32},
      {param::kSmallestMemorySize, Bits::k32}, {param::kEnabledMask, Bits::k32},
      {param::kEnabledCount, Bits::k32},     {param::kSampleOrderMode, Bits::k32},
      {param::kExtTriggerFeatures, Bits::k32}, {param::kFilterCutOff, Bits::k32},
      {param::kBoxType, Bits::k32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.param);
    int64_t before = 0;
    int64_t after = 0;
    ASSERT_EQ(Read(handles_[0], row.bits, row.param, before), 0u);
    EXPECT_EQ(Write(handles_[0], row.bits, row.param, 3), error::kReadOnly);
    ASSERT_EQ(Read(handles_[0], row.bits, row.param, after), 0u);
    EXPECT_EQ(after, before);
  }
  int32_t command = 0;
  EXPECT_EQ(vlkd_dwGetParam_i32(handles_[0], param::kCommand, &command), error::kWriteOnly);
}

TEST_F(ParameterTest, UnknownNumbersFail) {
  // The default card has four channels.
  for (const int32_t number : {0, 12345, param::Offset(4), param::Range(4), param::TriggerSlope(4),
                               param::TriggerLevel(4), param::Offset(0) + 1, param::kCorvexCards, -30000}) {
    SCOPED_TRACE(number);
    int64_t value = 0;
    EXPECT_EQ(Read(handles_[0], Bits::k32, number, value), error::kUnknownParameter);
    EXPECT_EQ(Read(handles_[0], Bits::k64, number, value), error::kUnknownParameter);
    // Writes of unknown numbers are only tried at 32 bits.
    EXPECT_EQ(Write(handles_[0], Bits::k32, number, 0), error::kUnknownParameter);
  }
}

// Each row reads, writes, then reads again. An accepted row reads back its own value. A rejected
// row gets kValueRejected, keeps the old value, and the handle's error text contains the parameter
// number.
TEST_F(ParameterTest, WritesPassTheParameterRules) {
  struct Row {
    int card;  // 0 default, 1 DC only and fixed trigger level, 2 percent offset and AC only
    int32_t param;
    Bits bits;
    int64_t value;
    bool accepted;
  };
  // Memory size must be at least 32 and on a step of 16 from there: 1008 = 32 + 61·16 is accepted,
  // while 1000 is off the grid and 16 is below 32. Card 0 allows offsets down to -10000, but card
  // 2 (percent) refuses both 101 and -101. Card 1 refuses an external trigger level of 800 that
  // card 0 takes.
  const Row rows[] = {
      {0, param::kSampleRate, Bits::k64, 1, true},
      {0, param::kSampleRate, Bits::k64, 500'000'000, true},
      {0, param::kSampleRate, Bits::k64, 500'000'001, false},
      {0, param::kSampleRate, Bits::k64, 0, false},
      {0, param::kMemorySize, Bits::k32, 32, true},
      {0, param::kMemorySize, Bits::k32, 1008, true},
      {0, param::kMemorySize, Bits::k32, 1000, false},
      {0, param::kMemorySize, Bits::k32, 16, false},
      {0, param::kMemorySize, Bits::k32, -16, false},
      {0, param::Range(2), Bits::k64, 10, true},
      {0, param::Range(2), Bits::k64, 10000, true},
      {0, param::Range(2), Bits::k64, 9, false},
      {0, param::Range(2), Bits::k32, 10001, false},
      {0, param::Offset(2), Bits::k64, -10000, true},
      {0, param::Offset(2), Bits::k64, 10001, false},
      {2, param::Offset(2), Bits::k64, 100, true},
      {2, param::Offset(2), Bits::k64, 101, false},
      {2, param::Offset(2), Bits::k64, -101, false},
      {0, param::Coupling(0), Bits::k32, 1, true},
      {0, param::Coupling(0), Bits::k32, 2, false},
      {1, param::Coupling(0), Bits::k32, 1, false},
      {1, param::Coupling(0), Bits::k32, 0, true},
      {2, param::Coupling(0), Bits::k32, 0, false},
      {0, param::Impedance(1), Bits::k32, 1, true},
      {1, param::Impedance(1), Bits::k32, 1, false},
      {1, param::Impedance(1), Bits::k32, 0, true},
      {0, param::Filter(1), Bits::k32, 1, true},
      {1, param::Filter(1), Bits::k32, 1, false},
      {0, param::InputPath(1), Bits::k32, 2, false},
      {0, param::kExtTriggerCoupling, Bits::k32, 1, true},
      {1, param::kExtTriggerCoupling, Bits::k32, 1, false},
      {1, param::kExtTriggerCoupling, Bits::k32, 0, true},
      {0, param::kTriggerSourceMask, Bits::k32, 0, true},
      {0, param::kTriggerSourceMask, Bits::k32, 1, false},
      {0, param::kChannelTriggerMask, Bits::k32, 0x8, true},
      {0, param::kChannelTriggerMask, Bits::k32, 0x10, false},
      {0, param::kChannelTriggerMask, Bits::k32, -1, false},
      {0, param::kExtTriggerSlope, Bits::k32, 2, true},
      {0, param::kExtTriggerSlope, Bits::k32, 0, false},
      {0, param::TriggerSlope(3), Bits::k32, 3, false},
      {0, param::kTriggerDelay, Bits::k64, 100, true},
      {0, param::kTriggerDelay, Bits::k64, -1, false},
      {0, param::TriggerLevel(1), Bits::k32, -10000, true},
      {0, param::TriggerLevel(1), Bits::k32, 10001, false},
      {0, param::kExtTriggerLevel, Bits::k32, 800, true},
      {0, param::kExtTriggerLevel, Bits::k32, 10001, false},
      {1, param::kExtTriggerLevel, Bits::k32, 800, false},
  };
  for (const Row& row : rows) {
    // The trace names the card, parameter and value, so a failing row can be identified.
    SCOPED_TRACE(testing::Message() << "card " << row.card << " parameter " << row.param << " value " << row.value);
    const int32_t handle = handles_[row.card];
    int64_t before = 0;
    ASSERT_EQ(Read(handle, row.bits, row.param, before), 0u);
    EXPECT_EQ(Write(handle, row.bits, row.param, row.value), row.accepted ? 0u : error::kValueRejected);
    int64_t after = 0;
    ASSERT_EQ(Read(handle, row.bits, row.param, after), 0u);
    EXPECT_EQ(after, row.accepted ? row.value : before);
    if (!row.accepted) {
      EXPECT_NE(ErrorText(handle).find(std::to_string(row.param)), std::string::npos);
    }
  }
}

// The defaults here start the card at a smallest memory of 64, a step of 0 and a highest rate of
// 1000. The limits follow those values: 65 and 1000 pass, while 63 and 1001 are refused.
TEST_F(ParameterTest, RulesFollowTheCardsOwnLimits) {
  CardSpec card;
  card.defaults = {{param::kSmallestMemorySize, 64}, {param::kMemorySizeStep, 0}, {param::kHighestSampleRate, 1000}};
  UseLocalCards({card});
  const int32_t handle = Open("/dev/vlkd0");
  // A step below 1 counts as 1.
  EXPECT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, 65), 0u);
  EXPECT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, 63), error::kValueRejected);
  EXPECT_EQ(vlkd_dwSetParam_i64(handle, param::kSampleRate, 1000), 0u);
  EXPECT_EQ(vlkd_dwSetParam_i64(handle, param::kSampleRate, 1001), error::kValueRejected);
}

// Post-trigger samples are memory size times percent over 100, rounded down. For example, 30% of
// 1008 is 302.4, giving 302, and 99% of 32 is 31.68, giving 31. Each row builds a fresh card with
// its own percent. Peek returns the same computed value.
TEST_F(ParameterTest, PostTriggerSamplesFollowTheMemorySize) {
  struct Row {
    int32_t percent;
    int32_t memory_size;
    int32_t post_trigger;
  };
  const Row rows[] = {
      {50, 16384, 8192}, {50, 1008, 504}, {50, 48, 24}, {30, 1008, 302},
      {0, 1008, 0},      {100, 1008, 1008}, {99, 32, 31},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.percent << "% of " << row.memory_size);
    UseLocalCards({CardSpec{.post_trigger_percent = row.percent}});
    const int32_t handle = Open("/dev/vlkd0");
    ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, row.memory_size), 0u);
    EXPECT_EQ(Get32(handle, param::kPostTrigger), row.post_trigger);
    EXPECT_EQ(Peek("/dev/vlkd0", param::kPostTrigger), row.post_trigger);
  }
  // It is the card's to say, not a stored value.
  EXPECT_FALSE(Poke("/dev/vlkd0", param::kPostTrigger, 5).ok());
  // Post-trigger is refused both as a Poke and as a default in a topology.
  EXPECT_FALSE(SetTopology(Topology{.local_cards = {CardSpec{.defaults = {{param::kPostTrigger, 5}}}}}).ok());
}

TEST_F(ParameterTest, MemorySizeStopsAtWhatTheInstalledMemoryHolds) {
  // Four channels of two bytes: 8320 bytes hold 1040 samples per channel, which is on the grid.
  UseLocalCards({CardSpec{.defaults = {{param::kMemorySize, 32}}, .installed_memory = 8320}});
  const int32_t handle = Open("/dev/vlkd0");
  struct Row {
    int32_t bytes_per_sample;
    int32_t memory_size;
    bool accepted;
  };
  // The largest size is 8320 / (4 × bytes per sample). At 2 bytes that is 1040, so 1056 is
  // refused. At 4 bytes it is 520, so 512 passes and 528 is refused. A size near the int32 limit
  // is refused too.
  const Row rows[] = {
      {2, 1040, true}, {2, 1056, false}, {2, 1024, true}, {2, 0x7FFFFFF0, false},
      {4, 512, true},  {4, 528, false},  {4, 1040, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.memory_size << " at " << row.bytes_per_sample << " bytes");
    ASSERT_TRUE(Poke("/dev/vlkd0", param::kBytesPerSample, row.bytes_per_sample).ok());
    // Memory size is poked back to 32 before each row, so a refused write can be checked as
    // leaving exactly 32.
    ASSERT_TRUE(Poke("/dev/vlkd0", param::kMemorySize, 32).ok());
    EXPECT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, row.memory_size),
              row.accepted ? 0u : error::kValueRejected);
    EXPECT_EQ(Get32(handle, param::kMemorySize), row.accepted ? row.memory_size : 32);
    if (!row.accepted) {
      EXPECT_NE(ErrorText(handle).find("installed memory"), std::string::npos) << ErrorText(handle);
    }
  }
}

// Settings made through the API return to their defaults after the reset command. Sample order
// mode, set by Poke, and the enabled mask 0x5 (channels 0 and 2, a count of 2) survive it.
TEST_F(ParameterTest, ResetCommandRestoresSettingsButNotTheCardsDescription) {
  const int32_t handle = handles_[0];
  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::kMemorySize, 1008), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i64(handle, param::kSampleRate, 2000), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i64(handle, param::Range(3), 200), 0u);
  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::TriggerLevel(2), 5), 0u);
  ASSERT_TRUE(Poke("/dev/vlkd0", param::kSampleOrderMode, 2).ok());
  ASSERT_TRUE(SetEnabledChannels("/dev/vlkd0", 0x5).ok());

  ASSERT_EQ(vlkd_dwSetParam_i32(handle, param::kCommand, command::kReset), 0u);
  EXPECT_EQ(Get32(handle, param::kMemorySize), 16384);
  EXPECT_EQ(Get64(handle, param::kSampleRate), 100'000'000);
  EXPECT_EQ(Get64(handle, param::Range(3)), 1000);
  EXPECT_EQ(Get32(handle, param::TriggerLevel(2)), 0);
  EXPECT_EQ(Get32(handle, param::kSampleOrderMode), 2);
  EXPECT_EQ(Get32(handle, param::kEnabledMask), 0x5);
  EXPECT_EQ(Get32(handle, param::kEnabledCount), 2);
}

TEST_F(ParameterTest, UnknownCommandIsRefused) {
  EXPECT_EQ(vlkd_dwSetParam_i32(handles_[0], param::kCommand, 0x30000), error::kValueRejected);
  // Both an out-of-range code and 0 are refused as commands.
  EXPECT_EQ(vlkd_dwSetParam_i32(handles_[0], param::kCommand, 0), error::kValueRejected);
}

// Peek reads computed values such as the enabled count of 4. It returns nullopt for an unknown
// number, the write-only command or a missing device. Poke can store values the rules forbid, such
// as a 7e9 sample rate above the 500e6 highest rate.
TEST_F(ParameterTest, PeekAndPokeBypassTheRulesButNotComputedValues) {
  EXPECT_EQ(Peek("/dev/vlkd0", param::kCardType), 0x051300);
  EXPECT_EQ(Peek("/dev/vlkd0", param::kEnabledCount), 4);
  EXPECT_EQ(Peek("/dev/vlkd0", 12345), std::nullopt);
  EXPECT_EQ(Peek("/dev/vlkd0", param::kCommand), std::nullopt);
  EXPECT_EQ(Peek("/dev/vlkd9", param::kCardType), std::nullopt);

  EXPECT_TRUE(Poke("/dev/vlkd0", param::kSampleRate, 7'000'000'000).ok());
  EXPECT_EQ(Get64(handles_[0], param::kSampleRate), 7'000'000'000);
  EXPECT_TRUE(Poke("/dev/vlkd0", param::kLargestSampleCode, 8191).ok());
  EXPECT_EQ(Get32(handles_[0], param::kLargestSampleCode), 8191);
  // Poke refuses every value the card computes, plus the command and unknown numbers.
  for (const int32_t computed : {param::kStatus, param::kEnabledMask, param::kEnabledCount, param::kCommand, 12345}) {
    SCOPED_TRACE(computed);
    EXPECT_FALSE(Poke("/dev/vlkd0", computed, 1).ok());
  }
  EXPECT_FALSE(Poke("/dev/vlkd9", param::kSampleRate, 1).ok());
}

// Mask 0x9 enables channels 0 and 3, a count of 2. Mask 0x10 names channel 4, which the default
// card lacks, and sync0 is refused. Neither failure changes the mask.
TEST_F(ParameterTest, EnabledMaskAndCountFollowTheEnableState) {
  ASSERT_TRUE(SetEnabledChannels("/dev/vlkd0", 0x9).ok());
  EXPECT_EQ(Get32(handles_[0], param::kEnabledMask), 0x9);
  EXPECT_EQ(Get32(handles_[0], param::kEnabledCount), 2);
  EXPECT_FALSE(SetEnabledChannels("/dev/vlkd0", 0x10).ok());
  EXPECT_FALSE(SetEnabledChannels("sync0", 0x1).ok());
  EXPECT_EQ(Get32(handles_[0], param::kEnabledMask), 0x9);
}

}  // namespace
