/*
 * Tests how SetTopology turns a Topology into devices: local cards under /dev/vlkdN in order, box
 * instruments under TCPIP::host::instN::INSTR, and sync0 only when has_sync0 is set. Each test
 * sets a topology through the fixture, opens devices with vlkd_hOpen, where 0 means refused, and
 * reads parameters back, Get32 and Get64 giving -999999 on a failed read. Other tests cover
 * channel counts up to 32, per-card defaults over the parameter table, host names in any letter
 * case, and refusal of an invalid topology while the previous one stays.
 */
#include <limits>

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::SimTest;

// Only type and serial differ from a default card, so these two reads alone tell the cards apart.
CardSpec CardOfType(int32_t type, int32_t serial) {
  CardSpec card;
  card.type = type;
  card.serial = serial;
  return card;
}

// Names count from 0 without gaps, so two cards answer as vlkd0 and vlkd1 and vlkd2 fails; sync0
// fails because has_sync0 defaults to false. A local card with no box identity reads box type 0.
TEST_F(SimTest, LocalCardsAnswerInOrderUntilTheFirstMissingName) {
  UseLocalCards({CardOfType(0x051300, 11), CardOfType(0x092000, 22)});
  const int32_t first = Open("/dev/vlkd0");
  const int32_t second = Open("/dev/vlkd1");
  EXPECT_EQ(vlkd_hOpen("/dev/vlkd2"), 0);
  EXPECT_EQ(vlkd_hOpen("sync0"), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(Get32(first, param::kCardType), 0x051300);
  EXPECT_EQ(Get32(first, param::kSerialNumber), 11);
  EXPECT_EQ(Get32(second, param::kCardType), 0x092000);
  EXPECT_EQ(Get32(second, param::kSerialNumber), 22);
  EXPECT_EQ(Get32(second, param::kBoxType), 0);
  EXPECT_EQ(DeviceOf(second), "/dev/vlkd1");
}

// The second instrument declares a box identity of its own, yet both instruments must report the
// box's; an unknown host (box8) and an index past the two instruments (inst2) are refused.
TEST_F(SimTest, BoxInstrumentsAnswerOnTheirHostWithTheBoxIdentity) {
  Topology topology;
  topology.boxes.push_back(Box{.host = "box7",
                               .identity = {.type = 0x03100000, .serial = 77, .version = 5},
                               .instruments = {CardSpec{}, CardSpec{.box = {.type = 1, .serial = 2, .version = 3}}}});
  Use(topology);

  EXPECT_EQ(vlkd_hOpen("/dev/vlkd0"), 0);
  EXPECT_EQ(vlkd_hOpen("TCPIP::box8::inst0::INSTR"), 0);
  EXPECT_EQ(vlkd_hOpen("TCPIP::box7::inst2::INSTR"), 0);
  for (const char* name : {"TCPIP::box7::inst0::INSTR", "TCPIP::box7::inst1::INSTR"}) {
    SCOPED_TRACE(name);
    const int32_t handle = Open(name);
    EXPECT_EQ(Get32(handle, param::kBoxType), 0x03100000);
    EXPECT_EQ(Get32(handle, param::kBoxSerialNumber), 77);
    EXPECT_EQ(Get32(handle, param::kBoxVersion), 5);
  }
}

// A host name is the same in any letter case, as the network knows it: a
// box instrument answers to its host written so, and is the one device
// behind each spelling. Nothing else of a device name ignores the case.
TEST_F(SimTest, ABoxHostAnswersInAnyLetterCase) {
  Topology topology{.local_cards = {CardSpec{}}, .has_sync0 = true};
  topology.boxes.push_back(Box{.host = "Box7", .instruments = {CardSpec{}}});
  Use(topology);
  struct Row {
    const char* name;
    bool answers;
  };
  // Only the host part ignores case: the prefix, instrument and suffix must match exactly, as must
  // local and sync0 names.
  const Row rows[] = {
      {"TCPIP::Box7::inst0::INSTR", true},
      {"TCPIP::box7::inst0::INSTR", true},
      {"TCPIP::BOX7::inst0::INSTR", true},
      {"tcpip::box7::inst0::INSTR", false},
      {"TCPIP::box7::INST0::INSTR", false},
      {"TCPIP::box7::inst0::instr", false},
      {"TCPIP::box8::inst0::INSTR", false},
      {"/DEV/VLKD0", false},
      {"SYNC0", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t handle = vlkd_hOpen(row.name);
    EXPECT_EQ(handle != 0, row.answers);
    if (handle == 0) continue;
    EXPECT_EQ(DeviceOf(handle), "TCPIP::Box7::inst0::INSTR");
    // Open under another spelling: the device is busy.
    EXPECT_EQ(vlkd_hOpen("TCPIP::bOX7::inst0::INSTR"), 0);
    // The log's last result is kDeviceBusy, which tells a busy refusal apart from an unknown name.
    EXPECT_EQ(CallLog().back().result, error::kDeviceBusy);
    vlkd_vClose(handle);
  }
  // The control interface and the faults name it in any case too.
  EXPECT_EQ(Peek("TCPIP::BOX7::inst0::INSTR", param::kSerialNumber), std::optional<int64_t>(CardSpec{}.serial));
  ASSERT_TRUE(AddFault(Fault{.device = "TCPIP::box7::inst0::INSTR", .function = Function::kOpen}).ok());
  EXPECT_EQ(vlkd_hOpen("TCPIP::BOX7::inst0::INSTR"), 0);
  EXPECT_EQ(CallLog().back().result, error::kInjected);
}

TEST_F(SimTest, LocalCardCanReportABoxIdentityForTheLoopbackCase) {
  UseLocalCards({CardSpec{.box = {.type = 0x02400000, .serial = 9, .version = 1}}});
  const int32_t handle = Open("/dev/vlkd0");
  EXPECT_EQ(Get32(handle, param::kBoxType), 0x02400000);
  EXPECT_EQ(Get32(handle, param::kBoxSerialNumber), 9);
}

// Without has_sync0, a card with the 0x40 feature does not bring sync0 into being. On sync0 a card
// parameter is unknown, and on a card a Corvex parameter is, both giving kUnknownParameter.
TEST_F(SimTest, CorvexModuleAnswersOnlyWhenDeclared) {
  UseLocalCards({CardSpec{.features = 0x40}});
  EXPECT_EQ(vlkd_hOpen("sync0"), 0);

  UseLocalCards({CardSpec{.features = 0x40}}, /*sync0=*/true);
  const int32_t corvex = Open("sync0");
  EXPECT_EQ(Get32(corvex, param::kCorvexCards), 0);
  int32_t value = 0;
  EXPECT_EQ(vlkd_dwGetParam_i32(corvex, param::kCardType, &value), error::kUnknownParameter);
  EXPECT_EQ(vlkd_dwSetParam_i32(Open("/dev/vlkd0"), param::kCorvexCards, 1), error::kUnknownParameter);
}

// 2 times 4 gives 8 channels, all enabled by default, so the mask reads 0xFF; Range(7) is the last
// channel and Range(8) fails.
TEST_F(SimTest, ChannelCountComesFromBothFactors) {
  UseLocalCards({CardSpec{.channel_factor_a = 2, .channel_factor_b = 4}});
  const int32_t handle = Open("/dev/vlkd0");
  EXPECT_EQ(Get32(handle, param::kChannelFactorA) * Get32(handle, param::kChannelFactorB), 8);
  EXPECT_EQ(Get32(handle, param::kEnabledMask), 0xFF);
  EXPECT_EQ(Get64(handle, param::Range(7)), 1000);
  EXPECT_EQ(Get64(handle, param::Range(8)), -999999);
}

TEST_F(SimTest, ThirtyTwoChannelCardAnswersForEveryChannel) {
  UseLocalCards({CardSpec{.channel_factor_a = 2, .channel_factor_b = 16}});
  const int32_t handle = Open("/dev/vlkd0");
  EXPECT_EQ(Get64(handle, param::Range(31)), 1000);
  EXPECT_EQ(Get64(handle, param::Range(32)), -999999);
  EXPECT_EQ(Get32(handle, param::TriggerLevel(31)), 0);
  // Every channel enabled: the 32-bit mask reads with its sign bit set.
  EXPECT_EQ(Get32(handle, param::kEnabledMask), -1);
  EXPECT_EQ(Get32(handle, param::kEnabledCount), 32);
  // The int32_t minimum has bit 31 alone set, naming channel 31 only.
  constexpr int32_t kChannel31 = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(vlkd_dwSetParam_i32(handle, param::kChannelTriggerMask, kChannel31), 0u);
  EXPECT_EQ(Get32(handle, param::kChannelTriggerMask), kChannel31);
}

// A mask of -1 names all 32 cards. For the clock card, bit 31 alone names card 31, the only card
// given features 0x20, and is accepted; 1 names card 0 and is refused.
TEST_F(SimTest, CorvexMasksNameAllThirtyTwoLocalCards) {
  std::vector<CardSpec> cards(32);
  cards[31].features = 0x20;
  UseLocalCards(cards, /*sync0=*/true);
  const int32_t corvex = Open("sync0");
  EXPECT_EQ(vlkd_dwSetParam_i32(corvex, param::kCorvexCards, -1), 0u);
  EXPECT_EQ(vlkd_dwSetParam_i32(corvex, param::kCorvexClockCard, std::numeric_limits<int32_t>::min()), 0u);
  EXPECT_EQ(vlkd_dwSetParam_i32(corvex, param::kCorvexClockCard, 1), error::kValueRejected);
}

TEST_F(SimTest, InvalidTopologyIsRefusedAndTheOldOneStays) {
  UseLocalCards({CardSpec{}});
  struct Row {
    const char* what;
    Topology topology;
  };
  const auto with_card = [](CardSpec card) { return Topology{.local_cards = {std::move(card)}}; };
  const auto with_box = [](std::string host) { return Topology{.boxes = {Box{.host = std::move(host)}}}; };
  // A host repeated exactly and one differing only in case both count as the same host.
  Topology twice = with_box("box1");
  twice.boxes.push_back(twice.boxes[0]);
  Topology sameInAnyCase = with_box("box1");
  sameInAnyCase.boxes.push_back(Box{.host = "BOX1"});
  const Row rows[] = {
      {"no channels", with_card(CardSpec{.channel_factor_a = 0})},
      {"33 channels", with_card(CardSpec{.channel_factor_a = 33, .channel_factor_b = 1})},
      {"post-trigger share above 100", with_card(CardSpec{.post_trigger_percent = 101})},
      {"negative post-trigger share", with_card(CardSpec{.post_trigger_percent = -1})},
      // 4 channels of 2 bytes: 131064 bytes hold 16383 samples each, one short of the default record.
      {"installed memory below the default record", with_card(CardSpec{.installed_memory = 131064})},
      {"enabled beyond channels", with_card(CardSpec{.enabled_channels = 0x10})},
      {"polls below never", with_card(CardSpec{.polls_to_complete = -2})},
      {"default for a computed parameter", with_card(CardSpec{.defaults = {{param::kStatus, 4}}})},
      {"default for an unknown parameter", with_card(CardSpec{.defaults = {{12345, 4}}})},
      {"32-bit default too wide", with_card(CardSpec{.defaults = {{param::kMemorySize, int64_t{1} << 40}}})},
      {"empty host", with_box("")},
      {"host with separators", with_box("a::b")},
      // TCPIP::<78>::inst10::INSTR has 100 characters.
      {"device name past 99 characters",
       Topology{.boxes = {Box{.host = std::string(78, 'h'), .instruments = std::vector<CardSpec>(11)}}}},
      {"same host twice", twice},
      {"same host in another letter case", sameInAnyCase},
      {"33 local cards", Topology{.local_cards = std::vector<CardSpec>(33)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(SetTopology(row.topology).ok());
  }
  // Every row was refused, so the single card set at the start still opens.
  EXPECT_NE(vlkd_hOpen("/dev/vlkd0"), 0);
}

TEST_F(SimTest, CardDefaultsOverrideTheTable) {
  // Overriding Range(1) leaves Range(0) at the table's 1000, so defaults apply per parameter and
  // per channel.
  UseLocalCards({CardSpec{.defaults = {{param::kHighestSampleRate, 250'000'000}, {param::Range(1), 2000}}}});
  const int32_t handle = Open("/dev/vlkd0");
  EXPECT_EQ(Get64(handle, param::kHighestSampleRate), 250'000'000);
  EXPECT_EQ(Get64(handle, param::Range(0)), 1000);
  EXPECT_EQ(Get64(handle, param::Range(1)), 2000);
}

}  // namespace
