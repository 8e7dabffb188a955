// The card simulator's topology text on arbitrary bytes: a topology the
// parser accepts is one the simulator either takes whole or refuses with a
// reason, and every device of a topology it takes can be opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vlkd_sim.h"
#include "vlkd_win32.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void OpensAndCloses(const std::string& device) {
  const int32_t handle = vlkd_hOpen(device.c_str());
  Check(handle != 0);
  vlkd_vClose(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vlkd_sim::Topology topology;
  const vlkd_sim::Status parsed = vlkd_sim::ParseTopology(text, topology);
  if (!parsed.ok()) {
    Check(parsed.error.rfind("line ", 0) == 0);  // a mistake names its line
    return 0;
  }
  vlkd_sim::Reset();
  const vlkd_sim::Status taken = vlkd_sim::SetTopology(topology);
  if (!taken.ok()) return 0;
  for (std::size_t i = 0; i < topology.local_cards.size(); ++i) OpensAndCloses("/dev/vlkd" + std::to_string(i));
  for (const vlkd_sim::Box& box : topology.boxes)
    for (std::size_t i = 0; i < box.instruments.size(); ++i)
      OpensAndCloses("TCPIP::" + box.host + "::inst" + std::to_string(i) + "::INSTR");
  if (topology.has_sync0) OpensAndCloses("sync0");
  Check(vlkd_sim::OpenHandleCount() == 0);
  return 0;
}
