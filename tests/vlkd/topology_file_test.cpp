/*
 * Tests the simulator's plain-text topology format: ParseTopology turns text into a Topology,
 * LoadTopologyFile reads and applies one from disk, and the VLKD_SIM_TOPOLOGY variable names a
 * file that supplies the devices once vlkd_sim::Reset has run. The fixture writes each test's text
 * to a temporary file and records the path so TearDown can remove it before the base fixture
 * resets the simulator and clears the variable. Tests that set the variable call Reset next, so
 * the following open reads that file rather than the topology left from before. The tests also
 * expect a topology set through SetTopology to win over the file, and a bad file to leave no
 * devices and print one stderr line.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "sim_fixture.h"
#include "tests/support/fifo_guard.h"

namespace {

using namespace vlkd_sim;
using vlkd_test::SimTest;

// Covers every kind of line: cards with settings, comments on their own line and at a line's end,
// a blank line, sync0, a box and its inst lines. It is parsed directly in one test and loaded from
// a file in the environment tests.
constexpr std::string_view kExample = R"(# two local cards, the second with the Corvex module
card type=0x051300 serial=11 channels=2x2 polls=never pattern=sine post-trigger=25 memory=0x100000
card type=0x092000 serial=22 features=0x40 enabled=0x3 p20000=250000000 p11100=2  # trailing comment
sync0

box box7 type=0x03100000 serial=77 version=5
inst channels=1x8 input-features=0x8 trigger-features=0x0 ch0=1,-2,0x10 ch2=-32768
inst channels=2x16 ch31=7 pattern=channel-index
)";

class TopologyFileTest : public SimTest {
 protected:
  // The name joins the process id and the current test's name, so runs in separate processes do
  // not share a file.
  std::string WriteFile(std::string_view text) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("vlkd_topology_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                                 .string();
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    paths_.push_back(path);
    return path;
  }
  // Files go before SimTest::TearDown, which resets the simulator and unsets the variable.
  void TearDown() override {
    for (const std::string& path : paths_) std::filesystem::remove(path);
    SimTest::TearDown();
  }
  std::vector<std::string> paths_;
};

TEST_F(TopologyFileTest, ExampleParsesIntoTheTopology) {
  Topology topology;
  const Status status = ParseTopology(kExample, topology);
  ASSERT_TRUE(status.ok()) << status.error;

  ASSERT_EQ(topology.local_cards.size(), 2u);
  const CardSpec& first = topology.local_cards[0];
  EXPECT_EQ(first.type, 0x051300);
  EXPECT_EQ(first.serial, 11);
  EXPECT_EQ(first.channel_factor_a, 2);
  EXPECT_EQ(first.channel_factor_b, 2);
  EXPECT_EQ(first.polls_to_complete, kNeverCompletes);
  EXPECT_EQ(first.pattern, Pattern::kSine);
  EXPECT_EQ(first.post_trigger_percent, 25);
  EXPECT_EQ(first.installed_memory, 0x100000u);
  const CardSpec& second = topology.local_cards[1];
  EXPECT_EQ(second.features, 0x40);
  EXPECT_EQ(second.enabled_channels, 0x3u);
  EXPECT_EQ(second.defaults, (std::map<int32_t, int64_t>{{20000, 250'000'000}, {11100, 2}}));
  // The second card names no pattern and no post-trigger share, so it keeps the defaults: the
  // signature pattern and 50.
  EXPECT_EQ(second.pattern, Pattern::kSignature);
  EXPECT_EQ(second.post_trigger_percent, 50);
  EXPECT_TRUE(topology.has_sync0);

  ASSERT_EQ(topology.boxes.size(), 1u);
  const Box& box = topology.boxes[0];
  EXPECT_EQ(box.host, "box7");
  EXPECT_EQ(box.identity.type, 0x03100000);
  EXPECT_EQ(box.identity.serial, 77);
  EXPECT_EQ(box.identity.version, 5);
  ASSERT_EQ(box.instruments.size(), 2u);
  const CardSpec& inst = box.instruments[0];
  EXPECT_EQ(inst.channel_factor_b, 8);
  EXPECT_EQ(inst.input_features, 0x8);
  EXPECT_EQ(inst.trigger_features, 0);
  // Giving per-channel samples selects the arrays pattern. ch0=1,-2,0x10 reads as {1, -2, 16}, and
  // the unnamed channel 1 between ch0 and ch2 becomes an empty list.
  EXPECT_EQ(inst.pattern, Pattern::kArrays);
  EXPECT_EQ(inst.samples, (std::vector<std::vector<int16_t>>{{1, -2, 16}, {}, {-32768}}));
  const CardSpec& wide = box.instruments[1];
  // channels=2x16 gives 32 channels and so 32 sample lists, although only ch31 is named, while the
  // explicit pattern=channel-index wins over arrays.
  EXPECT_EQ(wide.channel_factor_a * wide.channel_factor_b, 32);
  EXPECT_EQ(wide.samples.size(), 32u);
  EXPECT_EQ(wide.pattern, Pattern::kChannelIndex);
  EXPECT_TRUE(SetTopology(topology).ok());
}

TEST_F(TopologyFileTest, MistakesNameTheirLine) {
  struct Row {
    std::string_view text;
    std::string_view error;
  };
  // Each error need only contain the expected text. Lines count from 1, values and settings are
  // quoted, channels stop at 32 (1x33 and ch32 fail), a 32-bit type rejects 0x100000000, and
  // default is not an accepted pattern name.
  const Row rows[] = {
      {"card\nwidget", "line 2: unknown device kind \"widget\""},
      {"card colour=red", "line 1: unknown card setting \"colour\""},
      {"card type=12z", "line 1: bad value \"12z\" for \"type\""},
      {"card type=0x100000000", "bad value"},
      {"card serial=", "bad value"},
      {"card channels=4", "bad value \"4\" for \"channels\""},
      {"card channels=1x33", "bad value"},
      {"card polls=-1", "bad value"},
      {"card pattern=square", "bad value"},
      {"card ch0=1,,2", "bad value \"\" for \"ch0\""},
      {"card ch0=40000", "bad value"},
      {"card ch32=1", "unknown card setting \"ch32\""},
      {"card pattern=default", "bad value"},
      {"card post-trigger=101", "bad value \"101\" for \"post-trigger\""},
      {"card memory=0", "bad value"},
      {"card p20000=", "bad value"},
      {"card px=1", "unknown card setting \"px\""},
      {"inst", "line 1: \"inst\" before any \"box\""},
      {"box", "\"box\" needs a host"},
      {"box b1 colour=1", "unknown box setting"},
      {"box b1\ninst box-type=1", "line 2: unknown card setting \"box-type\""},
      {"sync0 now", "\"sync0\" takes no settings"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Topology topology;
    // The rows never set sync0, so presetting it lets the check below see whether a failed parse
    // wrote into the output.
    topology.has_sync0 = true;
    const Status status = ParseTopology(row.text, topology);
    EXPECT_NE(status.error.find(row.error), std::string::npos) << status.error;
    EXPECT_TRUE(topology.has_sync0) << "a failed parse leaves the output alone";
  }
}

// Both extremes of int64_t are accepted, in decimal and in hex, as is the int32_t minimum for the
// serial; one past each maximum is refused.
TEST_F(TopologyFileTest, NumbersKeepTheirFullRange) {
  Topology topology;
  ASSERT_TRUE(
      ParseTopology("card p20000=-9223372036854775808 p2100=0x7FFFFFFFFFFFFFFF serial=-2147483648", topology).ok());
  EXPECT_EQ(topology.local_cards[0].defaults.at(20000), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(topology.local_cards[0].defaults.at(2100), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(topology.local_cards[0].serial, std::numeric_limits<int32_t>::min());
  EXPECT_FALSE(ParseTopology("card p20000=9223372036854775808", topology).ok());
  EXPECT_FALSE(ParseTopology("card serial=2147483648", topology).ok());
}

// Reset makes the next open load the named file. The serial 22 shows /dev/vlkd1 is the example's
// second card, and inst1 on box7 reports the box serial 77.
TEST_F(TopologyFileTest, EnvironmentNamesTheTopologyOfTheFirstUse) {
  setenv("VLKD_SIM_TOPOLOGY", WriteFile(kExample).c_str(), 1);
  vlkd_sim::Reset();
  const int32_t card = Open("/dev/vlkd1");
  EXPECT_EQ(Get32(card, param::kSerialNumber), 22);
  EXPECT_EQ(Get32(card, param::kSampleOrderMode), 2);
  EXPECT_NE(vlkd_hOpen("sync0"), 0);
  const int32_t inst = Open("TCPIP::box7::inst1::INSTR");
  EXPECT_EQ(Get32(inst, param::kBoxSerialNumber), 77);
}

// SetTopology after Reset replaces the file's topology: only the one card set here exists, so the
// file's second card does not open.
TEST_F(TopologyFileTest, TopologySetThroughTheInterfaceWins) {
  setenv("VLKD_SIM_TOPOLOGY", WriteFile(kExample).c_str(), 1);
  vlkd_sim::Reset();
  UseLocalCards({CardSpec{}});
  EXPECT_NE(vlkd_hOpen("/dev/vlkd0"), 0);
  EXPECT_EQ(vlkd_hOpen("/dev/vlkd1"), 0);
}

TEST_F(TopologyFileTest, BadFileLeavesNoDevicesAndSaysWhy) {
  struct Row {
    const char* what;
    std::string path;
  };
  const Row rows[] = {
      {"bad line", WriteFile("card\ncard type=oops\n")},
      {"invalid card", WriteFile("card channels=4x4 enabled=0x10000\n")},
      {"missing file", "/nonexistent/vlkd.topology"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    setenv("VLKD_SIM_TOPOLOGY", row.path.c_str(), 1);
    vlkd_sim::Reset();
    // Opening twice checks the failure is reported once: stderr must mention the variable and hold
    // a single newline, at its end.
    testing::internal::CaptureStderr();
    EXPECT_EQ(vlkd_hOpen("/dev/vlkd0"), 0);
    EXPECT_EQ(vlkd_hOpen("/dev/vlkd0"), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("VLKD_SIM_TOPOLOGY"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, once: " << said;
  }
}

// A lone card line gives one card with default settings, which opens at once. A file of 1 MiB plus
// one byte is refused for its size, although every byte is a comment character.
TEST_F(TopologyFileTest, LoadTopologyFileReportsProblems) {
  EXPECT_TRUE(LoadTopologyFile(WriteFile("card\n")).ok());
  EXPECT_NE(vlkd_hOpen("/dev/vlkd0"), 0);
  const Status missing = LoadTopologyFile("/nonexistent/vlkd.topology");
  EXPECT_NE(missing.error.find("cannot open"), std::string::npos);
  const Status large = LoadTopologyFile(WriteFile(std::string((1 << 20) + 1, '#')));
  EXPECT_NE(large.error.find("larger than 1 MiB"), std::string::npos);
}

// Opening a FIFO with no writer would block an ordinary read, so the load is run through the
// support helper and must still report that the path is not a regular file; a directory gets the
// same answer.
TEST_F(TopologyFileTest, OnlyARegularFileIsRead) {
  const std::filesystem::path fifo = std::filesystem::temp_directory_path() /
                                     ("vlkd_topology_fifo_" + std::to_string(::getpid()));
  ASSERT_TRUE(kd_test::MakeFifo(fifo));
  paths_.push_back(fifo.string());
  Status status;
  EXPECT_TRUE(kd_test::ReturnsWithoutBlocking(fifo, [&] { return LoadTopologyFile(fifo.string()); }, status));
  EXPECT_NE(status.error.find("not a regular file"), std::string::npos) << status.error;

  const Status folder = LoadTopologyFile(std::filesystem::temp_directory_path().string());
  EXPECT_NE(folder.error.find("not a regular file"), std::string::npos) << folder.error;
}

}  // namespace
