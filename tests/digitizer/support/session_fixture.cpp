/*
 * Builds card specs and topologies for the card simulator, renders its call log as the text lines
 * that tests compare against, and implements the session fixture's setup and teardown. SetUp
 * isolates the registry, removes any topology chosen through the environment and resets the
 * simulator. TearDown closes the session, checks that no handle is still open, then resets the
 * simulator and removes the temporary registry. UseTopology clears the call log after installing a
 * topology, so tests see only the calls that follow.
 */
#include "support/session_fixture.h"

#include <stdlib.h>

namespace digitizer_test {

vlkd_sim::CardSpec Card(LONG type, int32_t factorA, int32_t factorB, int32_t features) {
  vlkd_sim::CardSpec card;
  card.type = type;
  card.channel_factor_a = factorA;
  card.channel_factor_b = factorB;
  card.features = features;
  return card;
}

vlkd_sim::Topology LocalCards(std::vector<vlkd_sim::CardSpec> cards, bool hasSync0) {
  vlkd_sim::Topology topology;
  topology.local_cards = std::move(cards);
  topology.has_sync0 = hasSync0;
  return topology;
}

std::vector<std::string> LogLines() {
  using vlkd_sim::Function;
  std::vector<std::string> lines;
  for (const vlkd_sim::CallRecord& call : vlkd_sim::CallLog()) {
    std::string line;
    switch (call.function) {
      case Function::kOpen:
        // A handle of 0 means the open found no card, marked with " -> none".
        line = "open " + call.device + (call.handle == 0 ? " -> none" : "");
        break;
      case Function::kClose:
        line = "close " + call.device;
        break;
      case Function::kGetParam32:
      case Function::kGetParam64:
        // Both widths share a case, and the record's width field becomes the number after get or
        // set.
        line = "get" + std::to_string(call.width) + " " + call.device + " " + std::to_string(call.parameter);
        break;
      case Function::kSetParam32:
      case Function::kSetParam64:
        line = "set" + std::to_string(call.width) + " " + call.device + " " + std::to_string(call.parameter) + "=" +
               std::to_string(call.value);
        break;
      case Function::kDefTransfer:
        line = "transfer " + call.device + " type=" + std::to_string(call.transfer.buffer_type) +
               " direction=" + std::to_string(call.transfer.direction) +
               " notify=" + std::to_string(call.transfer.notify_size) +
               " offset=" + std::to_string(call.transfer.board_offset) +
               " length=" + std::to_string(call.transfer.length);
        break;
      case Function::kGetErrorInfo:
        line = "error " + call.device;
        break;
    }
    // Open, close and error lines never end in " fails"; only get, set and transfer records with a
    // nonzero result do.
    const bool fallible = call.function != Function::kOpen && call.function != Function::kClose &&
                          call.function != Function::kGetErrorInfo;
    if (fallible && call.result != 0) line += " fails";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> CardProbe(std::string_view device) {
  const std::string name(device);
  // The five lines Open logs for one card: the open, then four 32-bit reads in this order.
  return {"open " + name, "get32 " + name + " 2000", "get32 " + name + " 2120", "get32 " + name + " 1100",
          "get32 " + name + " 1110"};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  // Parts are appended in argument order, so Concat({CardProbe(a), CardProbe(b)}) lists a's probe
  // before b's.
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void CardSessionTest::SetUp() {
  // Reports look up the driver's ProgID; keep them away from the user's registry.
  registry_.emplace("digitizer-tests");
  // Removing VLKD_SIM_TOPOLOGY keeps the environment from choosing the simulator's cards before
  // Reset.
  unsetenv("VLKD_SIM_TOPOLOGY");
  vlkd_sim::Reset();
}

void CardSessionTest::TearDown() {
  // The session is closed before handles are counted, so only handles no longer owned by it count
  // as left open.
  session.Close();
  EXPECT_EQ(vlkd_sim::OpenHandleCount(), 0) << "a handle was left open";
  // Reset comes after the check so the check sees this test's handles, and the temporary registry
  // goes last.
  vlkd_sim::Reset();
  registry_.reset();
}

void CardSessionTest::UseTopology(const vlkd_sim::Topology& topology) {
  const vlkd_sim::Status status = vlkd_sim::SetTopology(topology);
  // A topology the simulator rejects fails the test, printing the simulator's error text.
  ASSERT_TRUE(status.ok()) << status.error;
  vlkd_sim::ClearCallLog();
}

void CardSessionTest::AddFault(const vlkd_sim::Fault& fault) {
  const vlkd_sim::Status status = vlkd_sim::AddFault(fault);
  ASSERT_TRUE(status.ok()) << status.error;
}

// A handle the simulator does not know gives an empty string.
std::string CardSessionTest::DeviceOf(LONG handle) { return vlkd_sim::DeviceOf(handle).value_or(""); }

}  // namespace digitizer_test
